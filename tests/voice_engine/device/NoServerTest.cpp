// A machine where no sound server answers: the library loads, index 0 is
// silence and a null speaker as on a host without sound, and a call runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "EngineHarness.h"

namespace voetest {
namespace {

TEST(NoSoundServer, IndexZeroIsSilenceAndNullAndWorks) {
    setenv("PULSE_SERVER", "unix:/nonexistent/rtvoice/pulse.sock", 1);
    webrtc::VoEHost::ClearDevices();
    // Outlives the engine, whose media thread sends into it up to its end.
    PacketLog log;
    Engine e;
    int n = 0;
    ASSERT_EQ(0, e.hardware->GetNumOfRecordingDevices(n));
    EXPECT_EQ(1, n);
    ASSERT_EQ(0, e.hardware->GetNumOfPlayoutDevices(n));
    EXPECT_EQ(1, n);
    char name[128], guid[128];
    ASSERT_EQ(0, e.hardware->GetRecordingDeviceName(0, name, guid));
    EXPECT_STREQ("Silence", name);
    ASSERT_EQ(0, e.hardware->GetPlayoutDeviceName(0, name, guid));
    EXPECT_STREQ("Null speaker", name);
    ASSERT_EQ(0, e.hardware->SetRecordingDevice(0));
    ASSERT_EQ(0, e.hardware->SetPlayoutDevice(0));
    bool available = false;
    e.hardware->GetRecordingDeviceStatus(available);
    EXPECT_TRUE(available);
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    ASSERT_EQ(0, e.network->RegisterExternalTransport(ch, log));
    ASSERT_EQ(0, e.base->StartSend(ch));
    EXPECT_TRUE(log.WaitFor(3));
}

}  // namespace
}  // namespace voetest

// The shared façade as an application holds it: one CreateIVoiceEngine with
// a transport, on the scripted fake. Teardown gives back every use.
#ifndef TESTS_UNIT_API_FACADEFIXTURE_H
#define TESTS_UNIT_API_FACADEFIXTURE_H

#include <gtest/gtest.h>

#include "api/CRtVoiceEngineManager.h"
#include "api/SharedManager.h"
#include "engine/CKovoWebRtc_media_process.h"
#include "unit/engine/EngineFixture.h"

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Control().Reset();
        ASSERT_EQ(useCount, 0);
        ASSERT_EQ(sharedManager, nullptr);
        ASSERT_EQ(sharedTap, nullptr);
        ASSERT_EQ(CreateIVoiceEngine(&application, &facade), 1);
        manager = sharedManager;
    }

    void TearDown() override {
        while (useCount > 0) DestroyIVoiceEngine(facade);
        EXPECT_EQ(sharedManager, nullptr);
        EXPECT_EQ(sharedTap, nullptr);
    }

    // Init, and optionally a main channel numbered `channel`; the calls they
    // made are forgotten.
    void StartEngine(int channel = -1) {
        ASSERT_EQ(facade->Init(0, 0), RTV_OK);
        if (channel >= 0) {
            fake::Control().SetNextChannel(channel);
            ASSERT_EQ(facade->CreateChannel(), channel);
        }
        fake::Control().ClearCalls();
    }

    CKovoWebRtcEngine* Engine() const { return manager->Engine(); }
    static Calls CallsMade() { return fake::Control().Calls(); }

    CountingTransport application;
    IVoiceEngine* facade = nullptr;
    CRtVoiceEngineManager* manager = nullptr;
};

#endif  // TESTS_UNIT_API_FACADEFIXTURE_H

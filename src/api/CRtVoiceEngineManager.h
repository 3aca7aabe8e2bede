// The shared façade: the library's one implementation of IVoiceEngine. It
// owns at most one engine, created by Init and destroyed by Terminate or its
// own destruction, and hands each operation on to the engine operation of
// the same purpose. Reserved operations return a constant and keep their
// slots, so the order the application is built against never shifts.
//
// Without an engine (before the first Init, after Terminate, after an Init
// that returned 10001) nothing is forwarded: operations that report a code
// return RTV_ERR_FAILED and change nothing; status and value queries
// return 0.
//
// After the 56 operations of IVoiceEngine the table holds the destructor,
// SetTransport, Reserved58 and SetFramePairing, which the application does
// not reach.
#ifndef API_CRTVOICEENGINEMANAGER_H
#define API_CRTVOICEENGINEMANAGER_H

#include "rtvoice/IVoiceEngine.h"

class CKovoWebRtcEngine;

class CRtVoiceEngineManager : public IVoiceEngine {
public:
    CRtVoiceEngineManager();
    CRtVoiceEngineManager(const CRtVoiceEngineManager&) = delete;
    CRtVoiceEngineManager& operator=(const CRtVoiceEngineManager&) = delete;

    int RTVOICE_METHOD Init(int, int) override;
    int RTVOICE_METHOD Terminate() override;
    int RTVOICE_METHOD Reserved02(int) override;
    int RTVOICE_METHOD Reserved03() override;
    int RTVOICE_METHOD SetAgcStatus(int enable) override;
    int RTVOICE_METHOD GetAgcStatus() override;
    int RTVOICE_METHOD SetVADStatus(int enable) override;
    int RTVOICE_METHOD GetVADStatus() override;
    int RTVOICE_METHOD SetEcStatus(int enable) override;
    int RTVOICE_METHOD GetEcStatus() override;
    int RTVOICE_METHOD Reserved10(int) override;
    int RTVOICE_METHOD Reserved11() override;
    int RTVOICE_METHOD Reserved12() override;
    int RTVOICE_METHOD SetNsStatus(int enable) override;
    int RTVOICE_METHOD Reserved14() override;
    int RTVOICE_METHOD Reserved15(int) override;
    int RTVOICE_METHOD Reserved16() override;
    int RTVOICE_METHOD CreateChannel() override;
    int RTVOICE_METHOD CreateExtraChannel() override;
    int RTVOICE_METHOD DeleteChannel(int channel) override;
    int RTVOICE_METHOD DeleteExtraChannel(int channel) override;
    int RTVOICE_METHOD GetReceiveCodec(int channel, CodecInst* codec) override;
    int RTVOICE_METHOD SetReceiveCodec(int channel, CodecInst codec) override;
    int RTVOICE_METHOD SetSendCodec(int channel, CodecInst codec) override;
    int RTVOICE_METHOD GetSendCodec(int channel, CodecInst* codec) override;
    int RTVOICE_METHOD StartPlayout(int channel) override;
    int RTVOICE_METHOD StartSend(int channel) override;
    int RTVOICE_METHOD SetSendBlocked(int blocked) override;
    int RTVOICE_METHOD SetReceiveBlocked(int blocked) override;
    int RTVOICE_METHOD StopPlayout(int channel) override;
    int RTVOICE_METHOD StopSend(int channel) override;
    int RTVOICE_METHOD Reserved31(int, int) override;
    int RTVOICE_METHOD Reserved32(int, int) override;
    int RTVOICE_METHOD Reserved33(int, int, int, int, int, int) override;
    int RTVOICE_METHOD SetAudioDevices(int recordingDevice, int playoutDevice, int) override;
    int RTVOICE_METHOD AudioDevicesAvailable() override;
    int RTVOICE_METHOD Reserved36() override;
    int RTVOICE_METHOD GetSpeechLevel(int input) override;
    int RTVOICE_METHOD GetVolume(int microphone) override;
    int RTVOICE_METHOD SetVolume(unsigned int volume, int microphone) override;
    int RTVOICE_METHOD Reserved40() override;
    int RTVOICE_METHOD Reserved41(int, int) override;
    int RTVOICE_METHOD Reserved42(int) override;
    int RTVOICE_METHOD Reserved43(int) override;
    int RTVOICE_METHOD Reserved44() override;
    int RTVOICE_METHOD Reserved45(int) override;
    int RTVOICE_METHOD Reserved46(int) override;
    int RTVOICE_METHOD Reserved47() override;
    int RTVOICE_METHOD Reserved48() override;
    int RTVOICE_METHOD SetLocalSSRC(unsigned int ssrc) override;
    int RTVOICE_METHOD Reserved50(int, int) override;
    int RTVOICE_METHOD Reserved51(int, int) override;
    int RTVOICE_METHOD Reserved52(int, int) override;
    int RTVOICE_METHOD Reserved53(int, int) override;
    int RTVOICE_METHOD ReceivePacket(int channel, const void* data, int length) override;
    int RTVOICE_METHOD Reserved55() override;

    // Destroys the engine it still owns, as Terminate does.
    virtual ~CRtVoiceEngineManager();

    // The transport every Init hands to the engine; set by the
    // CreateIVoiceEngine call that creates the façade. Always 0.
    virtual int RTVOICE_METHOD SetTransport(IVETransport* transport);
    virtual int RTVOICE_METHOD Reserved58();
    // Frame pairing for the next Init (on from construction). Always 0.
    virtual int RTVOICE_METHOD SetFramePairing(int enabled);

    // For tests: the engine the façade owns, or null.
    CKovoWebRtcEngine* Engine() const { return engine; }

private:
    CKovoWebRtcEngine* engine;
    IVETransport* transport;
    int framePairing;
};

#endif  // API_CRTVOICEENGINEMANAGER_H

// The engine between the façade and the voice engine: owns one
// webrtc::VoiceEngine and its eight sub-APIs, keeps the state of the one
// call (main channel, current codec, gates, pairing state, local SSRC, the
// application's transport) and is the voice engine's external transport.
//
// Operation bodies live in files named after their concern: binding and
// teardown (CKovoWebRtcEngine.cpp), codecs (EngineCodec.cpp), channels and
// streams (EngineStreams.cpp), devices and processing (EngineDevices.cpp),
// the level meter (src/packet/LevelMeter.cpp) and the two packet paths
// (src/packet/OutgoingPath.cpp, src/packet/IncomingPath.cpp).
//
// Threads: the application's thread runs every operation but SendPacket and
// SendRTCPPacket, which arrive on the voice engine's send thread. The engine
// lock is held by SendPacket for each packet, by StopSend for its whole body,
// by SetLocalSSRC, and by Init while it clears the pairing buffer and state
// that SendPacket works on. Fields that the send thread reads while the
// application writes them without the lock are atomics.
#ifndef ENGINE_CKOVOWEBRTCENGINE_H
#define ENGINE_CKOVOWEBRTCENGINE_H

#include <atomic>
#include <memory>
#include <stdint.h>

#include "platform/CriticalSection.h"
#include "rtvoice/IVoiceEngine.h"
#include "webrtc/voice_engine.h"

class CRTPPacket;

class CKovoWebRtcEngine : public webrtc::Transport, public webrtc::VoiceEngineObserver {
public:
    static const int kPairBufferSize = 1024;
    // Timestamp distance of the two frames of a pair (30 ms at 16 kHz).
    static const uint32_t kFrameTimestampStep = 480;

    CKovoWebRtcEngine();

    // webrtc::Transport: the outgoing packet path.
    int SendPacket(int channel, const void* data, int length) override;
    int SendRTCPPacket(int channel, const void* data, int length) override;

    virtual ~CKovoWebRtcEngine();

    virtual int Init(IVETransport* transport);
    virtual int SelectDefaultCodec();
    virtual int SetSendCodec(CodecInst codec);
    virtual int SetReceiveCodec(int channel, CodecInst codec);
    virtual int SetEcStatus(int enable);
    virtual int SetVADStatus(int enable);
    virtual int SetAgcStatus(int enable);
    virtual int SetNsStatus(int enable);
    virtual void SetFramePairing(int enabled);
    virtual int SetAudioDevices(unsigned short recordingDevice, unsigned short playoutDevice);
    virtual int GetSendCodec(CodecInst* codec);
    virtual int GetReceiveCodec(int channel, CodecInst* codec);
    virtual int GetEcStatus();
    virtual int GetVADStatus();
    virtual int GetAgcStatus();
    virtual int CreateChannel();
    virtual int CreateExtraChannel();
    virtual int DeleteChannel(int channel);
    virtual int DeleteExtraChannel(int channel);
    virtual int StartSend();
    virtual int StartPlayout(int channel);
    virtual int StopSend(int channel);
    virtual int StopPlayout(int channel);
    virtual int SetSendBlocked(int blocked);
    virtual int SetReceiveBlocked(int blocked);
    virtual int AudioDevicesAvailable();
    virtual int ReceivePacket(int channel, const void* data, int length);
    virtual int SetLocalSSRC(unsigned int ssrc);
    virtual int Reserved50(int, int);
    virtual int Reserved51(int, int);
    virtual int GetSpeechLevel(unsigned short* level, int input);
    virtual int SetVolume(unsigned int volume, int microphone);
    virtual int GetVolume(unsigned short* volume, int microphone);

    // webrtc::VoiceEngineObserver: never registered, does nothing.
    void CallbackOnError(int channel, int errCode) override;

    // Binds a new voice engine and its sub-APIs: 0, or -1 when none can be
    // created. 0 at once when already bound.
    int BindVoiceEngine();
    // Releases the sub-APIs and deletes the voice engine (its threads are
    // stopped when this returns). 0; nothing happens when unbound.
    int ReleaseVoiceEngine();

    // The level meter: sqrt(sum of squares, wrapped to 32 bits) / 20,
    // truncated; 0..3276. bitsPerSample 16 (host-order int16) or 8 (int8);
    // anything else, null or 0 bytes give 0.
    static unsigned short ComputeLevel(const void* samples, unsigned int byteCount,
                                       unsigned char bitsPerSample);

    int GetMainChannel() const { return mainChannel.load(); }
    int GetReceiveBlocked() const { return receiveBlocked.load(); }
    int GetSendBlocked() const { return sendBlocked.load(); }

protected:
    // Pairing steps of the outgoing path, run with the lock held.
    void DeliverSingle(const uint8_t* data, int length);
    void PairFrame(const uint8_t* data, int length);
    // One split frame of the incoming path to the voice engine.
    void DeliverSplitFrame(int channel, const CRTPPacket& received, int offset, int length,
                           uint16_t sequenceNumber, uint32_t timestamp);
    // Forgets a held first frame (Init, dropped oversize packets).
    void ResetPairing();

    webrtc::VoiceEngine* voiceEngine;
    webrtc::VoEBase* voeBase;
    webrtc::VoEAudioProcessing* voeAudioProcessing;
    webrtc::VoECodec* voeCodec;
    webrtc::VoEExternalMedia* voeExternalMedia;
    webrtc::VoEFile* voeFile;
    webrtc::VoEHardware* voeHardware;
    webrtc::VoENetwork* voeNetwork;
    webrtc::VoEVolumeControl* voeVolumeControl;
    std::atomic<int32_t> sidLength;
    IVETransport* transport;
    uint32_t recordingDevice;
    uint32_t playoutDevice;
    std::atomic<int32_t> mainChannel;
    std::atomic<uint32_t> localSSRC;
    std::atomic<int32_t> receiveBlocked;
    std::atomic<int32_t> sendBlocked;
    std::unique_ptr<uint8_t[]> pairBuffer;  // kPairBufferSize bytes once Init ran
    int32_t pairCount;
    uint16_t pairFirstLength;
    uint16_t pairLevel;
    int32_t pairSilent;
    webrtc::CodecInst codec;
    CCriticalSection lock;
    std::atomic<int32_t> framePairing;
};

#endif  // ENGINE_CKOVOWEBRTCENGINE_H

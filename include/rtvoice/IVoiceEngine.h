// Public ABI of the rtvoice library: one shared IVoiceEngine object per
// process that drives one two-way voice call, and the IVETransport callback
// through which the application receives every outgoing RTP packet.
//
// Binary contract
// - IVoiceEngine's 56 operations keep their order: an application reaches
//   them by slot in the dispatch table. The class has no destructor, so its
//   table is laid out the same under every compiler's ABI. The application
//   never deletes the object; it gives it back with DestroyIVoiceEngine.
// - On 32-bit Windows the operations use the thiscall convention of
//   Microsoft's compiler (the callee pops its arguments); the exported
//   functions are cdecl under undecorated names.
// - CodecInst is 13 32-bit words (checked below).
//
// Threads: the application calls the exported functions and the façade from
// one thread at a time. SendVoicePacket arrives on the voice engine's sending
// thread while the engine lock is held; the application must not tear the
// engine down from inside it.
#ifndef RTVOICE_IVOICEENGINE_H
#define RTVOICE_IVOICEENGINE_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(RTVOICE_STATIC)
#    define RTVOICE_API
#  elif defined(RTVOICE_BUILD)
#    define RTVOICE_API __declspec(dllexport)
#  else
#    define RTVOICE_API __declspec(dllimport)
#  endif
#  define RTVOICE_CALL __cdecl
#  if defined(_M_IX86) || defined(__i386__)
#    define RTVOICE_METHOD __thiscall
#  else
#    define RTVOICE_METHOD
#  endif
#else
#  if defined(RTVOICE_STATIC)
#    define RTVOICE_API
#  else
#    define RTVOICE_API __attribute__((visibility("default")))
#  endif
#  define RTVOICE_CALL
#  define RTVOICE_METHOD
#endif

/* Result codes. Every operation returns a 32-bit signed code. */
enum RtVoiceResult {
    /* Success. */
    RTV_OK = 0,
    /* General failure: the voice engine refused a setting or a channel
       deletion, a payload type is not in the codec list, no engine could be
       created (or the façade has no engine), a received packet is not a
       splittable pair. */
    RTV_ERR_FAILED = 10001,
    /* No main channel when starting to send, or a negative channel when
       starting playout. */
    RTV_ERR_NO_CHANNEL = 10002,
    /* Init found no transport (the façade was created with a null one). */
    RTV_ERR_NO_TRANSPORT = 10008,
    /* Audio devices were set but are not both available. */
    RTV_ERR_DEVICES_UNAVAILABLE = 10009,
    /* The voice engine refused a step of starting or stopping a stream, or
       of applying a send codec. */
    RTV_ERR_STREAM = -1
};

#ifdef __cplusplus

/* The voice engine's codec descriptor, 13 32-bit words. */
struct CodecInst {
    int pltype;       /* RTP payload type */
    char plname[32];  /* zero-terminated name */
    int plfreq;       /* sampling rate in Hz */
    int pacsize;      /* samples per packet */
    int channels;
    int rate;         /* bits per second */
};

static_assert(sizeof(CodecInst) == 13 * 4, "CodecInst is 13 32-bit words");
static_assert(offsetof(CodecInst, pltype) == 0, "CodecInst layout");
static_assert(offsetof(CodecInst, plname) == 4, "CodecInst layout");
static_assert(offsetof(CodecInst, plfreq) == 36, "CodecInst layout");
static_assert(offsetof(CodecInst, pacsize) == 40, "CodecInst layout");
static_assert(offsetof(CodecInst, channels) == 44, "CodecInst layout");
static_assert(offsetof(CodecInst, rate) == 48, "CodecInst layout");

/* Implemented by the application. The library hands every outgoing RTP
   packet to SendVoicePacket and never deletes the object, which must outlive
   the engine (until Terminate or the last DestroyIVoiceEngine).

   channel  the engine's main channel
   data     the complete RTP packet (12-byte header with the local SSRC, the
            pair extension word when it carries two frames, then payload);
            owned by the library and valid only during the call
   length   bytes in data
   level    speech level 0..3276 of the microphone audio in the packet; for
            a pair, half the sum of its two frames' levels
   The result is ignored. */
class RTVOICE_API IVETransport {
public:
    IVETransport();
    IVETransport(const IVETransport&);
    IVETransport& operator=(const IVETransport&);

    virtual int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length,
                                               unsigned short level) = 0;
};

/* The shared façade. Operations marked "forwards" hand on to the engine that
   Init creates; on a façade without an engine (before the first Init, after
   Terminate, after an Init that returned 10001) they never touch one:
   operations that report a code return RTV_ERR_FAILED (10001) and change
   nothing, while status and value queries (Get...Status, GetSpeechLevel,
   GetVolume, AudioDevicesAvailable) return 0. Reserved operations return a
   constant and ignore their arguments; they hold their slots. */
class RTVOICE_API IVoiceEngine {
public:
    IVoiceEngine();
    IVoiceEngine(const IVoiceEngine&);
    IVoiceEngine& operator=(const IVoiceEngine&);

    /* 0: creates the engine if there is none, then starts it. 0, 10001 (no
       voice engine), 10008 (null transport) or the voice engine's own
       initialisation error. Both arguments are ignored. */
    virtual int RTVOICE_METHOD Init(int, int) = 0;
    /* 1: destroys the engine; always 0. */
    virtual int RTVOICE_METHOD Terminate() = 0;
    virtual int RTVOICE_METHOD Reserved02(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved03() = 0;                       /* 0 */
    /* Gain control on/off: 0 or 10001. */
    virtual int RTVOICE_METHOD SetAgcStatus(int enable) = 0;
    /* 1 when gain control is on, else 0. */
    virtual int RTVOICE_METHOD GetAgcStatus() = 0;
    /* Voice activity detection on the main channel: 0 or 10001. */
    virtual int RTVOICE_METHOD SetVADStatus(int enable) = 0;
    virtual int RTVOICE_METHOD GetVADStatus() = 0;
    /* Echo control on/off: 0 or 10001. */
    virtual int RTVOICE_METHOD SetEcStatus(int enable) = 0;
    virtual int RTVOICE_METHOD GetEcStatus() = 0;
    virtual int RTVOICE_METHOD Reserved10(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved11() = 0;                       /* 0 */
    virtual int RTVOICE_METHOD Reserved12() = 0;                       /* 0 */
    /* Noise suppression on/off: 0 or 10001. */
    virtual int RTVOICE_METHOD SetNsStatus(int enable) = 0;
    virtual int RTVOICE_METHOD Reserved14() = 0;                       /* 1 */
    virtual int RTVOICE_METHOD Reserved15(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved16() = 0;                       /* 0 */
    /* 17: creates the main channel with the default codec at 15000 bit/s.
       The channel number, a negative voice-engine error, or -1 when the
       send codec is refused. */
    virtual int RTVOICE_METHOD CreateChannel() = 0;
    /* A channel the engine does not remember, or a negative error. */
    virtual int RTVOICE_METHOD CreateExtraChannel() = 0;
    /* Deletes the main channel: 0 or 10001. */
    virtual int RTVOICE_METHOD DeleteChannel(int channel) = 0;
    virtual int RTVOICE_METHOD DeleteExtraChannel(int channel) = 0;
    /* Fills *codec with the current codec: 0; 10001 for a null pointer. */
    virtual int RTVOICE_METHOD GetReceiveCodec(int channel, CodecInst* codec) = 0;
    /* Selects the list entry of codec.pltype: 0 or 10001. */
    virtual int RTVOICE_METHOD SetReceiveCodec(int channel, CodecInst codec) = 0;
    /* Selects the list entry of codec.pltype and applies it to the main
       channel: 0, 10001 (not listed) or -1 (refused). */
    virtual int RTVOICE_METHOD SetSendCodec(int channel, CodecInst codec) = 0;
    virtual int RTVOICE_METHOD GetSendCodec(int channel, CodecInst* codec) = 0;
    /* 25: starts playout and opens the receive gate: 0, 10002 or -1. */
    virtual int RTVOICE_METHOD StartPlayout(int channel) = 0;
    /* Starts sending on the main channel and opens the send gate: 0, 10002
       or -1. */
    virtual int RTVOICE_METHOD StartSend(int channel) = 0;
    virtual int RTVOICE_METHOD SetSendBlocked(int blocked) = 0;        /* 0 */
    virtual int RTVOICE_METHOD SetReceiveBlocked(int blocked) = 0;     /* 0 */
    /* 0 or -1. */
    virtual int RTVOICE_METHOD StopPlayout(int channel) = 0;
    /* Stops playout and sending, closes the send gate: 0 or -1. */
    virtual int RTVOICE_METHOD StopSend(int channel) = 0;
    virtual int RTVOICE_METHOD Reserved31(int, int) = 0;               /* 0 */
    virtual int RTVOICE_METHOD Reserved32(int, int) = 0;               /* 0 */
    virtual int RTVOICE_METHOD Reserved33(int, int, int, int, int, int) = 0; /* 0 */
    /* 34: selects devices by index (low 16 bits): 0, 10001 (refused) or
       10009 (not both available). The third argument is ignored. */
    virtual int RTVOICE_METHOD SetAudioDevices(int recordingDevice, int playoutDevice, int) = 0;
    /* 1 when both selected devices are available, else 0. */
    virtual int RTVOICE_METHOD AudioDevicesAvailable() = 0;
    virtual int RTVOICE_METHOD Reserved36() = 0;                       /* 0 */
    /* Speech level of the microphone (input nonzero) or of the main
       channel's output, 0..65535; 0 while the send gate is closed. */
    virtual int RTVOICE_METHOD GetSpeechLevel(int input) = 0;
    /* Microphone (nonzero) or speaker volume, low 16 bits. */
    virtual int RTVOICE_METHOD GetVolume(int microphone) = 0;
    /* Always 0. */
    virtual int RTVOICE_METHOD SetVolume(unsigned int volume, int microphone) = 0;
    virtual int RTVOICE_METHOD Reserved40() = 0;                       /* 0 */
    virtual int RTVOICE_METHOD Reserved41(int, int) = 0;               /* 0 */
    virtual int RTVOICE_METHOD Reserved42(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved43(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved44() = 0;                       /* 0 */
    virtual int RTVOICE_METHOD Reserved45(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved46(int) = 0;                    /* 0 */
    virtual int RTVOICE_METHOD Reserved47() = 0;                       /* 0 */
    virtual int RTVOICE_METHOD Reserved48() = 0;                       /* 0 */
    /* 49: SSRC for every following outgoing packet; 0. */
    virtual int RTVOICE_METHOD SetLocalSSRC(unsigned int ssrc) = 0;
    virtual int RTVOICE_METHOD Reserved50(int, int) = 0;  /* 0; 10001 without engine */
    virtual int RTVOICE_METHOD Reserved51(int, int) = 0;  /* 0; 10001 without engine */
    virtual int RTVOICE_METHOD Reserved52(int, int) = 0;               /* 0 */
    virtual int RTVOICE_METHOD Reserved53(int, int) = 0;               /* 0 */
    /* 54: one received RTP packet. 0 (delivered, split, or dropped by the
       closed receive gate); 10001 when frame pairing is on and the packet is
       not a pair, or for null data or a negative length. */
    virtual int RTVOICE_METHOD ReceivePacket(int channel, const void* data, int length) = 0;
    virtual int RTVOICE_METHOD Reserved55() = 0;                       /* 0 */
};

extern "C" {
#endif /* __cplusplus */

#ifdef __cplusplus
typedef IVETransport RtvTransportHandle;
typedef IVoiceEngine RtvEngineHandle;
#else
typedef struct IVETransport RtvTransportHandle;
typedef struct IVoiceEngine RtvEngineHandle;
#endif

/* Hands out the shared façade in *out (must not be null) and counts one use.
   Returns the use count after this call: 1 for the call that created the
   façade (whose transport is the one used), 2 for the next, and so on. */
RTVOICE_API int RTVOICE_CALL CreateIVoiceEngine(RtvTransportHandle* transport, RtvEngineHandle** out);

/* Gives back one use; the last one deletes the façade and its engine.
   Null does nothing. Never throws. */
RTVOICE_API void RTVOICE_CALL DestroyIVoiceEngine(RtvEngineHandle* engine);

/* One-shot check whether two devices, by index, can be used: 1 when both can
   be selected and are available, 0 otherwise. While the façade is held
   elsewhere it touches no device and returns the use count it saw (2 or
   more). */
RTVOICE_API int RTVOICE_CALL IsVoiceDeviceEqualNormal(int recordingDevice, int playoutDevice);

#ifdef __cplusplus
}
#endif

#endif /* RTVOICE_IVOICEENGINE_H */

/** @file
 * Public ABI of the rtvoice library: one shared IVoiceEngine object per
 * process that drives one two-way voice call, and the IVETransport callback
 * through which the application receives every outgoing RTP packet.
 *
 * Binary contract
 * - IVoiceEngine's 56 operations keep their order: an application reaches
 *   them by slot in the dispatch table. The class has no destructor, so its
 *   table is laid out the same under every compiler's ABI. The application
 *   never deletes the object; it gives it back with DestroyIVoiceEngine.
 * - On 32-bit Windows the operations use the thiscall convention of
 *   Microsoft's compiler (the callee pops its arguments); the exported
 *   functions are cdecl under undecorated names.
 * - CodecInst is 13 32-bit words (checked below).
 *
 * Threads: the application calls the exported functions and the façade from
 * one thread at a time. SendVoicePacket arrives on the voice engine's sending
 * thread while the engine lock is held; the application must not tear the
 * engine down from inside it. Each operation below says whether it takes
 * the engine lock: one that does waits while a packet is being handed to
 * SendVoicePacket, and must therefore not be called from inside it on
 * another thread that SendVoicePacket waits for.
 */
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

#ifdef RTVOICE_DOXYGEN
/** Marks what the library exports (dllimport for a Windows host, default
 *  visibility on Linux); a host defines nothing for it. */
#  define RTVOICE_API
/** Calling convention of the exported functions: cdecl on Windows. */
#  define RTVOICE_CALL
/** Calling convention of the interface operations: thiscall on 32-bit
 *  Windows, as Microsoft's compiler calls member functions. An override
 *  in the application must carry it. */
#  define RTVOICE_METHOD
#endif

/** Result codes. Every operation returns a 32-bit signed code. */
enum RtVoiceResult {
    /** Success. */
    RTV_OK = 0,
    /** General failure: the voice engine refused a setting or a channel
       deletion, a payload type is not in the codec list, no engine could be
       created (or the façade has no engine), a received packet is not a
       splittable pair. */
    RTV_ERR_FAILED = 10001,
    /** No main channel when starting to send, or a negative channel when
       starting playout. */
    RTV_ERR_NO_CHANNEL = 10002,
    /** Init found no transport (the façade was created with a null one). */
    RTV_ERR_NO_TRANSPORT = 10008,
    /** Audio devices were set but are not both available. */
    RTV_ERR_DEVICES_UNAVAILABLE = 10009,
    /** The voice engine refused a step of starting or stopping a stream, or
       of applying a send codec. */
    RTV_ERR_STREAM = -1
};

#ifdef __cplusplus

/** The voice engine's codec descriptor, 13 32-bit words. */
struct CodecInst {
    int pltype;       /**< RTP payload type */
    char plname[32];  /**< zero-terminated name */
    int plfreq;       /**< sampling rate in Hz */
    int pacsize;      /**< samples per packet */
    int channels;     /**< number of audio channels (1) */
    int rate;         /**< bits per second */
};

static_assert(sizeof(CodecInst) == 13 * 4, "CodecInst is 13 32-bit words");
static_assert(offsetof(CodecInst, pltype) == 0, "CodecInst layout");
static_assert(offsetof(CodecInst, plname) == 4, "CodecInst layout");
static_assert(offsetof(CodecInst, plfreq) == 36, "CodecInst layout");
static_assert(offsetof(CodecInst, pacsize) == 40, "CodecInst layout");
static_assert(offsetof(CodecInst, channels) == 44, "CodecInst layout");
static_assert(offsetof(CodecInst, rate) == 48, "CodecInst layout");

/** Implemented by the application. The library hands every outgoing RTP
   packet to SendVoicePacket and never deletes the object, which must outlive
   the engine (until Terminate or the last DestroyIVoiceEngine). */
class RTVOICE_API IVETransport {
public:
    /** Installs the dispatch table; no data. */
    IVETransport();
    /** Installs the dispatch table; copies nothing. */
    IVETransport(const IVETransport&);
    /** Copies nothing; returns the left operand. */
    IVETransport& operator=(const IVETransport&);

    /** One outgoing RTP packet (see the packet format page), called on the
        voice engine's sending thread with the engine lock held: return
        quickly, copy what you keep, and do not call Terminate or
        DestroyIVoiceEngine from here.
        \param channel  the engine's main channel
        \param data     the complete RTP packet (12-byte header with the
                        local SSRC, the pair extension word when it carries
                        two frames, then payload); owned by the library and
                        valid only during the call
        \param length   bytes in data
        \param level    speech level 0..3276 of the microphone audio in the
                        packet; for a pair, half the sum of its two frames'
                        levels
        \return ignored by the library. */
    virtual int RTVOICE_METHOD SendVoicePacket(int channel, const void* data, int length,
                                               unsigned short level) = 0;
};

/** The shared façade. Operations marked "forwards" hand on to the engine that
   Init creates; on a façade without an engine (before the first Init, after
   Terminate, after an Init that returned 10001) they never touch one:
   operations that report a code return RTV_ERR_FAILED (10001) and change
   nothing, while status and value queries (Get...Status, GetSpeechLevel,
   GetVolume, AudioDevicesAvailable) return 0. Reserved operations return a
   constant and ignore their arguments; they hold their slots.

   The engine lock is taken only by Init (briefly, to forget a half-built
   pair), StopSend, DeleteChannel (through its stop of sending), SetLocalSSRC,
   and the teardown of Terminate and of the last DestroyIVoiceEngine (after
   the voice engine's threads have stopped, so it never waits there). Every
   other operation runs without it. */
class RTVOICE_API IVoiceEngine {
public:
    /** Installs the dispatch table; no data. */
    IVoiceEngine();
    /** Installs the dispatch table; copies nothing. */
    IVoiceEngine(const IVoiceEngine&);
    /** Copies nothing; returns the left operand. */
    IVoiceEngine& operator=(const IVoiceEngine&);

    /** 0: creates the engine if there is none, then starts it (again on a
        later call). Both arguments are ignored.
        \return RTV_OK; RTV_ERR_FAILED (no voice engine could be created);
        RTV_ERR_NO_TRANSPORT (the façade was created with a null transport);
        or the voice engine's own initialisation error.
        Engine lock: taken briefly. */
    virtual int RTVOICE_METHOD Init(int, int) = 0;
    /** 1: stops and destroys the engine (waits about 50 ms for the voice
        engine's threads); nothing to do without one.
        \return RTV_OK always. Engine lock: taken by the teardown after the
        voice engine's threads have stopped. */
    virtual int RTVOICE_METHOD Terminate() = 0;
    /** 2, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved02(int) = 0;
    /** 3, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved03() = 0;
    /** 4, forwards: gain control on (nonzero) or off.
        \return RTV_OK or RTV_ERR_FAILED (refused, or no engine).
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetAgcStatus(int enable) = 0;
    /** 5, forwards. \return 1 when gain control is on, else 0.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetAgcStatus() = 0;
    /** 6, forwards: voice activity detection (with discontinuous
        transmission) on the main channel on or off.
        \return RTV_OK or RTV_ERR_FAILED. Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetVADStatus(int enable) = 0;
    /** 7, forwards. \return 1 when voice activity detection is on for the
        main channel, else 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetVADStatus() = 0;
    /** 8, forwards: echo control on or off.
        \return RTV_OK or RTV_ERR_FAILED. Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetEcStatus(int enable) = 0;
    /** 9, forwards. \return 1 when echo control is on, else 0.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetEcStatus() = 0;
    /** 10, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved10(int) = 0;
    /** 11, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved11() = 0;
    /** 12, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved12() = 0;
    /** 13, forwards: noise suppression on or off.
        \return RTV_OK or RTV_ERR_FAILED. Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetNsStatus(int enable) = 0;
    /** 14, reserved. \return 1. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved14() = 0;
    /** 15, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved15(int) = 0;
    /** 16, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved16() = 0;
    /** 17, forwards: creates the main channel with the default codec
        (payload type 103, Opus) at 15000 bit/s; an earlier main channel is
        replaced, not deleted.
        \return the channel number (0 or more); a negative voice-engine
        error; RTV_ERR_STREAM (-1) when the send codec is refused;
        RTV_ERR_FAILED without an engine. Engine lock: not taken. */
    virtual int RTVOICE_METHOD CreateChannel() = 0;
    /** 18, forwards: a further channel that the engine does not remember
        and that carries no packets.
        \return its number, or a negative voice-engine error.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD CreateExtraChannel() = 0;
    /** 19, forwards: stops sending and deletes the main channel.
        \return RTV_OK or RTV_ERR_FAILED (no main channel, or the voice
        engine refused). Engine lock: taken while sending stops. */
    virtual int RTVOICE_METHOD DeleteChannel(int channel) = 0;
    /** 20, forwards: stops the playout of a channel of CreateExtraChannel
        and deletes it.
        \return RTV_OK or RTV_ERR_FAILED (negative channel, or refused).
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD DeleteExtraChannel(int channel) = 0;
    /** 21, forwards: fills *codec with the current codec.
        \return RTV_OK; RTV_ERR_FAILED for a null pointer.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetReceiveCodec(int channel, CodecInst* codec) = 0;
    /** 22, forwards: selects the codec list's entry of codec.pltype.
        \return RTV_OK or RTV_ERR_FAILED (not listed).
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetReceiveCodec(int channel, CodecInst codec) = 0;
    /** 23, forwards: selects the list entry of codec.pltype and applies it
        to the main channel; channel is ignored.
        \return RTV_OK, RTV_ERR_FAILED (not listed) or RTV_ERR_STREAM
        (refused by the voice engine). Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetSendCodec(int channel, CodecInst codec) = 0;
    /** 24, forwards: fills *codec with the current codec; channel is
        ignored. \return RTV_OK; RTV_ERR_FAILED for a null pointer.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetSendCodec(int channel, CodecInst* codec) = 0;
    /** 25, forwards: starts playout and opens the receive gate.
        \return RTV_OK, RTV_ERR_NO_CHANNEL (negative channel) or
        RTV_ERR_STREAM (refused). Engine lock: not taken. */
    virtual int RTVOICE_METHOD StartPlayout(int channel) = 0;
    /** 26, forwards: starts sending on the main channel and opens the send
        gate; channel is ignored.
        \return RTV_OK, RTV_ERR_NO_CHANNEL (no main channel) or
        RTV_ERR_STREAM (refused). Engine lock: not taken. */
    virtual int RTVOICE_METHOD StartSend(int channel) = 0;
    /** 27, forwards: sets (nonzero) or clears the send gate; while it is
        set no packet reaches SendVoicePacket.
        \return RTV_OK. Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetSendBlocked(int blocked) = 0;
    /** 28, forwards: sets or clears the receive gate; while it is set
        ReceivePacket drops what it is given.
        \return RTV_OK. Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetReceiveBlocked(int blocked) = 0;
    /** 29, forwards: stops the playout of a channel.
        \return RTV_OK or RTV_ERR_STREAM. Engine lock: not taken. */
    virtual int RTVOICE_METHOD StopPlayout(int channel) = 0;
    /** 30, forwards: stops playout and sending and closes the send gate;
        a packet being handed to SendVoicePacket completes first.
        \return RTV_OK or RTV_ERR_STREAM.
        Engine lock: taken for the whole operation. */
    virtual int RTVOICE_METHOD StopSend(int channel) = 0;
    /** 31, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved31(int, int) = 0;
    /** 32, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved32(int, int) = 0;
    /** 33, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved33(int, int, int, int, int, int) = 0;
    /** 34, forwards: selects the devices by index (low 16 bits); the third
        argument is ignored.
        \return RTV_OK, RTV_ERR_FAILED (refused) or
        RTV_ERR_DEVICES_UNAVAILABLE (not both available).
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetAudioDevices(int recordingDevice, int playoutDevice, int) = 0;
    /** 35, forwards. \return 1 when both selected devices are available,
        else 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD AudioDevicesAvailable() = 0;
    /** 36, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved36() = 0;
    /** 37, forwards: speech level of the microphone (input nonzero) or of
        the main channel's output.
        \return 0..65535; 0 while the send gate is closed.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetSpeechLevel(int input) = 0;
    /** 38, forwards. \return the microphone (nonzero) or speaker volume,
        low 16 bits. Engine lock: not taken. */
    virtual int RTVOICE_METHOD GetVolume(int microphone) = 0;
    /** 39, forwards: sets the microphone (nonzero) or speaker volume.
        \return 0 always. Engine lock: not taken. */
    virtual int RTVOICE_METHOD SetVolume(unsigned int volume, int microphone) = 0;
    /** 40, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved40() = 0;
    /** 41, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved41(int, int) = 0;
    /** 42, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved42(int) = 0;
    /** 43, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved43(int) = 0;
    /** 44, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved44() = 0;
    /** 45, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved45(int) = 0;
    /** 46, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved46(int) = 0;
    /** 47, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved47() = 0;
    /** 48, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved48() = 0;
    /** 49, forwards: the SSRC for every following outgoing packet.
        \return RTV_OK (RTV_ERR_FAILED without an engine).
        Engine lock: taken for the store. */
    virtual int RTVOICE_METHOD SetLocalSSRC(unsigned int ssrc) = 0;
    /** 50, reserved. \return 0; RTV_ERR_FAILED without an engine.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved50(int, int) = 0;
    /** 51, reserved. \return 0; RTV_ERR_FAILED without an engine.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved51(int, int) = 0;
    /** 52, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved52(int, int) = 0;
    /** 53, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved53(int, int) = 0;
    /** 54, forwards: one received RTP packet, on the caller's thread; a
        pair (see the packet format page) is split into its two frames.
        \return RTV_OK (delivered, split, or dropped by the closed receive
        gate); RTV_ERR_FAILED when frame pairing is on and the packet is not
        a pair, or for null data or a negative length.
        Engine lock: not taken. */
    virtual int RTVOICE_METHOD ReceivePacket(int channel, const void* data, int length) = 0;
    /** 55, reserved. \return 0. Engine lock: not taken. */
    virtual int RTVOICE_METHOD Reserved55() = 0;
};

extern "C" {
#endif /* __cplusplus */

#ifdef __cplusplus
/** The transport as the exported functions take it (C: an opaque type). */
typedef IVETransport RtvTransportHandle;
/** The façade as the exported functions give it (C: an opaque type). */
typedef IVoiceEngine RtvEngineHandle;
#else
typedef struct IVETransport RtvTransportHandle;
typedef struct IVoiceEngine RtvEngineHandle;
#endif

/** Hands out the shared façade in *out (must not be null) and counts one use.
   Only the call that creates the façade sets its transport; the transport
   reaches the engine at the next Init.
   \return the use count after this call: 1 for the call that created the
   façade (whose transport is the one used), 2 for the next, and so on.
   Engine lock: not taken. */
RTVOICE_API int RTVOICE_CALL CreateIVoiceEngine(RtvTransportHandle* transport, RtvEngineHandle** out);

/** Gives back one use; the last one deletes the façade and tears its engine
   down as Terminate does. Null does nothing. Never throws. Engine lock: as
   Terminate, for the last use. */
RTVOICE_API void RTVOICE_CALL DestroyIVoiceEngine(RtvEngineHandle* engine);

/** One-shot check whether two devices, by index, can be used.
   \return 1 when both can be selected and are available, 0 otherwise; while
   the façade is held elsewhere it touches no device and returns the use
   count it saw (2 or more). Engine lock: not taken. */
RTVOICE_API int RTVOICE_CALL IsVoiceDeviceEqualNormal(int recordingDevice, int playoutDevice);

#ifdef __cplusplus
}
#endif

#endif /* RTVOICE_IVOICEENGINE_H */

// Creation and destruction of the engine together with the process's
// captured-audio tap.
#ifndef ENGINE_ENGINEFACTORY_H
#define ENGINE_ENGINEFACTORY_H

class CKovoWebRtcEngine;

// Creates the tap if there is none, then an engine bound to a new voice
// engine, attached to the tap. Null (and no tap left) when no voice engine
// can be created.
CKovoWebRtcEngine* CreateEngine();

// Releases the voice engine, deletes the engine, waits 50 ms, deletes the
// tap. Null does nothing.
void DestroyEngine(CKovoWebRtcEngine* engine);

#endif  // ENGINE_ENGINEFACTORY_H

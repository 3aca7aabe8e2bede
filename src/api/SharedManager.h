// The process-wide use count and shared façade behind CreateIVoiceEngine and
// DestroyIVoiceEngine. Nothing guards them: the application calls the
// exported functions from one thread at a time.
#ifndef API_SHAREDMANAGER_H
#define API_SHAREDMANAGER_H

class CRtVoiceEngineManager;

// Invariant: sharedManager is null exactly when useCount is 0.
extern int useCount;
extern CRtVoiceEngineManager* sharedManager;

// Creates the façade if there is none, then counts one use.
void AcquireManager();
// Gives back one use (none below 0); deletes the façade at 0.
void ReleaseManager();

#endif  // API_SHAREDMANAGER_H

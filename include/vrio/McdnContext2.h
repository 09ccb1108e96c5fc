// McdnContext2: a small class facade for a host that wants one session without connection
// handles and configuration records.
#ifndef VRIO_MCDN_CONTEXT2_H
#define VRIO_MCDN_CONTEXT2_H

#include <stdarg.h>
#include <stdint.h>

class McdnContext1;
namespace NetBit {
class StreamFrameBase;
}
namespace osal {
class recursive_mutex;
}

// Thread safety: every operation holds the facade's lock for its whole duration, except that the
// session is destroyed after it has been detached under the lock: callbacks of a session being
// stopped may call back into the facade (they find no session).
class McdnContext2 {
public:
    using LogFunction = int (*)(void* user, int level, const char* fmt, va_list args);
    using MessageHandler = int (*)(void* user, int code, void* text, long long length);

    explicit McdnContext2(const char* name);
    // A session still running is reported as an assertion failure and stopped.
    virtual ~McdnContext2();
    McdnContext2(const McdnContext2&) = delete;
    McdnContext2& operator=(const McdnContext2&) = delete;

    // Starts a session on `url` with the default settings (nothing when one runs).
    void Start(const char* unused, const char* url, LogFunction log, void* logUser, MessageHandler handler,
               void* handlerUser, bool autoReconnect);
    // Stops and destroys the session (nothing without one).
    void Stop();

    uint32_t AddLocalParticipant(const char* msid);   // 0 without a session
    uint32_t AddRemoteParticipant(const char* url);   // 0 without a session
    uint32_t GetUserCount();                          // 0 without a session
    void Publish(bool audio, bool video);
    void Subscribe(uint32_t uid, bool audio, bool video);
    // The next frame in user round-robin order (the caller frees it with DeleteFrame), or NULL.
    NetBit::StreamFrameBase* GetOneFrame();
    // Frees a frame GetOneFrame handed out (the frame's type is the library's own); NULL is ignored.
    static void DeleteFrame(NetBit::StreamFrameBase* frame);
    // Takes ownership of a frame to publish; without a session it is deleted.
    void SendOneFrame(NetBit::StreamFrameBase* frame);

private:
    char* mName;
    McdnContext1* mSession;       // guarded by *mLock
    osal::recursive_mutex* mLock;
};

#endif

// zeqmcdn::FrameSource: where the player's encoded frames enter the publish path. The session
// context is the source; the publisher (the local participant) observes it while it exists.
#pragma once

#include "osal/Mutex.h"

namespace NetBit {
class StreamFrameBase;
}

namespace zeqmcdn {

// Thread safety: every call may come from any thread. The observer is called under the source's
// mutex, so once DeregisterObserver has returned no OnFrame of that observer runs any more; an
// observer must not call back into the source from OnFrame on another thread.
class FrameSource {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // The frame stays the source's: the observer copies what it keeps.
        virtual void OnFrame(NetBit::StreamFrameBase* frame) = 0;
    };

    FrameSource() = default;
    virtual ~FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    void RegisterObserver(Observer* observer);
    void DeregisterObserver();
    // Takes ownership of `frame`: the observer (if any) sees it, then it is deleted. A frame sent
    // while nobody publishes is simply deleted; null is ignored.
    void SendFrame(NetBit::StreamFrameBase* frame);

private:
    osal::recursive_mutex mLock;
    Observer* mObserver = nullptr;  // guarded by mLock
};

}  // namespace zeqmcdn

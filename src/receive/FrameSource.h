// Where the player's frames for publishing enter: the session context is the source, the local
// participant its observer.
#pragma once

#include "media/StreamFrameBase.h"
#include "osal/Mutex.h"

namespace zeqmcdn {

// Thread safety: the observer pointer is guarded by the source's recursive mutex; OnFrame runs
// under it, so an observer deregistering itself waits for a frame in flight.
class FrameSource {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // The frame stays the source's: the observer copies what it keeps.
        virtual void OnFrame(NetBit::StreamFrameBase* frame) = 0;
    };

    virtual ~FrameSource() = default;

    void RegisterObserver(Observer* observer) {
        osal::lock_guard<osal::recursive_mutex> guard(mSourceLock);
        mObserver = observer;
    }
    void DeregisterObserver() {
        osal::lock_guard<osal::recursive_mutex> guard(mSourceLock);
        mObserver = nullptr;
    }
    // Takes ownership of `frame` (null is ignored): the observer sees it, then it is deleted. A
    // frame sent while nobody publishes is simply deleted.
    void SendFrame(NetBit::StreamFrameBase* frame) {
        if (!frame) return;
        {
            osal::lock_guard<osal::recursive_mutex> guard(mSourceLock);
            if (mObserver) mObserver->OnFrame(frame);
        }
        delete frame;
    }

private:
    osal::recursive_mutex mSourceLock;
    Observer* mObserver = nullptr;  // guarded by mSourceLock
};

}  // namespace zeqmcdn

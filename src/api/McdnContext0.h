// The part of the session context that keeps the per-user output queues, keyed by user id, and
// takes the remote participants' frames (the frame sink).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "api/UserMediaData.h"
#include "engine/EngineServiceContext.h"
#include "osal/Mutex.h"
#include "receive/FrameSink.h"

namespace NetBit {
class DatabaseManager;
}

namespace zeqmcdn {

// Thread safety: the user map, the set of closed users and every UserMediaData reached through
// the map are guarded by the user lock (recursive: a caller holding a user may ask for another).
// Lock order: the user lock before the statistics database's banks. The high-interleave-delay
// flag is atomic: set by Start on a player thread, read when a user is created. Frame-sink calls
// come from participant workers and audio jitter-buffer threads; reads from the player's thread.
class McdnContext0 : public EngineServiceContext, public FrameSink {
public:
    explicit McdnContext0(const char* name) : EngineServiceContext(name) {}
    ~McdnContext0() override;

    // FrameSink: each creates the user's queues on first use, except for a closed user.
    void onVideoFrame(uint32_t uid, NetBit::StreamFrameVideo& frame) override;
    void onPcmFrame(uint32_t uid, NetBit::StreamFramePcm& frame) override;
    int getPcmFrameCount(uint32_t uid) override;
    void onSubResult(uint32_t uid, AudioSubResult& audio, VideoSubResult& video) override;
    void onFirstPacketReceived(uint32_t uid, int track, int64_t receive_time_ms) override;

    // The user's data with the user lock held; with `create`, made on first use (not for a closed
    // user). NULL (lock released) when absent and not made.
    UserMediaData* LockUser(uint32_t uid, bool create);
    void UnlockUser(UserMediaData* user);

    // The user id at position n (modulo the user count) in ascending order; 0 without users.
    uint32_t GetUidOfNthUser(uint32_t n);
    void RemoveUserMediaData(uint32_t uid);
    // Every user goes, and stays closed to late frames of the stopped session until
    // ReopenRemovedUsers (called once the participants have learned that the session broke).
    void RemoveAllUserMediaData();
    void ReopenRemovedUsers();
    size_t UserMediaCount();

    // Forwarders under the user lock; frames handed out carry the user id and belong to the caller.
    NetBit::StreamFrameBase* GetFrame(uint32_t uid, int64_t* ts);
    bool GetAudioPcm(uint32_t uid, NetBit::StreamFramePcm& frame);
    NetBit::StreamFrameVideo* GetVideoFrame(uint32_t uid);
    int64_t PeekAudioFrameTs(uint32_t uid);
    int64_t PeekVideoFrameTs(uint32_t uid);

    void SetHighInterleaveDelay(bool on) { mHighInterleaveDelay.store(on, std::memory_order_relaxed); }

private:
    // The user to hand a sink call to (lock held), or NULL (lock released) for a closed user or
    // when it cannot be made; `what` names the call in the assertion line.
    UserMediaData* SinkUser(uint32_t uid, const char* what);

    std::map<uint32_t, std::unique_ptr<UserMediaData>> mUsers;  // guarded by mUserLock
    std::set<uint32_t> mClosed;                                  // guarded by mUserLock
    osal::recursive_mutex mUserLock;
    std::atomic<bool> mHighInterleaveDelay{true};
};

}  // namespace zeqmcdn

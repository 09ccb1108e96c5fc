// zeqmcdn::RemoteDelayStatistics: the end-to-end delay of the frames one user's player shows,
// broken into sender, network, jitter-buffer, output-queue, decode and render parts.
#pragma once

#include <cstdint>
#include <list>

#include "osal/Mutex.h"

namespace zeqmcdn {

class EngineServiceContext;

struct RemoteFrameDelay {
    int64_t gd = 0;      // the sum: the frame's whole delay
    int64_t td = 0;      // sender side (global delay of the frame)
    int64_t nd = 0;      // network (half the RTT)
    int64_t jd = 0;      // jitter buffer
    int64_t ud = 0;      // output queue
    int64_t dd = -1;     // player: from hand-over to decode start; -1 = unknown
    int64_t ddBuf = 0;   // player: waiting before the decoder
    int64_t ddDec = 0;   // player: decoding
    int64_t rd = -1;     // render; -1 = unknown
    int64_t updateMs = 0;
    int64_t pts = 0;
    int64_t createMs = 0;
};

// Thread safety: every method takes mLock (registration on the output path, player information
// from the player's thread).
class RemoteDelayStatistics {
public:
    static constexpr size_t kMaxRecords = 150;    // about 5 s of 30 fps video
    static constexpr int64_t kReportIntervalMs = 2000;

    RemoteDelayStatistics(EngineServiceContext* ctx, uint32_t uid) : mContext(ctx), mUid(uid) {}

    void AddNetDelayInfo(int64_t pts, int64_t td, int64_t nd, int64_t jd, int64_t ud, int64_t now_ms);
    void AddPlayerDelayInfo(int64_t pts, int64_t start_ms, int64_t end_ms, int64_t decode_time_ms, int64_t now_ms);
    int64_t GetCurrentDelay();
    size_t RecordCount();

private:
    static void Recompute(RemoteFrameDelay& r);
    void MaybeReport(const RemoteFrameDelay& r, int64_t now_ms);

    EngineServiceContext* const mContext;
    const uint32_t mUid;
    osal::mutex mLock;
    std::list<RemoteFrameDelay> mRecords;  // by pts; guarded by mLock
    int64_t mCurrentDelay = 0;             // guarded by mLock
    int64_t mLastReportMs = 0;             // guarded by mLock
    bool mPlayerSeen = false;              // guarded by mLock
};

}  // namespace zeqmcdn

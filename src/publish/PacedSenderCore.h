// The paced sender's decisions without its thread: which packets a round sends, how much padding
// follows, when the next round is due, and which stale frames leave the queue. The pacing thread
// (not built yet) reads the monotonic clock, runs `RunRound(now, sink)` when `NextRoundMs()` is
// due and sleeps until the next one; tests drive it on simulated time.
#pragma once

#include <cstdint>
#include <utility>

#include "publish/PacedPacketQueue.h"
#include "publish/PacingBudget.h"
#include "publish/PacingSchedule.h"

namespace NetBit {

// Where a round's packets go: the pacer stamps the transport-wide number and hands them to the
// transport. Both return the bytes sent; SendPadding returns 0 when it has nothing to pad with.
class PacedSenderSink {
public:
    virtual ~PacedSenderSink() = default;
    virtual int SendPacket(const PacedPacket& packet, int64_t nowMs) = 0;
    virtual int SendPadding(int64_t nowMs) = 0;
};

struct PacingRound {
    bool ran = false;
    int64_t mediaBits = 0;
    int64_t paddingBits = 0;
    int packets = 0;
    int droppedFrames = 0;  // stale frames dropped before sending; the caller asks for a key frame
};

// Thread safety: none; the pacer serialises calls (inserts from the senders' threads under its
// queue lock, rounds on the pacing thread).
class PacedSenderCore {
public:
    explicit PacedSenderCore(int64_t startMs) : mSchedule(startMs, PacingBudget::kDefaultIntervalMs) {}

    void InsertPacket(PacedPacket packet, int64_t nowMs) { mQueue.Push(std::move(packet), nowMs); }

    // Runs one round when one is due at `nowMs` (otherwise returns with `ran` false).
    PacingRound RunRound(int64_t nowMs, PacedSenderSink& sink);
    int64_t NextRoundMs() const { return mSchedule.NextRoundMs(); }

    PacingBudget& Budget() { return mBudget; }
    const PacedPacketQueue& Queue() const { return mQueue; }
    const PacingSchedule& Schedule() const { return mSchedule; }

private:
    PacingBudget mBudget;
    PacingSchedule mSchedule;
    PacedPacketQueue mQueue;
};

}  // namespace NetBit

// When the paced sender's rounds run. Rounds sit on an absolute grid of the monotonic clock (so a
// round that woke late is followed by a shorter sleep, and the average rate holds), but a pacer
// that fell more than a few rounds behind (a descheduled thread, a suspended machine) starts a
// new grid at `now` instead of running the missed rounds back to back as one burst.
#pragma once

#include <cstdint>

namespace NetBit {

// Thread safety: none; owned by the pacing thread.
class PacingSchedule {
public:
    // Up to this many missed rounds are caught up (each sends at most its budget, so the burst
    // stays within what the budget allows over 20 ms); beyond it the grid is re-anchored.
    static constexpr int kMaxLateRounds = 4;

    PacingSchedule(int64_t startMs, int intervalMs) : mNextMs(startMs), mIntervalMs(intervalMs > 0 ? intervalMs : 1) {}

    // The monotonic time at which the next round is due.
    int64_t NextRoundMs() const { return mNextMs; }
    bool Due(int64_t nowMs) const { return nowMs >= mNextMs; }

    // A round ran at `nowMs`: the next is one interval later on the grid, or one interval after
    // `nowMs` when the pacer was more than kMaxLateRounds behind, or when `nowMs` lies before the
    // round's time by more than an interval (a clock that is not monotonic after all).
    void OnRoundRan(int64_t nowMs);
    void SetIntervalMs(int ms) { mIntervalMs = ms > 0 ? ms : 1; }

    int Reanchors() const { return mReanchors; }

private:
    int64_t mNextMs;
    int mIntervalMs;
    int mReanchors = 0;
};

}  // namespace NetBit

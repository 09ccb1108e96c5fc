// When the participant's worker must run its next pass by itself, that is without a datagram or a
// result waking it: the earliest of the deadlines its steps report (NACK grids with holes to ask
// for, feedback and report times, the subscription's next move, the video buffer's next release),
// never before `now` and never later than a bound. A step with nothing to do by itself reports
// kNever and costs no wake-up.
#pragma once

#include <cstdint>
#include <limits>

namespace zeqmcdn {

// Thread safety: a value made and read by one thread (the worker, or a test).
class PassSchedule {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

    PassSchedule(int64_t now_ms, int64_t max_wait_ms) : mNow(now_ms), mNext(now_ms + max_wait_ms) {}

    // One step wants a pass at `due_ms` (kNever: not by itself). A time already past means at once.
    void At(int64_t due_ms) {
        if (due_ms < mNext) mNext = due_ms;
    }
    // The next pass: the earliest deadline, at least now, at most now + the bound.
    int64_t Next() const { return mNext < mNow ? mNow : mNext; }

private:
    const int64_t mNow;
    int64_t mNext;
};

}  // namespace zeqmcdn

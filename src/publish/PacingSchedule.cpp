#include "publish/PacingSchedule.h"

namespace NetBit {

void PacingSchedule::OnRoundRan(int64_t nowMs) {
    const int64_t late = nowMs - mNextMs;
    if (late > static_cast<int64_t>(kMaxLateRounds) * mIntervalMs || late < -mIntervalMs) {
        ++mReanchors;
        mNextMs = nowMs + mIntervalMs;
        return;
    }
    mNextMs += mIntervalMs;
}

}  // namespace NetBit

#include "publish/PacingBudget.h"

#include <algorithm>

namespace NetBit {

void PacingBudget::SetInputBitrate(int64_t bps) {
    if (bps < 0) bps = 0;
    mPacingBps = bps;
    mPaddingThresholdBps = static_cast<int64_t>(0.8 * static_cast<double>(bps));
    Recompute();
}

void PacingBudget::SetEstimatedBitrate(int64_t targetBps, int64_t pacingBps) {
    mEstimateReceived = true;
    mTargetBps = targetBps;
    mPacingBps = pacingBps < 0 ? 0 : pacingBps;
    Recompute();
}

void PacingBudget::Recompute() {
    mBudgetBits = static_cast<int64_t>(static_cast<double>(mPacingBps) * kBudgetFactor /
                                       static_cast<double>(IntervalsPerSecond()));
}

int64_t PacingBudget::DebtLimit() const {
    return -static_cast<int64_t>(kDebtFactor * static_cast<double>(mPaddingThresholdBps) /
                                 static_cast<double>(IntervalsPerSecond()));
}

int64_t PacingBudget::PaddingBits(int64_t mediaBits) {
    if (!mPadding || !mEstimateReceived || mCongested || mTargetBps >= mPaddingThresholdBps) return 0;
    const int64_t atRate = static_cast<int64_t>(static_cast<double>(mBudgetBits) / kBudgetFactor);
    const int64_t amount = atRate - mediaBits + mDebt + std::min<int64_t>(mCarry, 0);
    mDebt = amount < 0 ? std::max(amount, DebtLimit()) : 0;
    return amount > 0 ? amount : 0;
}

void PacingBudget::EndRound(int64_t mediaBits) {
    const int64_t bound = kCarryIntervals * -DebtLimit();
    const int64_t atRate = static_cast<int64_t>(static_cast<double>(mBudgetBits) / kBudgetFactor);
    mCarry = std::clamp(atRate - mediaBits, -bound, bound);
}

}  // namespace NetBit

// The paced sender's budget per sending interval and its padding arithmetic: how many bits of
// queued video a round may send, and how many bits of padding fill the round when the queue ran
// empty.
//
// The media budget is 2.5 times the pacing rate, so a key frame drains at up to 2.5 times the
// rate; padding only fills up to 1 times the rate. A round that sent more media than the rate
// leaves a negative carry that lowers the next round's padding; padding owed by an overfull round
// is remembered as a debt, bounded so that a burst cannot silence padding for long.
#pragma once

#include <cstdint>

namespace NetBit {

// Thread safety: none; the pacing core's owner serialises calls (the pacer keeps it under its
// parameter lock).
class PacingBudget {
public:
    // Media may leave at 2.5 times the pacing rate: a key frame of four average frames then takes
    // well under two frame intervals, while the average stays at the rate.
    static constexpr double kBudgetFactor = 2.5;
    // Padding debt and carry are bounded by 1.5 times the padding threshold per interval (and the
    // carry by five such intervals): enough to even out one packet's overshoot, never a second.
    static constexpr double kDebtFactor = 1.5;
    static constexpr int kCarryIntervals = 5;
    // The first estimate arrives within a second or two; until then the pacer spends from the
    // configured input rate.
    static constexpr int kDefaultIntervalMs = 5;
    static constexpr int64_t kDefaultBudgetBits = 30000;
    static constexpr int64_t kDefaultPacingBps = 6000000;
    static constexpr int64_t kDefaultPaddingThresholdBps = 1000000;

    void SetInputBitrate(int64_t bps);
    void SetEstimatedBitrate(int64_t targetBps, int64_t pacingBps);
    void ClearEstimate() { mEstimateReceived = false; }
    void SetPadding(bool on) { mPadding = on; }
    void SetCongested(bool on) { mCongested = on; }

    int IntervalMs() const { return mIntervalMs; }
    int64_t BudgetBits() const { return mBudgetBits; }
    int64_t PacingBps() const { return mPacingBps; }
    int64_t PaddingThresholdBps() const { return mPaddingThresholdBps; }

    // Padding bits to send in a round that sent `mediaBits` and ran its queue empty; 0 when
    // padding is off, no estimate was received, the link is congested or the target already
    // reaches the padding threshold. Updates the debt.
    int64_t PaddingBits(int64_t mediaBits);
    // Ends a round that sent `mediaBits`: updates the carry.
    void EndRound(int64_t mediaBits);

    int64_t Carry() const { return mCarry; }
    int64_t Debt() const { return mDebt; }

private:
    void Recompute();
    int64_t IntervalsPerSecond() const { return 1000 / mIntervalMs; }
    int64_t DebtLimit() const;

    int mIntervalMs = kDefaultIntervalMs;
    int64_t mBudgetBits = kDefaultBudgetBits;
    int64_t mPacingBps = kDefaultPacingBps;
    int64_t mPaddingThresholdBps = kDefaultPaddingThresholdBps;
    int64_t mTargetBps = 0;
    bool mEstimateReceived = false;
    bool mPadding = false;
    bool mCongested = false;
    int64_t mCarry = 0;
    int64_t mDebt = 0;
};

}  // namespace NetBit

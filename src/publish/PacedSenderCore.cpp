#include "publish/PacedSenderCore.h"

namespace NetBit {

PacingRound PacedSenderCore::RunRound(int64_t nowMs, PacedSenderSink& sink) {
    PacingRound round;
    if (!mSchedule.Due(nowMs)) return round;
    round.ran = true;
    round.droppedFrames = mQueue.DropExpired(nowMs);
    const int64_t budget = mBudget.BudgetBits();
    bool ranEmpty = false;
    if (budget >= 1) {
        // Up to the budget: the packet that crosses it still goes, so a round overshoots by at
        // most one packet and the next round's carry accounts for it.
        while (round.mediaBits < budget) {
            PacedPacket p;
            if (!mQueue.Pop(&p)) {
                ranEmpty = true;
                break;
            }
            round.mediaBits += 8 * static_cast<int64_t>(sink.SendPacket(p, nowMs));
            ++round.packets;
        }
        if (ranEmpty) {
            const int64_t want = mBudget.PaddingBits(round.mediaBits);
            while (round.paddingBits < want) {
                const int bytes = sink.SendPadding(nowMs);
                if (bytes <= 0) break;
                round.paddingBits += 8 * static_cast<int64_t>(bytes);
            }
        }
    }
    mBudget.EndRound(round.mediaBits);
    mSchedule.SetIntervalMs(mBudget.IntervalMs());
    mSchedule.OnRoundRan(nowMs);
    return round;
}

}  // namespace NetBit

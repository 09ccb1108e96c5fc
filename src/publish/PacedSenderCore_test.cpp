#include "publish/PacedSenderCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace NetBit {
namespace {

// Records what the core sends; padding copies are `paddingBytes` long (0: no template yet).
class RecordingSink : public PacedSenderSink {
public:
    int SendPacket(const PacedPacket& packet, int64_t) override {
        sent.push_back(packet.seq);
        return static_cast<int>(packet.bytes.size());
    }
    int SendPadding(int64_t) override {
        if (paddingBytes > 0) ++paddingPackets;
        return paddingBytes;
    }
    std::vector<uint16_t> sent;
    int paddingBytes = 250;
    int paddingPackets = 0;
};

PacedPacket Packet(uint16_t seq, int bytes, uint32_t ts = 0, bool retransmission = false) {
    PacedPacket p;
    p.bytes.assign(static_cast<size_t>(bytes), 0);
    p.seq = seq;
    p.rtpTimestamp = ts;
    p.retransmission = retransmission;
    return p;
}

TEST(PacingBudget, BudgetAndThresholdFollowTheRates) {
    PacingBudget b;
    EXPECT_EQ(b.BudgetBits(), 30000);
    b.SetInputBitrate(2000000);
    EXPECT_EQ(b.PaddingThresholdBps(), 1600000);
    EXPECT_EQ(b.BudgetBits(), 25000);  // 2 Mbit/s x 2.5 over 200 rounds a second
    b.SetEstimatedBitrate(800000, 1000000);
    EXPECT_EQ(b.BudgetBits(), 12500);
    EXPECT_EQ(b.PaddingThresholdBps(), 1600000);
}

TEST(PacedSenderCore, EveryRoundStaysWithinItsBudgetPlusOnePacket) {
    PacedSenderCore core(0);
    core.Budget().SetInputBitrate(2500000);  // 31250 bits a round
    RecordingSink sink;
    const int kPacketBytes = 1200;
    for (uint16_t s = 0; s < 2000; ++s) core.InsertPacket(Packet(s, kPacketBytes, s / 10u), 0);
    int64_t total = 0;
    int rounds = 0;
    for (int64_t now = 0; now < 1000; ++now) {
        const PacingRound r = core.RunRound(now, sink);
        if (!r.ran) continue;
        ++rounds;
        EXPECT_LE(r.mediaBits, core.Budget().BudgetBits() + 8 * kPacketBytes) << "at " << now;
        EXPECT_EQ(r.paddingBits, 0);
        total += r.mediaBits;
    }
    EXPECT_EQ(rounds, 200);  // a 5 ms grid
    // Media drains at 2.5 times the pacing rate while the queue is full.
    EXPECT_GE(total, 2500000 * 25 / 10 - 8 * kPacketBytes);
    EXPECT_LE(total, 2500000 * 25 / 10 + 200 * 8 * kPacketBytes);
    // In order: nothing was dropped (none waited two seconds).
    EXPECT_TRUE(std::is_sorted(sink.sent.begin(), sink.sent.end()));
    EXPECT_EQ(core.Queue().DroppedFrames(), 0u);
}

TEST(PacedSenderCore, ARetransmissionInsertedBehindQueuedPacketsLeavesFirst) {
    PacedSenderCore core(0);
    RecordingSink sink;
    for (uint16_t s = 0; s < 20; ++s) core.InsertPacket(Packet(s, 1000), 0);
    core.InsertPacket(Packet(3, 1000, 0, true), 0);
    ASSERT_TRUE(core.RunRound(0, sink).ran);
    ASSERT_FALSE(sink.sent.empty());
    EXPECT_EQ(sink.sent[0], 3);
    EXPECT_EQ(sink.sent[1], 0);
}

TEST(PacedSenderCore, PaddingFillsUpToThePacingRateOnlyWhenAllowed) {
    struct Case {
        const char* name;
        bool padding;
        bool estimate;
        bool congested;
        int64_t targetBps;
        bool pads;
    } cases[] = {
        {"padding on, target under the threshold", true, true, false, 800000, true},
        {"congested", true, true, true, 800000, false},
        {"no estimate yet", true, false, false, 800000, false},
        {"target at the threshold", true, true, false, 1600000, false},
        {"padding off", false, true, false, 800000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacedSenderCore core(0);
        core.Budget().SetInputBitrate(2000000);  // threshold 1.6 Mbit/s
        if (c.estimate) core.Budget().SetEstimatedBitrate(c.targetBps, 1000000);
        core.Budget().SetPadding(c.padding);
        core.Budget().SetCongested(c.congested);
        RecordingSink sink;  // 2000-bit padding copies
        for (int64_t now = 0; now < 500; now += 5) {
            const PacingRound r = core.RunRound(now, sink);
            ASSERT_TRUE(r.ran);
            if (c.pads) {
                // 1 Mbit/s is 5000 bits a round: reached, overshot by less than one copy.
                EXPECT_GE(r.paddingBits, 5000);
                EXPECT_LT(r.paddingBits, 5000 + 2000);
            } else {
                EXPECT_EQ(r.paddingBits, 0);
            }
        }
    }
}

TEST(PacedSenderCore, MediaAboveTheRateDefersPaddingWithinItsDebtBound) {
    PacedSenderCore core(0);
    core.Budget().SetInputBitrate(2000000);
    core.Budget().SetEstimatedBitrate(800000, 1000000);  // 12500 bits a round, 5000 at the rate
    core.Budget().SetPadding(true);
    RecordingSink sink;
    // One round of 10000 bits of media that ends with an empty queue: 5000 over the rate.
    core.InsertPacket(Packet(1, 1250), 0);
    PacingRound r = core.RunRound(0, sink);
    EXPECT_EQ(r.mediaBits, 10000);
    EXPECT_EQ(r.paddingBits, 0);
    // The overshoot is owed twice over, as the padding debt and as the negative carry: the next
    // round's 5000 bits are cancelled by both, the one after by the rest of the debt.
    r = core.RunRound(5, sink);
    EXPECT_EQ(r.paddingBits, 0);
    r = core.RunRound(10, sink);
    EXPECT_EQ(r.paddingBits, 0);
    // Then padding resumes at the rate.
    r = core.RunRound(15, sink);
    EXPECT_GE(r.paddingBits, 5000);
    // A huge burst cannot silence padding for more than the bounded debt and carry.
    for (uint16_t s = 0; s < 10; ++s) core.InsertPacket(Packet(s, 1500), 20);
    int silentRounds = 0;
    for (int64_t now = 20; now < 200; now += 5) {
        r = core.RunRound(now, sink);
        if (r.mediaBits == 0 && r.paddingBits == 0) ++silentRounds;
    }
    EXPECT_LE(silentRounds, 3);
}

TEST(PacedSenderCore, WithoutAPaddingTemplateNothingIsPadded) {
    PacedSenderCore core(0);
    core.Budget().SetInputBitrate(2000000);
    core.Budget().SetEstimatedBitrate(800000, 1000000);
    core.Budget().SetPadding(true);
    RecordingSink sink;
    sink.paddingBytes = 0;
    EXPECT_EQ(core.RunRound(0, sink).paddingBits, 0);
}

// Runs the core as its thread would: every millisecond of simulated time the thread may be
// descheduled (a stall), otherwise it runs every round that is due.
TEST(PacedSenderCore, ALatePacerCatchesUpAFewRoundsAndReanchorsAfterMore) {
    struct Case {
        const char* name;
        int64_t stallMs;
        int catchUpRounds;  // rounds run back to back when the thread wakes
        int reanchors;
    } cases[] = {
        {"15 ms late: three missed rounds run", 15, 4, 0},
        {"100 ms late: one round, then a new grid", 100, 1, 1},
        {"10 s late (machine suspended)", 10000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacedSenderCore core(0);
        RecordingSink sink;
        for (int64_t now = 0; now < 50; now += 5) core.RunRound(now, sink);
        const int64_t wake = 50 + c.stallMs;
        int burst = 0;
        while (core.RunRound(wake, sink).ran) ++burst;
        EXPECT_EQ(burst, c.catchUpRounds);
        EXPECT_EQ(core.Schedule().Reanchors(), c.reanchors);
        EXPECT_GT(core.NextRoundMs(), wake);
        EXPECT_LE(core.NextRoundMs(), wake + 5);
    }
}

TEST(PacingSchedule, AClockBehindTheGridStartsANewOne) {
    // The pacer reads the monotonic clock; should a clock step back anyway, the next round comes
    // one interval later, not after the step.
    PacingSchedule s(100000, 5);
    s.OnRoundRan(100000);
    s.OnRoundRan(40000);
    EXPECT_EQ(s.NextRoundMs(), 40005);
    EXPECT_EQ(s.Reanchors(), 1);
}

TEST(PacedSenderCore, StaleFramesAreDroppedWholeAndCounted) {
    PacedSenderCore core(0);
    core.Budget().SetEstimatedBitrate(0, 0);  // a player ignoring the rate: nothing drains
    RecordingSink sink;
    for (uint16_t s = 0; s < 30; ++s) core.InsertPacket(Packet(s, 1000, 3000u * (s / 3)), 100 * (s / 3));
    core.InsertPacket(Packet(2, 1000, 0, true), 150);
    int dropped = 0;
    for (int64_t now = 0; now <= 2600; now += 5) dropped += core.RunRound(now, sink).droppedFrames;
    // Frames enqueued at 0..500 ms waited more than 2 s by 2600 ms: six frames of three packets.
    EXPECT_EQ(dropped, 6);
    EXPECT_EQ(core.Queue().DroppedPackets(), 18u);
    EXPECT_EQ(core.Queue().Length(), 30u - 18u + 1u);
    EXPECT_TRUE(sink.sent.empty());
}

}  // namespace
}  // namespace NetBit

#include "publish/SentPacketHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace {

std::vector<uint8_t> PacketFor(uint64_t count) {
    return {0x80, 100, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 16)};
}

void InsertRun(SentPacketHistory* h, uint64_t firstCount, int n, uint32_t firstTs, uint32_t tsStep, int64_t nowMs) {
    for (int i = 0; i < n; ++i) {
        const uint64_t count = firstCount + static_cast<uint64_t>(i);
        const auto p = PacketFor(count);
        ASSERT_TRUE(h->Insert(count, firstTs + tsStep * static_cast<uint32_t>(i), p.data(), static_cast<int>(p.size()),
                              3, nowMs));
    }
}

TEST(SentPacketHistory, TrimsTheOldestAcrossSequenceAndTimestampWraps) {
    // Counts 65000..66499 cross the 16-bit sequence wrap and the timestamps cross 2^32: the
    // history must keep the newest 1000, not lose them to a comparison that wrapped.
    SentPacketHistory h(SentPacketHistoryRules::Video());
    InsertRun(&h, 65000, 1500, 0xFFFF0000u, 300, 0);
    uint64_t oldest = 0, newest = 0;
    ASSERT_TRUE(h.Span(&oldest, &newest));
    EXPECT_EQ(newest, 66499u);
    EXPECT_EQ(oldest, 65500u);
    EXPECT_EQ(h.Size(), 1000u);

    // A NACK for the low 16 bits of count 66000 finds that packet, and one for a trimmed packet
    // finds nothing.
    const auto resent = h.OnNackRequest({static_cast<uint16_t>(66000), static_cast<uint16_t>(65100)}, 500, 80);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].count, 66000u);
    EXPECT_EQ(resent[0].seq, static_cast<uint16_t>(66000));
    EXPECT_EQ(resent[0].bytes, PacketFor(66000));
    EXPECT_EQ(resent[0].payloadSize, 3);
}

TEST(SentPacketHistory, StuckOrJumpingTimestampsStillBoundTheHistory) {
    struct Case {
        const char* name;
        uint32_t tsStep;
        uint32_t firstTs;
    } cases[] = {
        {"stuck", 0, 1234},
        {"backwards", 0xFFFFFF00u, 5000},  // every packet 256 ticks before the one before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = SentPacketHistoryRules::Video();
        SentPacketHistory h(rules);
        InsertRun(&h, 7, 5000, c.firstTs, c.tsStep, 0);
        EXPECT_EQ(h.Size(), rules.maxKept);
        uint64_t oldest = 0, newest = 0;
        ASSERT_TRUE(h.Span(&oldest, &newest));
        EXPECT_EQ(newest, 7u + 4999u);
    }
}

TEST(SentPacketHistory, KeepsShortSpansAndIgnoresRepeatedCounts) {
    SentPacketHistory h(SentPacketHistoryRules::Audio());
    InsertRun(&h, 0, 100, 0, 960, 0);  // two seconds of 20 ms frames: under the minimum kept
    const auto p = PacketFor(50);
    EXPECT_FALSE(h.Insert(50, 0, p.data(), static_cast<int>(p.size()), 3, 0));
    // 20 more: beyond 100, each insert trims one, since 120 frames span far more than 30000 ticks.
    InsertRun(&h, 100, 20, 96000, 960, 0);
    uint64_t oldest = 0, newest = 0;
    ASSERT_TRUE(h.Span(&oldest, &newest));
    EXPECT_EQ(oldest, 20u);
    EXPECT_EQ(newest, 119u);
}

TEST(SentPacketHistory, ResendRulesOnSimulatedTime) {
    // One packet sent at t = 0; each step asks for it again at a later time. `rtt` per step.
    struct Step {
        int64_t nowMs;
        int64_t rttMs;
        bool resent;
    };
    struct Case {
        const char* name;
        SentPacketHistoryRules rules;
        std::vector<Step> steps;
    } cases[] = {
        {"video waits a round trip, even for the first resend",
         SentPacketHistoryRules::Video(),
         {{50, 80, false}, {81, 80, true}, {150, 80, false}, {162, 80, true}}},
        {"video resends a packet at most six times",
         SentPacketHistoryRules::Video(),
         {{100, 80, true}, {200, 80, true}, {300, 80, true}, {400, 80, true}, {500, 80, true}, {600, 80, true},
          {700, 80, false}}},
        {"video does not resend a packet older than ten seconds",
         SentPacketHistoryRules::Video(),
         {{9999, 80, true}, {10100, 80, false}}},
        {"audio resends at once the first time, then half a round trip apart",
         SentPacketHistoryRules::Audio(),
         {{1, 200, true}, {50, 200, false}, {102, 200, true}}},
        {"audio ignores the seventh request",
         SentPacketHistoryRules::Audio(),
         {{1, 10, true}, {7, 10, true}, {13, 10, true}, {19, 10, true}, {25, 10, true}, {31, 10, true},
          {37, 10, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SentPacketHistory h(c.rules);
        InsertRun(&h, 40, 1, 0, 0, 0);
        int resends = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.nowMs);
            const auto out = h.OnNackRequest({40}, s.nowMs, s.rttMs);
            EXPECT_EQ(out.size(), s.resent ? 1u : 0u);
            if (!out.empty()) {
                EXPECT_EQ(out[0].resendCount, ++resends);
            }
        }
    }
}

}  // namespace
}  // namespace NetBit

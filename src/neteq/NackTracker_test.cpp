#include "neteq/NackTracker.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

constexpr int kSpp = 960;  // 20 ms at 48 kHz

TEST(NackTrackerTest, LateThenMissingInSequenceOrder) {
    NackTracker nack(2);
    nack.UpdateLastReceivedPacket(100, 100 * kSpp);
    EXPECT_TRUE(nack.GetNackList(0).empty());
    nack.UpdateLastReceivedPacket(103, 103 * kSpp);  // 101, 102: at most 2 behind, only late
    EXPECT_EQ(nack.list_size(), 2u);
    EXPECT_TRUE(nack.GetNackList(-1000).empty());
    nack.UpdateLastReceivedPacket(104, 104 * kSpp);  // 101 is now 3 behind: missing
    EXPECT_EQ(nack.GetNackList(-1000), (std::vector<uint16_t>{101}));
    nack.UpdateLastReceivedPacket(106, 106 * kSpp);  // 102 missing; 105 late
    EXPECT_EQ(nack.GetNackList(-1000), (std::vector<uint16_t>{101, 102}));
    nack.UpdateLastReceivedPacket(101, 101 * kSpp);  // a late arrival leaves the list
    EXPECT_EQ(nack.GetNackList(-1000), (std::vector<uint16_t>{102}));
    nack.UpdateLastReceivedPacket(106, 106 * kSpp);  // repeat: nothing
    EXPECT_EQ(nack.list_size(), 2u);  // 102 missing, 105 late
    EXPECT_EQ(nack.samples_per_packet(), kSpp);
}

TEST(NackTrackerTest, ListAcrossWrapAndTimeToPlay) {
    NackTracker nack(2);
    nack.UpdateLastReceivedPacket(65530, 0);
    nack.UpdateLastDecodedPacket(65530, 0);
    nack.UpdateLastReceivedPacket(3, 9 * kSpp);  // 65531..2 missing or late
    // Sequence order across the wrap; times-to-play 20 ms apart from the decoded point.
    EXPECT_EQ(nack.GetNackList(0), (std::vector<uint16_t>{65531, 65532, 65533, 65534, 65535, 0}));
    EXPECT_EQ(nack.nack_list().at(65531).time_to_play_ms, 20);
    EXPECT_EQ(nack.nack_list().at(0).time_to_play_ms, 120);
    // Only those that would play later than the round trip.
    EXPECT_EQ(nack.GetNackList(100), (std::vector<uint16_t>{0}));
    // 10 ms of playout: 65531 (20 ms) drops to 10 and stays; after another 10 it leaves.
    nack.UpdateLastDecodedPacket(65530, 0);
    EXPECT_EQ(nack.nack_list().at(65531).time_to_play_ms, 10);
    nack.UpdateLastDecodedPacket(65530, 0);
    EXPECT_EQ(nack.nack_list().count(65531), 0u);
    // Decoding moves on past some of them.
    nack.UpdateLastDecodedPacket(65534, 4 * kSpp);
    EXPECT_EQ(nack.GetNackList(0), (std::vector<uint16_t>{65535, 0}));
    EXPECT_EQ(nack.nack_list().at(65535).time_to_play_ms, 20);
}

// A jump of 30000 numbers adds only the last list-size numbers, not all of them.
TEST(NackTrackerTest, LongJumpAddsOnlyWhatFits) {
    for (size_t max : {1u, 20u, 500u}) {
        NackTracker nack(2);
        ASSERT_TRUE(nack.SetMaxNackListSize(max));
        nack.UpdateLastReceivedPacket(1000, 0);
        nack.UpdateLastReceivedPacket(31000, 30000u * kSpp);
        EXPECT_EQ(nack.list_size(), max);
        EXPECT_EQ(nack.nack_list().begin()->first, static_cast<uint16_t>(31000 - max));
        EXPECT_EQ(nack.nack_list().rbegin()->first, 30999);
    }
}

// Found by fuzzing: a huge timestamp step per packet times a long gap overflowed the estimate.
TEST(NackTrackerTest, HugeStepsEstimateWithoutOverflow) {
    NackTracker nack(2);
    nack.UpdateLastReceivedPacket(0, 0);
    nack.UpdateLastReceivedPacket(1, 0x7FFFFFF0u);  // one packet of 2^31 samples
    nack.UpdateLastReceivedPacket(30044, 0x7FFFFFF0u + 5);
    EXPECT_EQ(nack.list_size(), 500u);
    for (const auto& [seq, e] : nack.nack_list()) {
        const int64_t expected = (static_cast<int64_t>(seq) - 1) * nack.samples_per_packet() + 0x7FFFFFF0;
        EXPECT_EQ(e.estimated_timestamp, static_cast<uint32_t>(expected)) << seq;
    }
}

TEST(NackTrackerTest, ListSizeLimitsAndReset) {
    NackTracker nack(2);
    EXPECT_FALSE(nack.SetMaxNackListSize(0));
    EXPECT_FALSE(nack.SetMaxNackListSize(501));
    EXPECT_EQ(nack.max_nack_list_size(), 500u);
    nack.UpdateLastReceivedPacket(0, 0);
    nack.UpdateLastReceivedPacket(11, 11 * 320);
    EXPECT_EQ(nack.list_size(), 10u);
    EXPECT_EQ(nack.samples_per_packet(), 320);
    ASSERT_TRUE(nack.SetMaxNackListSize(5));  // shrinking trims the oldest
    EXPECT_EQ(nack.nack_list().begin()->first, 6);
    nack.UpdateSampleRate(16000);
    nack.Reset();
    EXPECT_EQ(nack.list_size(), 0u);
    EXPECT_EQ(nack.samples_per_packet(), 960);
    nack.UpdateLastReceivedPacket(50, 0);  // first again: only initialises
    EXPECT_EQ(nack.list_size(), 0u);
}

}  // namespace
}  // namespace webrtc_vrio

#include "neteq/DelayManager.h"

#include <gtest/gtest.h>

#include <numeric>

#include "neteq/test/NetEqLogCapture.h"

namespace webrtc_vrio {
namespace {

constexpr int kFs = 8000;
constexpr int kFrameSamples = 160;  // 20 ms at 8 kHz
constexpr int64_t kOneQ30 = int64_t{1} << 30;

int64_t Sum(const DelayManager::IATVector& v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }

class DelayManagerTest : public ::testing::Test {
protected:
    DelayManagerTest() : dm(500, &timer) {}

    // One packet `seq` arriving now; timestamps follow the sequence numbers.
    void Arrive(uint16_t seq) { ASSERT_EQ(dm.Update(seq, static_cast<uint32_t>(seq) * kFrameSamples, kFs), 0); }

    TickTimer timer;
    DelayManager dm;
};

TEST_F(DelayManagerTest, StartState) {
    const auto& v = dm.iat_vector();
    ASSERT_EQ(v.size(), 65u);
    EXPECT_EQ(v[0], 8193 << 16);
    EXPECT_EQ(v[1], 4096 << 16);
    EXPECT_EQ(v[13], 1 << 16);
    EXPECT_EQ(v[14], 0);
    EXPECT_EQ(Sum(v), kOneQ30);
    EXPECT_EQ(dm.TargetLevel(), 1024);
    EXPECT_EQ(dm.base_target_level(), 4);
    EXPECT_EQ(dm.least_required_delay_ms(), 1024);
    EXPECT_EQ(dm.last_pack_cng_or_dtmf(), 1);
    EXPECT_EQ(dm.iat_factor(), 0);
}

TEST_F(DelayManagerTest, HistogramUpdateIsExactAndKeepsUnitSum) {
    dm.SetPacketAudioLength(20);
    Arrive(0);
    timer.Increment(2);
    Arrive(1);  // iat 1, factor 0: all mass to bin 1
    EXPECT_EQ(dm.iat_vector()[1], kOneQ30);
    EXPECT_EQ(dm.iat_vector()[0], 0);
    EXPECT_EQ(dm.iat_factor(), 32748 >> 2);
    timer.Increment(6);
    Arrive(2);  // iat 3
    const int f = 32748 >> 2;
    const int64_t faded = (kOneQ30 * f) >> 15;
    const int64_t added = static_cast<int64_t>(32768 - f) << 15;
    EXPECT_EQ(dm.iat_vector()[1] + dm.iat_vector()[3], faded + added);
    EXPECT_EQ(Sum(dm.iat_vector()), kOneQ30);
    EXPECT_EQ(dm.iat_factor(), f + ((32748 - f) >> 2));
    // The factor converges to 32745 and the sum stays exactly one, whatever arrives.
    for (uint16_t s = 3; s < 2000; ++s) {
        timer.Increment(static_cast<uint64_t>(1 + (s * 7) % 5));
        Arrive(s);
        ASSERT_EQ(Sum(dm.iat_vector()), kOneQ30) << s;
    }
    EXPECT_EQ(dm.iat_factor(), 32745);
}

// Inter-arrival time of the second packet (first at seq 100 at tick 0), in packets.
TEST_F(DelayManagerTest, InterArrivalTimeTable) {
    const struct { uint16_t seq; uint64_t ticks; int iat; } cases[] = {
        {101, 2, 1},     // on time
        {101, 7, 3},     // 70 ms: 3 packets (integer)
        {103, 6, 1},     // 60 ms with two missing: 3 - 2
        {105, 2, 0},     // four missing, early: not below 0
        {100, 2, 2},     // a repeat: 1 + (last + 1 - seq) = 1 + 1
        {98, 2, 4},      // reordered by two: 1 + 3
        {101, 500, 64},  // 5 s: capped
    };
    for (const auto& c : cases) {
        TickTimer t;
        DelayManager m(500, &t);
        m.SetPacketAudioLength(20);
        ASSERT_EQ(m.Update(100, 100 * kFrameSamples, kFs), 0);
        t.Increment(c.ticks);
        ASSERT_EQ(m.Update(c.seq, static_cast<uint32_t>(c.seq) * kFrameSamples, kFs), 0);
        EXPECT_EQ(m.iat_vector()[c.iat], kOneQ30) << c.seq << "@" << c.ticks;
    }
}

TEST_F(DelayManagerTest, RefusesBadRateAndLength) {
    neteq_test::NetEqLogCapture log;
    EXPECT_EQ(dm.Update(1, 160, 0), -1);
    EXPECT_EQ(dm.Update(1, 160, -8000), -1);
    EXPECT_EQ(dm.SetPacketAudioLength(0), -1);
    EXPECT_TRUE(log.Has("SetPacketAudioLength: length_ms =0"));
    EXPECT_EQ(dm.packet_len_ms(), 0);
    int lower = 0;
    dm.BufferLimits(&lower, nullptr);
    EXPECT_TRUE(log.Has("BufferLimits: NULL pointers supplied as input"));
}

TEST_F(DelayManagerTest, WithoutKnownLengthOldPacketsLeaveTheHistogram) {
    // No packet length set and the second packet not newer: nothing to measure with.
    Arrive(10);
    timer.Increment(3);
    Arrive(9);
    EXPECT_EQ(dm.iat_factor(), 0);
    // A newer one measures its own length from the steps and updates.
    timer.Increment(2);
    Arrive(11);
    EXPECT_EQ(dm.iat_factor(), 32748 >> 2);
}

TEST_F(DelayManagerTest, CleanLinkSettlesAtOnePacketWithLimits) {
    dm.SetPacketAudioLength(20);
    for (uint16_t s = 0; s < 100; ++s) {
        Arrive(s);
        timer.Increment(2);
    }
    EXPECT_EQ(dm.base_target_level(), 1);
    EXPECT_EQ(dm.TargetLevel(), 256);
    int lower = 0, higher = 0;
    dm.BufferLimits(&lower, &higher);
    EXPECT_EQ(lower, 192);
    EXPECT_EQ(higher, 448);
    EXPECT_EQ(dm.least_required_delay_ms(), 20);
}

TEST_F(DelayManagerTest, BufferLimitsWithoutLengthUseWideWindow) {
    int lower = 0, higher = 0;
    dm.BufferLimits(&lower, &higher);
    EXPECT_EQ(lower, 768);
    EXPECT_EQ(higher, 768 + 0x7FFF);
}

TEST_F(DelayManagerTest, MinimumMaximumAndCapacityBoundTheTarget) {
    struct Case {
        int min_ms, max_ms;
        size_t capacity;
        bool jitter;  // every other packet 200 ms late: a base target near 10 packets
        int expected_q8;
    };
    const Case cases[] = {
        {500, 0, 500, false, 6400},  // 500 ms of 20 ms packets = 25 packets
        {0, 40, 500, true, 512},     // a maximum of two packets
        {0, 0, 4, true, 768},        // capped at 3/4 of 4 packets
        {0, 0, 500, false, 256},     // clean link
        {0, 10, 500, false, 256},    // a maximum below the packet length is refused
    };
    for (const Case& c : cases) {
        TickTimer t;
        DelayManager m(c.capacity, &t);
        m.SetPacketAudioLength(20);
        EXPECT_TRUE(m.SetMaximumDelay(0));
        if (c.max_ms) {
            EXPECT_EQ(m.SetMaximumDelay(c.max_ms), c.max_ms >= 20);
        }
        if (c.min_ms) {
            ASSERT_TRUE(m.SetMinimumDelay(c.min_ms)) << c.min_ms;
        }
        for (uint16_t s = 0; s < 1000; ++s) {
            ASSERT_EQ(m.Update(s, static_cast<uint32_t>(s) * kFrameSamples, kFs), 0);
            t.Increment(c.jitter && s % 2 == 0 ? 20 : 2);
        }
        EXPECT_EQ(m.TargetLevel(), c.expected_q8) << c.min_ms << "/" << c.max_ms << "/" << c.capacity;
    }
}

TEST_F(DelayManagerTest, MinimumAndMaximumRefusals) {
    dm.SetPacketAudioLength(20);
    // Starts with a 1024 ms maximum.
    EXPECT_FALSE(dm.SetMinimumDelay(1025));
    EXPECT_TRUE(dm.SetMinimumDelay(1024));
    EXPECT_FALSE(dm.SetMaximumDelay(1000));  // below the minimum
    EXPECT_TRUE(dm.SetMaximumDelay(0));      // removes the maximum
    EXPECT_TRUE(dm.SetMinimumDelay(7500));   // = 3/4 x 500 x 20
    EXPECT_FALSE(dm.SetMinimumDelay(7501));
    EXPECT_TRUE(dm.SetMinimumDelay(0));
    EXPECT_FALSE(dm.SetMaximumDelay(19));    // below one packet
    EXPECT_TRUE(dm.SetMaximumDelay(20));
    EXPECT_FALSE(dm.SetMaximumDelay(-1));
    EXPECT_FALSE(dm.SetMinimumDelay(-1));
}

TEST_F(DelayManagerTest, CngOrDtmfFlagTransitions) {
    const struct { int before; bool it_was; int after; } cases[] = {
        {1, true, 1}, {1, false, -1}, {0, false, 0}, {0, true, 1}, {-1, false, -1}, {-1, true, 1}};
    for (const auto& c : cases) {
        dm.set_last_pack_cng_or_dtmf(c.before);
        dm.LastDecodedWasCngOrDtmf(c.it_was);
        EXPECT_EQ(dm.last_pack_cng_or_dtmf(), c.after) << c.before << " " << c.it_was;
    }
    dm.set_last_pack_cng_or_dtmf(0);
    dm.SetPacketAudioLength(20);
    EXPECT_EQ(dm.last_pack_cng_or_dtmf(), 1);
}

TEST_F(DelayManagerTest, EmptyPacketAdvancesExpectedSequence) {
    dm.SetPacketAudioLength(20);
    Arrive(0);
    timer.Increment(2);
    dm.RegisterEmptyPacket();  // seq 1 was used without audio
    Arrive(1);                 // so this one counts as a repeat: 1 + 1
    EXPECT_EQ(dm.iat_vector()[2], kOneQ30);
}

TEST_F(DelayManagerTest, ClockDriftFromHistogramMean) {
    dm.SetPacketAudioLength(20);
    Arrive(0);
    timer.Increment(2);
    Arrive(1);  // all mass at 1 packet: no drift
    EXPECT_DOUBLE_EQ(dm.EstimatedClockDriftPpm(), 0.0);
    TickTimer t;
    DelayManager fresh(500, &t);
    // The start shape has its mean just below one packet.
    EXPECT_LT(fresh.EstimatedClockDriftPpm(), 0.0);
}

TEST_F(DelayManagerTest, StreamingModeRaisesTargetToCumulativeLag) {
    dm.set_streaming_mode(true);
    dm.SetPacketAudioLength(20);
    uint16_t s = 0;
    for (; s < 50; ++s) {
        Arrive(s);
        timer.Increment(2);
    }
    // A 200 ms stall: the stream falls ten packets behind its clock and the target follows.
    timer.Increment(20);
    for (; s < 60; ++s) {
        Arrive(s);
    }
    EXPECT_GE(dm.max_iat_cumulative_sum(), 9 * 256);
    EXPECT_GE(dm.TargetLevel(), dm.max_iat_cumulative_sum());
    dm.Reset();
    EXPECT_FALSE(dm.streaming_mode());
    EXPECT_EQ(dm.max_iat_cumulative_sum(), 0);
}

TEST_F(DelayManagerTest, PeaksRaiseTarget) {
    dm.SetPacketAudioLength(20);
    uint16_t s = 0;
    auto run = [&](int packets) {
        for (int i = 0; i < packets; ++i, ++s) {
            Arrive(s);
            timer.Increment(2);
        }
    };
    run(300);
    EXPECT_EQ(dm.TargetLevel(), 256);
    // Three spikes of 10 packets, 2 s apart.
    for (int spike = 0; spike < 3; ++spike) {
        timer.Increment(18);  // this packet arrives 200 ms after the previous one
        run(100);
    }
    EXPECT_TRUE(dm.PeakFound());
    EXPECT_GE(dm.TargetLevel(), 10 * 256);
}

}  // namespace
}  // namespace webrtc_vrio

/*
 * Drives both decision variants through DecisionLogic::GetDecision. The decoder database, packet
 * buffer and delay manager are real, but the level filter is pinned, so each case sets the
 * filtered level directly. Two tables give one row per branch of the normal and the fax/off logic,
 * each row on a fresh instance. The other tests follow the comfort-noise fast-forward, the exit
 * from noise on a deep buffer, creation by playout mode, the stretch and start-up holds, both
 * resets and the inputs fed to the level filter.
 */
#include "neteq/DecisionLogic.h"

#include <gtest/gtest.h>

#include <optional>

#include "neteq/test/PinnedLevelFilter.h"

namespace webrtc_vrio {
namespace {

constexpr int kFs = 8000;
constexpr size_t kOutput = 80;       // 10 ms
constexpr size_t kFrame = 160;       // 20 ms packets
// Offsets down to -40001 stay positive from here, so no row relies on timestamp wrap-around.
constexpr uint32_t kTarget = 100000; // end timestamp of the synchronisation buffer
constexpr uint8_t kSpeechPt = 96;
constexpr uint8_t kCngPt = 13;

using neteq_test::PinnedLevelFilter;

class DecisionLogicTest : public ::testing::Test {
protected:
    DecisionLogicTest() : db(CreateBuiltinAudioDecoderFactory()), buffer(500, &timer), dm(500, &timer) {
        db.RegisterPayload(kSpeechPt, SdpAudioFormat("l16", kFs, 1));
        db.RegisterPayload(kCngPt, SdpAudioFormat("cn", kFs, 1));
        // The boundary rows below (767/768, 1023/1024, 4096 = 4 x 1024) and the 640-sample optimal
        // level in later tests follow from this start target.
        dm.SetPacketAudioLength(20);  // start target 4 packets: limits 768 / 1024 (Q8)
    }

    // The timer is shared, so each call moves it past the start-up hold on top of any earlier
    // ticks; stretch decisions are then not held back.
    std::unique_ptr<DecisionLogic> Make(NetEqPlayoutMode mode) {
        auto logic = DecisionLogic::Create(kFs, kOutput, mode, &db, buffer, &dm, &filter, &timer);
        timer.Increment(DecisionLogic::kStartHoldTicks);  // past the start-up hold
        return logic;
    }

    static Packet MakePacket(uint32_t timestamp, uint8_t pt) {
        Packet p;
        p.timestamp = timestamp;
        p.payload_type = pt;
        p.payload = {1, 2, 3};
        return p;
    }

    // Future and overlap are both 5 by default, so nothing is left unplayed beyond the overlap.
    SyncBufferView Sync(size_t future = 5) const { return SyncBufferView{kTarget, future, 5}; }

    // Declared first because members are built in declaration order, and buffer and dm take its
    // address in their constructors.
    TickTimer timer;
    DecoderDatabase db;
    PacketBuffer buffer;
    DelayManager dm;
    PinnedLevelFilter filter;
};

// An empty packet_offset means no packet at all; expands is replayed through ExpandDecision before
// the decision.
struct NormalCase {
    const char* name;
    Modes prev_mode;
    std::optional<int64_t> packet_offset;  // next packet's timestamp - target
    bool cng_packet;
    bool play_dtmf;
    int filtered;
    int expands;  // consecutive expansions so far
    size_t noise;  // generated noise samples
    Operations expected;
    bool reset_decoder;
};

TEST_F(DecisionLogicTest, NormalDecisionTable) {
    // The boundary pairs (100/101 expansions, -40000/-40001 offsets, 1023/1024 and 767/768 levels)
    // fix which comparisons are strict.
    const NormalCase cases[] = {
        {"error, nothing", kModeError, std::nullopt, false, false, 900, 0, 0, kExpand, false},
        {"error, packet", kModeError, 0, false, false, 900, 0, 0, kUndefined, false},
        {"no packet", kModeNormal, std::nullopt, false, false, 900, 0, 0, kExpand, false},
        {"no packet, dtmf", kModeNormal, std::nullopt, false, true, 900, 0, 0, kDtmf, false},
        {"no packet after cng", kModeRfc3389Cng, std::nullopt, false, false, 900, 0, 0, kRfc3389CngNoPacket, false},
        {"no packet after codec cng", kModeCodecInternalCng, std::nullopt, false, true, 900, 0, 0, kCodecInternalCng,
         false},
        {"expected, in window", kModeNormal, 0, false, false, 900, 0, 0, kNormal, false},
        {"expected, far too high", kModeNormal, 0, false, false, 4096, 0, 0, kFastAccelerate, false},
        {"expected, high", kModeNormal, 0, false, false, 1024, 0, 0, kAccelerate, false},
        {"expected, just below high", kModeNormal, 0, false, false, 1023, 0, 0, kNormal, false},
        {"expected, at low", kModeNormal, 0, false, false, 768, 0, 0, kNormal, false},
        {"expected, low", kModeNormal, 0, false, false, 767, 0, 0, kPreemptiveExpand, false},
        {"expected after expand", kModeExpand, 0, false, false, 4096, 1, 0, kNormal, false},
        {"expected with dtmf", kModeNormal, 0, false, true, 4096, 0, 0, kNormal, false},
        {"100 expands", kModeExpand, 0, false, false, 900, 100, 0, kNormal, false},
        {"101 expands", kModeExpand, 0, false, false, 900, 101, 0, kNormal, true},
        {"5 s + 1 old", kModeNormal, -40001, false, false, 900, 0, 0, kUndefined, false},
        {"5 s old", kModeNormal, -40000, false, false, 900, 0, 0, kExpand, false},
        {"future", kModeNormal, 160, false, false, 900, 0, 0, kExpand, false},
        {"future, dtmf", kModeNormal, 160, false, true, 900, 0, 0, kDtmf, false},
        {"future after 1 expand", kModeExpand, 160, false, false, 900, 1, 0, kExpand, false},
        {"future after 2 expands", kModeExpand, 160, false, false, 900, 2, 0, kMerge, false},
        {"future far after expand", kModeExpand, 8000, false, false, 900, 1, 0, kMerge, false},
        {"future, level above target", kModeExpand, 160, false, false, 1025, 1, 0, kMerge, false},
        {"future, 10 expands", kModeExpand, 2000, false, false, 900, 10, 0, kMerge, false},
        {"future after cng, not due", kModeRfc3389Cng, 160, false, false, 900, 0, 0, kRfc3389CngNoPacket, false},
        {"future after cng, due", kModeRfc3389Cng, 160, false, false, 900, 0, 160, kNormal, false},
        {"future after codec cng", kModeCodecInternalCng, 160, false, false, 900, 0, 100, kCodecInternalCng, false},
        {"future after codec cng, due", kModeCodecInternalCng, 160, false, false, 900, 0, 200, kNormal, false},
        {"cng packet at target", kModeNormal, 0, true, false, 900, 0, 0, kRfc3389Cng, false},
        {"cng packet early after cng", kModeRfc3389Cng, 160, true, false, 900, 0, 0, kRfc3389CngNoPacket, false},
        {"cng packet early, first", kModeNormal, 160, true, false, 900, 0, 0, kRfc3389Cng, false},
    };
    for (const NormalCase& c : cases) {
        // A fresh instance per row keeps expansion counts and comfort-noise state out of later
        // rows; the filter is shared, so its level is pinned again each time.
        auto logic = Make(kPlayoutOn);
        logic->set_packet_length_samples(kFrame);
        for (int i = 0; i < c.expands; ++i) logic->ExpandDecision(kExpand);
        filter.pinned = c.filtered;
        std::optional<Packet> packet;
        if (c.packet_offset)
            packet = MakePacket(static_cast<uint32_t>(kTarget + *c.packet_offset), c.cng_packet ? kCngPt : kSpeechPt);
        bool reset = false;
        const Operations op =
            logic->GetDecision(Sync(), kFrame, packet ? &*packet : nullptr, c.prev_mode, c.play_dtmf, c.noise, &reset);
        EXPECT_EQ(op, c.expected) << c.name;
        EXPECT_EQ(reset, c.reset_decoder) << c.name;
    }
}

TEST_F(DecisionLogicTest, ComfortNoiseFastForwardsLongSilence) {
    auto logic = Make(kPlayoutOn);
    logic->set_packet_length_samples(kFrame);  // optimal level: 4 packets = 640 samples
    filter.pinned = 900;
    // The next SID is 2000 samples away: 1360 beyond the optimal level, more than half of it.
    Packet sid = MakePacket(kTarget + 2000, kCngPt);
    bool reset = false;
    // diff is -2000 and the excess 2000 - 640 = 1360 is over 320, so diff becomes -640; it is
    // still negative after RFC 3389 noise, so the noise goes on without the SID.
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &sid, kModeRfc3389Cng, false, 0, &reset), kRfc3389CngNoPacket);
    EXPECT_EQ(logic->noise_fast_forward(), 1360u);
    // Once the SID is due, the fast-forward is spent.
    Packet due = MakePacket(kTarget, kCngPt);
    // diff is 0, not negative, so the SID is played and the fast-forward cleared.
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &due, kModeRfc3389Cng, false, 0, &reset), kRfc3389Cng);
    EXPECT_EQ(logic->noise_fast_forward(), 0u);
}

TEST_F(DecisionLogicTest, FuturePacketAfterCngPlaysWhenBufferIsDeep) {
    auto logic = Make(kPlayoutOn);
    logic->set_packet_length_samples(kFrame);
    filter.pinned = 900;
    // 4 x optimal = 2560 samples; 17 packets of 160 = 2720 exceed it.
    for (uint32_t i = 0; i < 17; ++i) buffer.InsertPacket(MakePacket(kTarget + 1000 + 160 * i, kSpeechPt));
    Packet next = MakePacket(kTarget + 1000, kSpeechPt);
    bool reset = false;
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &next, kModeRfc3389Cng, false, 0, &reset), kNormal);
    buffer.DiscardNextPacket();  // 16 packets: 2560, not above
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &next, kModeRfc3389Cng, false, 0, &reset), kRfc3389CngNoPacket);
}

// Each row sets the mode, since off and fax differ only in how they fill a gap.
struct FaxCase {
    const char* name;
    NetEqPlayoutMode mode;
    Modes prev_mode;
    std::optional<int64_t> packet_offset;
    bool cng_packet;
    size_t noise;
    Operations expected;
};

TEST_F(DecisionLogicTest, FaxDecisionTable) {
    // The -160 row shows an old packet plays normally; the 100-ahead row with 100 samples of noise
    // shows that noise exactly reaching a packet makes it due.
    const FaxCase cases[] = {
        {"cng packet due", kPlayoutFax, kModeNormal, 0, true, 0, kRfc3389Cng},
        {"cng packet early", kPlayoutFax, kModeNormal, 160, true, 0, kRfc3389CngNoPacket},
        {"cng packet covered by noise", kPlayoutOff, kModeNormal, 160, true, 160, kRfc3389Cng},
        {"nothing, fax", kPlayoutFax, kModeNormal, std::nullopt, false, 0, kAudioRepetition},
        {"nothing, off", kPlayoutOff, kModeNormal, std::nullopt, false, 0, kAlternativePlc},
        {"nothing during cng", kPlayoutFax, kModeRfc3389Cng, std::nullopt, false, 0, kRfc3389CngNoPacket},
        {"nothing during codec cng", kPlayoutOff, kModeCodecInternalCng, std::nullopt, false, 0, kCodecInternalCng},
        {"packet due", kPlayoutFax, kModeNormal, 0, false, 0, kNormal},
        {"old packet", kPlayoutFax, kModeNormal, -160, false, 0, kNormal},
        {"packet covered by noise", kPlayoutOff, kModeRfc3389Cng, 100, false, 100, kNormal},
        {"early, fax", kPlayoutFax, kModeNormal, 160, false, 0, kAudioRepetitionIncreaseTimestamp},
        {"early, off", kPlayoutOff, kModeNormal, 160, false, 0, kAlternativePlcIncreaseTimestamp},
        {"early during cng", kPlayoutOff, kModeRfc3389Cng, 160, false, 0, kRfc3389CngNoPacket},
    };
    for (const FaxCase& c : cases) {
        auto logic = Make(c.mode);
        std::optional<Packet> packet;
        if (c.packet_offset)
            packet = MakePacket(static_cast<uint32_t>(kTarget + *c.packet_offset), c.cng_packet ? kCngPt : kSpeechPt);
        bool reset = false;
        EXPECT_EQ(logic->GetDecision(Sync(), kFrame, packet ? &*packet : nullptr, c.prev_mode, false, c.noise, &reset),
                  c.expected)
            << c.name;
    }
}

TEST_F(DecisionLogicTest, CreateByPlayoutMode) {
    // made says whether Create returns an instance; streaming says whether the delay manager was
    // put into streaming mode.
    const struct { int mode; bool made; bool streaming; } cases[] = {
        {kPlayoutOn, true, false}, {kPlayoutOff, true, false}, {kPlayoutFax, true, false},
        {kPlayoutStreaming, true, true}, {7, false, false}, {-1, false, false}};
    for (const auto& c : cases) {
        // Cleared before each row so one row's streaming result cannot carry into the next.
        dm.set_streaming_mode(false);
        auto logic = DecisionLogic::Create(kFs, kOutput, static_cast<NetEqPlayoutMode>(c.mode), &db, buffer, &dm,
                                           &filter, &timer);
        EXPECT_EQ(logic != nullptr, c.made) << c.mode;
        EXPECT_EQ(dm.streaming_mode(), c.streaming) << c.mode;
        if (logic) {
            EXPECT_EQ(logic->playout_mode(), c.mode);
        }
    }
}

// After a time-stretch another one waits 5 ticks (50 ms); a fast accelerate does not wait.
TEST_F(DecisionLogicTest, TimeStretchHoldsFiveTicks) {
    auto logic = Make(kPlayoutOn);
    logic->set_packet_length_samples(kFrame);
    filter.pinned = 1024;
    Packet packet = MakePacket(kTarget, kSpeechPt);
    bool reset = false;
    // A stretch has just ended: its 240 samples of memory go to the filter and the 5-tick hold
    // starts, so a level at the high limit still yields normal.
    logic->set_sample_memory(240);
    logic->set_prev_time_scale(true);
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeAccelerateSuccess, false, 0, &reset), kNormal);
    EXPECT_EQ(filter.last_stretched, 240);
    // Four more ticks stay inside the hold, and no stretched samples are fed to the filter.
    for (int tick = 1; tick < 5; ++tick) {
        timer.Increment();
        EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kNormal) << tick;
        EXPECT_EQ(filter.last_stretched, 0);
    }
    filter.pinned = 4096;
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kFastAccelerate);
    filter.pinned = 1024;
    // The fifth tick ends the hold, and the same level now accelerates.
    timer.Increment();
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kAccelerate);
}

TEST_F(DecisionLogicTest, StartHoldAndResets) {
    // Made without Make, so the 6-tick start-up hold is still running.
    auto logic = DecisionLogic::Create(kFs, kOutput, kPlayoutOn, &db, buffer, &dm, &filter, &timer);
    filter.pinned = 1024;
    Packet packet = MakePacket(kTarget, kSpeechPt);
    bool reset = false;
    timer.Increment(5);
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kNormal);
    timer.Increment();
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kAccelerate);
    // SoftReset restarts the 6-tick hold and clears the stretch memory.
    logic->set_packet_length_samples(kFrame);
    logic->set_sample_memory(7);
    logic->set_prev_time_scale(true);
    logic->SoftReset();
    EXPECT_EQ(logic->packet_length_samples(), 0u);
    EXPECT_EQ(logic->sample_memory(), 0);
    EXPECT_FALSE(logic->prev_time_scale());
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kNormal);
    // Reset drops the hold altogether and the comfort-noise state.
    logic->GetDecision(Sync(), kFrame, nullptr, kModeRfc3389Cng, false, 0, &reset);
    EXPECT_TRUE(logic->CngRfc3389On());
    logic->ExpandDecision(kExpand);
    logic->Reset();
    EXPECT_TRUE(logic->CngOff());
    EXPECT_EQ(logic->num_consecutive_expands(), 0);
    // With no hold left, a level at the high limit accelerates at once.
    EXPECT_EQ(logic->GetDecision(Sync(), kFrame, &packet, kModeNormal, false, 0, &reset), kAccelerate);
}

TEST_F(DecisionLogicTest, BufferLevelFilterInputs) {
    auto logic = Make(kPlayoutOn);
    logic->set_packet_length_samples(kFrame);
    for (uint32_t i = 0; i < 3; ++i) buffer.InsertPacket(MakePacket(kTarget + 160 * i, kSpeechPt));
    bool reset = false;
    // 3 packets of (unknown duration, so) 160 plus 165 - 5 unplayed: 640 samples = 4 packets.
    logic->GetDecision(Sync(165), kFrame, buffer.PeekNextPacket(), kModeNormal, false, 0, &reset);
    EXPECT_EQ(filter.last_packets, 4u);
    EXPECT_EQ(filter.level_factor(), 253);  // base target 4
    // Skipped after comfort noise.
    const int updates = filter.updates;
    logic->GetDecision(Sync(), kFrame, buffer.PeekNextPacket(), kModeCodecInternalCng, false, 0, &reset);
    EXPECT_EQ(filter.updates, updates);
    // Unknown packet length: zero packets.
    logic->set_packet_length_samples(0);
    logic->GetDecision(Sync(165), kFrame, buffer.PeekNextPacket(), kModeNormal, false, 0, &reset);
    EXPECT_EQ(filter.last_packets, 0u);
}

}  // namespace
}  // namespace webrtc_vrio

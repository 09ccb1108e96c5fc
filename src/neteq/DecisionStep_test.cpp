#include "neteq/DecisionStep.h"

#include <gtest/gtest.h>

#include "neteq/test/NetEqLogCapture.h"
#include "neteq/test/PinnedLevelFilter.h"

namespace webrtc_vrio {
namespace {

constexpr int kFs = 8000;
constexpr size_t kOutput = 80;
constexpr size_t kFrame = 160;
constexpr uint32_t kEnd = 50000;
constexpr uint8_t kPt = 96;
constexpr uint8_t kPt2 = 97;
constexpr uint8_t kCngPt = 13;

class DecisionStepTest : public ::testing::Test {
protected:
    DecisionStepTest()
        : db(CreateBuiltinAudioDecoderFactory()),
          buffer(50, &timer),
          dm(50, &timer),
          dtmf(kFs),
          step(&buffer, &db, &dm, &filter, &dtmf),
          nack(2) {
        db.RegisterPayload(kPt, SdpAudioFormat("l16", kFs, 1));
        db.RegisterPayload(kPt2, SdpAudioFormat("l16", kFs, 2));
        db.RegisterPayload(kCngPt, SdpAudioFormat("cn", kFs, 1));
        logic = DecisionLogic::Create(kFs, kOutput, kPlayoutOn, &db, buffer, &dm, &filter, &timer);
        timer.Increment(DecisionLogic::kStartHoldTicks);
        logic->set_packet_length_samples(kFrame);
        dm.SetPacketAudioLength(20);
        filter.pinned = 900;  // inside the limits 768..1024: no stretching
        t.fs_hz = kFs;
        t.output_size_samples = kOutput;
        t.decoder_frame_length = kFrame;
        t.overlap_length = 5;
        t.future_length = 5;
        t.sync_end_timestamp = kEnd;
        t.last_played_timestamp = kEnd;
    }

    void Add(uint32_t ts, uint16_t seq, uint8_t pt = kPt) {
        Packet p;
        p.timestamp = ts;
        p.sequence_number = seq;
        p.payload_type = pt;
        p.payload = {1};
        buffer.InsertPacket(std::move(p));
    }

    int Decide() { return step.GetDecision(logic.get(), &nack, &t, &r); }

    std::vector<uint16_t> Extracted() const {
        std::vector<uint16_t> seqs;
        for (const Packet& p : r.packets) seqs.push_back(p.sequence_number);
        return seqs;
    }

    TickTimer timer;
    DecoderDatabase db;
    PacketBuffer buffer;
    DelayManager dm;
    neteq_test::PinnedLevelFilter filter;
    DtmfBuffer dtmf;
    DecisionStep step;
    NackTracker nack;
    std::unique_ptr<DecisionLogic> logic;
    PlayoutTiming t;
    DecisionResult r;
};

TEST_F(DecisionStepTest, NormalExtractsOnePacketAndDropsLateOnes) {
    Add(kEnd - 320, 8);  // late: behind the playout point
    Add(kEnd, 10);
    Add(kEnd + 160, 11);
    nack.UpdateLastReceivedPacket(11, kEnd + 160);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kNormal);
    EXPECT_EQ(Extracted(), (std::vector<uint16_t>{10}));
    EXPECT_EQ(t.sync_end_timestamp, kEnd);
    EXPECT_EQ(t.last_played_timestamp, kEnd);
    EXPECT_EQ(r.extracted_samples, kFrame);
    EXPECT_EQ(buffer.NumPacketsInBuffer(), 1u);
}

// More than 5 s behind, the timeline jumped back: the packet is kept and restarts the timing.
TEST_F(DecisionStepTest, PacketFarBehindRestartsTiming) {
    Add(kEnd - 5 * kFs - 1, 1);
    ASSERT_EQ(Decide(), 0);
    EXPECT_TRUE(r.timing_restarted);
    EXPECT_EQ(r.operation, kNormal);
    EXPECT_EQ(Extracted(), (std::vector<uint16_t>{1}));
    EXPECT_EQ(t.sync_end_timestamp, kEnd - 5 * kFs - 1);
    // Exactly 5 s behind is merely late: dropped, and with nothing left the loss is concealed.
    t.sync_end_timestamp = kEnd;
    Add(kEnd - 5 * kFs, 2);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kExpand);
    EXPECT_TRUE(buffer.Empty());
    // Within a new stream, old timestamps are the stream's own: nothing is dropped.
    Add(kEnd - 320, 3);
    t.new_codec = true;
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(Extracted(), (std::vector<uint16_t>{3}));
}

TEST_F(DecisionStepTest, NewCodecRestartsTimingAtTheNextPacket) {
    Add(kEnd + 8000, 40);
    t.new_codec = true;
    // Spoil the delay manager's state to see the reset.
    for (uint16_t s = 0; s < 10; ++s) {
        dm.Update(s, s * 160u, kFs);
        timer.Increment(2);
    }
    ASSERT_NE(dm.TargetLevel(), 1024);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kNormal);
    EXPECT_TRUE(r.timing_restarted);
    EXPECT_FALSE(t.new_codec);
    EXPECT_EQ(t.last_played_timestamp, kEnd + 8000);
    EXPECT_EQ(t.sync_end_timestamp, kEnd + 8000);
    EXPECT_EQ(dm.TargetLevel(), 1024);
    EXPECT_EQ(logic->packet_length_samples(), 0u);  // soft reset
    EXPECT_EQ(Extracted(), (std::vector<uint16_t>{40}));
}

TEST_F(DecisionStepTest, RestartWithoutPacketFails) {
    neteq_test::NetEqLogCapture log;
    t.new_codec = true;
    EXPECT_EQ(Decide(), -1);
    EXPECT_TRUE(log.Has("Packet missing where it shouldn't."));
}

TEST_F(DecisionStepTest, ErrorModeWithPacketRestarts) {
    Add(kEnd + 480, 5);
    t.last_mode = kModeError;
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kNormal);
    EXPECT_TRUE(r.timing_restarted);
    EXPECT_EQ(r.lost_samples, 0u);  // the jump is a restart, not a loss
}

TEST_F(DecisionStepTest, EnoughAudioWaitingPlaysWithoutExtraction) {
    Add(kEnd, 1);
    t.future_length = 5 + kOutput;
    logic->ExpandDecision(kExpand);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kNormal);
    EXPECT_TRUE(r.packets.empty());
    EXPECT_EQ(logic->num_consecutive_expands(), 1);  // untouched
}

TEST_F(DecisionStepTest, LossExpandsThenMergesWithLostSamplesCounted) {
    Add(kEnd + 160, 2);  // packet 1 (at kEnd) lost
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kExpand);
    EXPECT_TRUE(r.packets.empty());
    EXPECT_EQ(t.last_played_timestamp, kEnd);
    t.last_mode = kModeExpand;
    t.future_length = 5;
    ASSERT_EQ(Decide(), 0);  // leap 160 > 80 x 1 expansion: one more
    EXPECT_EQ(r.operation, kExpand);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kMerge);
    EXPECT_EQ(Extracted(), (std::vector<uint16_t>{2}));
    EXPECT_EQ(r.lost_samples, 160u);
    EXPECT_EQ(t.sync_end_timestamp, kEnd + 160);
}

TEST_F(DecisionStepTest, ExtractionRules) {
    // Accelerate with under 20 ms left and 20 ms frames becomes normal with 20 ms required.
    filter.pinned = 1024;
    Add(kEnd, 1);
    Add(kEnd + 160, 2);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kNormal);
    EXPECT_EQ(r.required_samples, kFrame);
    EXPECT_EQ(Extracted(), (std::vector<uint16_t>{1}));
    filter.pinned = 900;

    // A merge that needs 40 ms takes consecutive packets until it has them.
    struct Case {
        std::vector<std::pair<uint32_t, uint16_t>> packets;  // timestamp offset, sequence number
        uint8_t second_pt;
        size_t extracted;
    };
    const Case cases[] = {
        {{{160, 1}, {320, 2}, {480, 3}}, kPt, 2},  // two 20 ms packets make 40 ms
        {{{160, 1}, {320, 3}}, kPt, 1},            // a sequence gap stops it
        {{{160, 1}, {320, 2}}, kPt2, 1},           // so does another payload type
        {{{160, 1}, {320, 2}}, kCngPt, 1},         // and comfort noise
        {{{160, 1}, {320, 1}, {480, 1}}, kPt, 2},  // frames of one packet continue
        {{{160, 1}, {400, 1}}, kPt, 1},            // unless exactly one frame apart
    };
    for (const Case& c : cases) {
        buffer.Flush();
        t.sync_end_timestamp = kEnd;
        t.last_mode = kModeExpand;
        t.merge_required_samples = 2 * kFrame;
        logic->ExpandDecision(kNormal);
        logic->ExpandDecision(kExpand);
        logic->ExpandDecision(kExpand);  // two expansions so far: the next packet is merged
        bool first = true;
        for (const auto& [offset, seq] : c.packets) {
            Add(kEnd + offset, seq, first ? kPt : c.second_pt);
            first = false;
        }
        ASSERT_EQ(Decide(), 0);
        EXPECT_EQ(r.operation, kMerge);
        EXPECT_EQ(r.required_samples, 2 * kFrame);
        EXPECT_EQ(r.packets.size(), c.extracted) << c.packets.size() << " " << int(c.second_pt);
    }
    // The first extracted packet is what the NACK tracker last decoded: older entries go.
    EXPECT_TRUE(nack.GetNackList(-1000).empty());
}

TEST_F(DecisionStepTest, AccelerateOnWaitingAudioAndSampleMemory) {
    filter.pinned = 1024;
    Add(kEnd, 1);
    t.future_length = 5 + 240;  // 30 ms waiting: stretch it, no extraction
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kAccelerate);
    EXPECT_TRUE(r.packets.empty());
    EXPECT_EQ(logic->sample_memory(), 240);
    EXPECT_TRUE(logic->prev_time_scale());
    // After the stretch, what has been played comes off the memory.
    t.last_mode = kModeAccelerateSuccess;
    t.future_length = 5 + 100;
    filter.pinned = 900;
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(logic->sample_memory(), 240 - (100 + 80));
    // Pre-emptive expansion with 10..20 ms left and 20 ms frames extracts for 20 ms.
    timer.Increment(10);
    filter.pinned = 100;
    t.last_mode = kModeNormal;
    t.future_length = 5 + 40;
    buffer.Flush();
    t.sync_end_timestamp = kEnd;
    Add(kEnd, 1);
    Add(kEnd + 160, 2);
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(r.operation, kPreemptiveExpand);
    EXPECT_EQ(r.required_samples, kFrame);  // 20 ms
    EXPECT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(logic->sample_memory(), static_cast<int>(40 + kFrame));
}

TEST_F(DecisionStepTest, OldComfortNoiseIsSkippedDuringComfortNoise) {
    Add(kEnd - 800, 1, kCngPt);  // passed already
    Add(kEnd + 800, 2, kCngPt);
    t.last_mode = kModeRfc3389Cng;
    ASSERT_EQ(Decide(), 0);
    EXPECT_EQ(buffer.NumPacketsInBuffer(), 1u);
    EXPECT_EQ(buffer.PeekNextPacket()->sequence_number, 2);
    EXPECT_EQ(r.operation, kRfc3389CngNoPacket);
}

TEST_F(DecisionStepTest, DtmfEventDueAtThePlayoutPoint) {
    DtmfEvent e;
    e.timestamp = kEnd;
    e.event_no = 3;
    e.duration = 800;
    ASSERT_EQ(dtmf.InsertEvent(e), DtmfBuffer::kOK);
    ASSERT_EQ(Decide(), 0);
    EXPECT_TRUE(r.play_dtmf);
    EXPECT_EQ(r.dtmf_event.event_no, 3);
    EXPECT_EQ(r.operation, kDtmf);
    EXPECT_EQ(t.last_played_timestamp, kEnd);
}

}  // namespace
}  // namespace webrtc_vrio

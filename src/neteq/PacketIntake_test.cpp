#include "neteq/PacketIntake.h"

#include <gtest/gtest.h>

#include "neteq/test/AudioFixtures.h"
#include "neteq/test/NetEqLogCapture.h"

namespace webrtc_vrio {
namespace {

constexpr uint8_t kOpusPt = 111;
constexpr uint8_t kG722StereoPt = 9;
constexpr uint8_t kCngPt = 13;
constexpr uint8_t kDtmfPt = 101;
constexpr uint8_t kRedPt = 127;
constexpr uint8_t kL16Pt = 96;

class PacketIntakeTest : public ::testing::Test {
protected:
    PacketIntakeTest()
        : db(CreateBuiltinAudioDecoderFactory()),
          buffer(50, &timer),
          dtmf(48000),
          scaler(db),
          intake(&db, &buffer, &dtmf, &scaler) {
        db.RegisterPayload(kOpusPt, NetEqDecoder::kDecoderOpus, "opus");
        db.RegisterPayload(kG722StereoPt, NetEqDecoder::kDecoderG722_2ch, "G722");
        db.RegisterPayload(kCngPt, NetEqDecoder::kDecoderCNGswb48kHz, "cn");
        db.RegisterPayload(kDtmfPt, NetEqDecoder::kDecoderAVT48kHz, "telephone-event");
        db.RegisterPayload(kRedPt, NetEqDecoder::kDecoderRED, "red");
        db.RegisterPayload(kL16Pt, NetEqDecoder::kDecoderPCM16Bswb48kHz, "l16");
        neteq_test::OpusEncoding e;
        e.fec = true;
        e.bitrate = 24000;
        opus = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 1, 600), e);
    }

    int Insert(uint8_t pt, uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload,
               PacketIntake::Result* r = nullptr) {
        webrtc::RTPHeader h;
        h.payloadType = pt;
        h.sequenceNumber = seq;
        h.timestamp = ts;
        return intake.Insert(h, payload.data(), payload.size(), 0, r);
    }

    TickTimer timer;
    DecoderDatabase db;
    PacketBuffer buffer;
    DtmfBuffer dtmf;
    TimestampScaler scaler;
    PacketIntake intake;
    std::vector<std::vector<uint8_t>> opus;
};

TEST_F(PacketIntakeTest, RefusalsAreLogged) {
    neteq_test::NetEqLogCapture log;
    const struct { uint8_t pt; std::vector<uint8_t> payload; const char* line; } cases[] = {
        {kOpusPt, {}, "InsertPacketInternal: payload is empty"},
        {55, {1, 2, 3}, "CheckPayloadTypes: unknown RTP payload type 55"},
        {kG722StereoPt, {1, 2, 3}, "SplitAudio no decoder for payload type 9"},
        {kL16Pt, {1, 2, 3}, "SplitAudio no decoder for payload type 96"},
        {kDtmfPt, {1, 2, 3}, "ParseEvent payload too short"},
        {kDtmfPt, {77, 10, 0, 160}, "InsertEvent invalid parameters"},
        {kRedPt, {0x80 | kOpusPt, 0, 0}, "SplitRed: malformed redundancy payload"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Insert(c.pt, 1, 960, c.payload), -1) << c.line;
        EXPECT_TRUE(log.Has(c.line)) << c.line;
    }
    EXPECT_TRUE(buffer.Empty());
}

TEST_F(PacketIntakeTest, OpusWithFecCountsOnlyPrimaryFrames) {
    // Every other packet lost: the redundancy of the next one fills the hole.
    PacketIntake::Result r;
    for (uint16_t seq = 0; seq < 20; seq += 2) {
        ASSERT_EQ(Insert(kOpusPt, seq, seq * 960u, opus[seq], &r), 0);
        EXPECT_EQ(r.primary_frames_added, 1u) << seq;
    }
    size_t primaries = 0, redundant = 0;
    while (auto p = buffer.GetNextPacket()) {
        if (p->priority.is_primary()) {
            ++primaries;
            EXPECT_EQ(p->timestamp % 1920, 0u);
        } else {
            ++redundant;
            EXPECT_EQ(p->timestamp % 1920, 960u);  // in the holes
        }
    }
    EXPECT_EQ(primaries, 10u);
    EXPECT_GT(redundant, 3u);
    // A duplicate adds nothing that counts.
    ASSERT_EQ(Insert(kOpusPt, 18, 18 * 960u, opus[18], &r), 0);
    ASSERT_EQ(Insert(kOpusPt, 18, 18 * 960u, opus[18], &r), 0);
    EXPECT_EQ(r.primary_frames_added, 0u);
}

TEST_F(PacketIntakeTest, RedBlocksEnterAsRedundantFrames) {
    // A redundant copy of frame 0 (offset 960) and the primary frame 1.
    const auto& red_block = opus[0];
    const auto& primary = opus[1];
    std::vector<uint8_t> payload = {static_cast<uint8_t>(0x80 | kOpusPt), static_cast<uint8_t>(960 >> 6),
                                    static_cast<uint8_t>(((960 & 0x3F) << 2) | (red_block.size() >> 8)),
                                    static_cast<uint8_t>(red_block.size() & 0xFF), kOpusPt};
    payload.insert(payload.end(), red_block.begin(), red_block.end());
    payload.insert(payload.end(), primary.begin(), primary.end());
    PacketIntake::Result r;
    ASSERT_EQ(Insert(kRedPt, 7, 1920, payload, &r), 0);
    EXPECT_EQ(r.primary_frames_added, 1u);
    auto first = buffer.GetNextPacket();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->timestamp, 960u);
    EXPECT_EQ(first->priority.red_level, 1);
    EXPECT_EQ(first->payload_type, kOpusPt);
    auto last = buffer.GetNextPacket();
    while (auto more = buffer.GetNextPacket()) last = std::move(more);
    EXPECT_EQ(last->timestamp, 1920u);
    EXPECT_TRUE(last->priority.is_primary());
}

TEST_F(PacketIntakeTest, DtmfAndComfortNoise) {
    PacketIntake::Result r;
    ASSERT_EQ(Insert(kDtmfPt, 1, 4800, {5, 10, 0x03, 0x20}, &r), 0);
    EXPECT_TRUE(r.dtmf);
    EXPECT_EQ(r.primary_frames_added, 0u);
    EXPECT_TRUE(buffer.Empty());
    DtmfEvent event;
    ASSERT_TRUE(dtmf.GetEvent(4800, &event));
    EXPECT_EQ(event.event_no, 5);
    EXPECT_EQ(event.duration, 800);
    ASSERT_EQ(Insert(kCngPt, 2, 9600, {40}, &r), 0);
    EXPECT_TRUE(r.comfort_noise);
    EXPECT_EQ(r.primary_frames_added, 1u);
    ASSERT_EQ(buffer.NumPacketsInBuffer(), 1u);
    EXPECT_EQ(buffer.PeekNextPacket()->frame, nullptr);
    EXPECT_EQ(buffer.PeekNextPacket()->payload, std::vector<uint8_t>{40});
}

}  // namespace
}  // namespace webrtc_vrio

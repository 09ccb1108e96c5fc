#include "neteq/PacketBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "neteq/DecoderDatabase.h"
#include "neteq/test/NetEqLogCapture.h"

namespace webrtc_vrio {
namespace {

Packet MakePacket(uint32_t ts, uint16_t seq, uint8_t pt = 96, Packet::Priority priority = {}) {
    Packet p;
    p.timestamp = ts;
    p.sequence_number = seq;
    p.payload_type = pt;
    p.priority = priority;
    p.payload = {static_cast<uint8_t>(seq), static_cast<uint8_t>(priority.red_level)};
    return p;
}

std::vector<uint32_t> Timestamps(PacketBuffer& buffer) {
    std::vector<uint32_t> out;
    while (auto p = buffer.GetNextPacket()) out.push_back(p->timestamp);
    return out;
}

// A frame of fixed duration (0 = unknown).
class FixedFrame : public AudioDecoder::EncodedAudioFrame {
public:
    explicit FixedFrame(size_t duration) : mDuration(duration) {}
    size_t Duration() const override { return mDuration; }
    std::optional<AudioDecoder::DecodeResult> Decode(int16_t*, size_t) const override { return std::nullopt; }

private:
    size_t mDuration;
};

TEST(PacketBufferTest, KeepsTimestampOrderAcrossWrap) {
    TickTimer timer;
    PacketBuffer buffer(10, &timer);
    const uint32_t order[] = {0xFFFFFF00u, 160, 0xFFFFFFA0u, 0, 320};
    uint16_t seq = 0;
    for (uint32_t ts : order) EXPECT_EQ(buffer.InsertPacket(MakePacket(ts, seq++)), PacketBuffer::kOK);
    EXPECT_EQ(Timestamps(buffer), (std::vector<uint32_t>{0xFFFFFF00u, 0xFFFFFFA0u, 0, 160, 320}));
}

TEST(PacketBufferTest, SameTimestampKeepsBetterPriorityAndFirstOfEquals) {
    TickTimer timer;
    PacketBuffer buffer(10, &timer);
    // Redundant copy first, then the primary: the primary replaces it.
    buffer.InsertPacket(MakePacket(160, 1, 96, Packet::Priority(0, 1)));
    buffer.InsertPacket(MakePacket(160, 2, 96, Packet::Priority(0, 0)));
    // Primary held, a redundant copy arrives: dropped.
    buffer.InsertPacket(MakePacket(320, 3, 96, Packet::Priority(0, 0)));
    buffer.InsertPacket(MakePacket(320, 4, 96, Packet::Priority(1, 0)));
    // Two equals: the first stays.
    buffer.InsertPacket(MakePacket(480, 5));
    buffer.InsertPacket(MakePacket(480, 6));
    ASSERT_EQ(buffer.NumPacketsInBuffer(), 3u);
    EXPECT_EQ(buffer.GetNextPacket()->sequence_number, 2);
    EXPECT_EQ(buffer.GetNextPacket()->sequence_number, 3);
    EXPECT_EQ(buffer.GetNextPacket()->sequence_number, 5);
}

TEST(PacketBufferTest, FullBufferFlushesAndKeepsNewest) {
    neteq_test::NetEqLogCapture log;
    TickTimer timer;
    PacketBuffer buffer(500, &timer);
    for (uint16_t i = 0; i < 500; ++i) ASSERT_EQ(buffer.InsertPacket(MakePacket(i * 160u, i)), PacketBuffer::kOK);
    EXPECT_EQ(buffer.InsertPacket(MakePacket(500 * 160u, 500)), PacketBuffer::kFlushed);
    EXPECT_TRUE(log.Has("Packet buffer flushed"));
    ASSERT_EQ(buffer.NumPacketsInBuffer(), 1u);
    EXPECT_EQ(buffer.PeekNextPacket()->sequence_number, 500);
    EXPECT_EQ(buffer.InsertPacket(Packet()), PacketBuffer::kInvalidPacket);
}

TEST(PacketBufferTest, SamplesCountPrimaryFramesWithLastKnownDuration) {
    TickTimer timer;
    PacketBuffer buffer(10, &timer);
    EXPECT_EQ(buffer.NumSamplesInBuffer(480), 0u);
    auto with_frame = [](uint32_t ts, uint16_t seq, size_t duration, Packet::Priority pr = {}) {
        Packet p = MakePacket(ts, seq, 96, pr);
        p.frame = std::make_unique<FixedFrame>(duration);
        return p;
    };
    buffer.InsertPacket(MakePacket(0, 0));                               // no frame: 480
    buffer.InsertPacket(with_frame(480, 1, 960));                        // 960
    buffer.InsertPacket(with_frame(1440, 2, 0));                         // unknown: last seen 960
    buffer.InsertPacket(with_frame(1000, 3, 960, Packet::Priority(1, 0)));  // redundant: not counted
    EXPECT_EQ(buffer.NumSamplesInBuffer(480), 480u + 960u + 960u);
}

TEST(PacketBufferTest, DiscardRules) {
    TickTimer timer;
    PacketBuffer buffer(20, &timer);
    for (uint16_t i = 0; i < 10; ++i) buffer.InsertPacket(MakePacket(100000 + i * 1000u, i, i < 5 ? 96 : 97));
    buffer.DiscardOldPackets(103500, 2000);  // late by at most 2000: 102000 and 103000 go
    EXPECT_EQ(buffer.NumPacketsInBuffer(), 8u);
    EXPECT_EQ(buffer.PeekNextPacket()->timestamp, 100000u);  // farther behind: kept
    buffer.DiscardAllOldPackets(101000);
    EXPECT_EQ(buffer.PeekNextPacket()->timestamp, 101000u);
    buffer.DiscardPacketsWithPayloadType(97);
    EXPECT_EQ(Timestamps(buffer), (std::vector<uint32_t>{101000, 104000}));
    EXPECT_EQ(buffer.DiscardNextPacket(), PacketBuffer::kBufferEmpty);
    uint32_t ts = 0;
    EXPECT_EQ(buffer.NextTimestamp(&ts), PacketBuffer::kBufferEmpty);
    buffer.InsertPacket(MakePacket(5000, 1));
    buffer.InsertPacket(MakePacket(7000, 2));
    EXPECT_EQ(buffer.NextHigherTimestamp(5001, &ts), PacketBuffer::kOK);
    EXPECT_EQ(ts, 7000u);
    EXPECT_EQ(buffer.NextHigherTimestamp(7001, &ts), PacketBuffer::kNotFound);
}

// The flush rules of a parsed list, against a table of payload types.
TEST(PacketBufferTest, ListInsertionFlushesOnTypeChanges) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(96, SdpAudioFormat("l16", 16000, 1));
    db.RegisterPayload(97, SdpAudioFormat("l16", 16000, 2));
    db.RegisterPayload(98, SdpAudioFormat("l16", 8000, 1));
    db.RegisterPayload(13, SdpAudioFormat("cn", 16000, 1));
    db.RegisterPayload(14, SdpAudioFormat("cn", 32000, 1));
    struct Step {
        uint8_t pt;
        int expected;
        size_t size_after;
    };
    const Step steps[] = {
        {96, PacketBuffer::kOK, 1},      {96, PacketBuffer::kOK, 2},
        {13, PacketBuffer::kOK, 3},      // comfort noise of the speech rate joins
        {97, PacketBuffer::kFlushed, 1}, // speech type changed
        {14, PacketBuffer::kFlushed, 1}, // comfort-noise type changed
        {96, PacketBuffer::kFlushed, 1}, // speech type back, and noise of another rate forgotten
        {13, PacketBuffer::kOK, 2},
        {98, PacketBuffer::kFlushed, 1}, // new speech type at another rate than the noise
    };
    TickTimer timer;
    PacketBuffer buffer(10, &timer);
    std::optional<uint8_t> speech, cng;
    uint16_t seq = 0;
    for (const Step& s : steps) {
        PacketList list;
        list.push_back(MakePacket(seq * 320u, seq, s.pt));
        ++seq;
        EXPECT_EQ(buffer.InsertPacketList(&list, db, &speech, &cng), s.expected) << int(s.pt);
        EXPECT_EQ(buffer.NumPacketsInBuffer(), s.size_after) << int(s.pt);
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(*speech, 98);
    EXPECT_FALSE(cng.has_value());
}

}  // namespace
}  // namespace webrtc_vrio

#include "neteq/TimestampScaler.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

TEST(TimestampScalerTest, EqualRatesPassThrough) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(111, SdpAudioFormat("opus", 48000, 2));
    db.RegisterPayload(9, SdpAudioFormat("g722", 16000, 1));
    TimestampScaler scaler(db);
    for (uint32_t ts : {0u, 960u, 0xFFFFFFF0u, 5u}) {
        EXPECT_EQ(scaler.ToInternal(ts, 111), ts);
        EXPECT_EQ(scaler.ToExternal(ts), ts);
    }
    EXPECT_EQ(scaler.ToInternal(1234, 9), 1234u);
}

// A format whose decoder runs at twice its RTP clock (G.722's classic 8000 clock).
TEST(TimestampScalerTest, ScalesFromFirstPacket) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(9, SdpAudioFormat("opus", 16000, 1));
    db.RegisterPayload(13, SdpAudioFormat("cn", 8000, 1));
    TimestampScaler scaler(db);
    // Opus 16000/1 has a 16000 Hz decoder and clock: no scaling; use an external of another rate.
    class HalfClock : public AudioDecoder {
    public:
        void Reset() override {}
        int SampleRateHz() const override { return 16000; }
        size_t Channels() const override { return 1; }

    protected:
        int DecodeInternal(const uint8_t*, size_t, int, int16_t*, size_t, SpeechType*) override { return -1; }
    } half;
    ASSERT_EQ(db.InsertExternal(10, NetEqDecoder::kDecoderPCMu, "x", &half), DecoderDatabase::kOK);  // 8000 clock
    EXPECT_EQ(scaler.ToInternal(0xFFFFFF00u, 10), 0xFFFFFF00u);          // the reference
    EXPECT_EQ(scaler.ToInternal(0xFFFFFF00u + 160, 10), 0xFFFFFF00u + 320);  // across the wrap
    EXPECT_EQ(scaler.ToInternal(0xFFFFFF00u + 80, 10), 0xFFFFFF00u + 160);   // reordered
    EXPECT_EQ(scaler.ToExternal(0xFFFFFF00u + 320), 0xFFFFFF00u + 160);
    EXPECT_EQ(scaler.ToInternal(777, 13), 777u);  // comfort noise keeps its clock
    scaler.Reset();
    EXPECT_EQ(scaler.ToInternal(5000, 10), 5000u);
}

// A 44.1 kHz decoder is played at 48 kHz: internal timestamps are exactly floor(external distance
// × 160 / 147) from the first packet, for 27 hours of 1024-sample packets (past the 32-bit wrap of
// both clocks and several moves of the anchor), and map back; the spans of consecutive packets add
// up to the distance between them, so the engine's timeline never drifts from the packets'.
TEST(TimestampScalerTest, ResampledDecoderGetsAnExactTimelineAtTheEngineRate) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(100, SdpAudioFormat("aac", 44100, 1, {{"profile", "1"}}));
    db.RegisterPayload(101, SdpAudioFormat("aac", 22050, 2, {{"profile", "1"}}));
    TimestampScaler scaler(db);
    const uint32_t e0 = 0xFFFF0000u;
    EXPECT_EQ(scaler.ToInternal(e0, 100), e0);
    const uint64_t packets = uint64_t{27} * 3600 * 44100 / 1024;
    uint32_t last = e0;
    for (uint64_t k = 1; k <= packets; k += 997) {
        const uint64_t d = k * 1024;
        const uint32_t e = e0 + static_cast<uint32_t>(d);
        const uint32_t i = scaler.ToInternal(e, 100);
        ASSERT_EQ(i, e0 + static_cast<uint32_t>(d * 160 / 147)) << k;
        ASSERT_EQ(scaler.ToExternal(i), e) << k;
        ASSERT_EQ(scaler.InternalSpan(e, 1024), static_cast<size_t>((d + 1024) * 160 / 147 - d * 160 / 147)) << k;
        last = e;
    }
    // A packet out of order behind the newest still maps onto the same line.
    const uint64_t back = (packets - packets % 997 - 5000) * 1024 + 1;
    EXPECT_EQ(scaler.ToInternal(e0 + static_cast<uint32_t>(back), 100), e0 + static_cast<uint32_t>(back * 160 / 147));
    // 10 ms of engine samples (480) is 441 RTP ticks; between engine samples, the next tick.
    const uint32_t i = scaler.ToInternal(last, 100);
    EXPECT_EQ(scaler.ToExternal(i + 480), last + 441);
    EXPECT_EQ(scaler.ToExternal(i + 1), last + 1);
    // Another rate starts a new line: 22.05 kHz at 32 kHz.
    EXPECT_EQ(scaler.ToInternal(5000, 101), 5000u);
    EXPECT_EQ(scaler.ToInternal(5000 + 2205, 101), 5000u + 3200);
    EXPECT_EQ(scaler.InternalSpan(5000 + 2205, 1024), size_t{(2205 + 1024) * 32000 / 22050 - 3200});
    EXPECT_EQ(scaler.ToExternal(5000 + 3200 + 320), 5000u + 2205 + 221) << "the earliest tick at or after";
}

}  // namespace
}  // namespace webrtc_vrio

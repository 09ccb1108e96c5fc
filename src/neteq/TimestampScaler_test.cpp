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

}  // namespace
}  // namespace webrtc_vrio

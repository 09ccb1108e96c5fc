/*
 * Tests the Opus decoder and the built-in factory against libopus and fixed tables. Parsed frames
 * must decode exactly as direct libopus does, and TOC bytes must give the expected durations.
 * Creation must reject unsupported rates and channel counts, and in-band FEC must yield an earlier
 * redundant frame equal to libopus's FEC decode and unlike concealment. DTX packets must decode as
 * comfort noise, concealment and error paths must return the listed counts, and the factory must
 * accept and reject formats as tabled. Encoded input comes from the fixture's OpusEncode over
 * TwoTones signals.
 */
#include "neteq/AudioDecoderOpusImpl.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include "neteq/AudioDecoderFactory.h"
#include "neteq/test/AudioFixtures.h"

namespace webrtc_vrio {
namespace {

using neteq_test::OpusEncode;
using neteq_test::OpusEncoding;
using neteq_test::TwoTones;

// One 120 ms frame for two channels, the largest output a single decode can give here.
constexpr size_t kCapacity = 5760 * 2;

// Our decoder through its parsed frames, against libopus called directly, on the same packets.
void ExpectSameAsLibopus(int rate, int channels, int frame_ms, const SdpAudioFormat& format) {
    OpusEncoding e;
    e.rate = rate;
    e.channels = channels;
    e.frame_ms = frame_ms;
    const auto packets = OpusEncode(TwoTones(rate, channels, 600), e);
    ASSERT_FALSE(packets.empty());

    // The decoder comes through the factory, so the format's parameters, not the encoding, set its
    // channel count.
    auto decoder = CreateBuiltinAudioDecoderFactory()->MakeAudioDecoder(format);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->SampleRateHz(), rate);
    ASSERT_EQ(decoder->Channels(), static_cast<size_t>(channels));
    int error = 0;
    OpusDecoder* direct = opus_decoder_create(rate, channels, &error);
    ASSERT_EQ(error, OPUS_OK);

    uint32_t ts = 1000;
    const size_t frame = static_cast<size_t>(rate * frame_ms / 1000);
    for (const auto& p : packets) {
        // Each packet must parse into one primary frame, so these encodings have to leave the FEC
        // flag clear.
        auto frames = decoder->ParsePayload(std::vector<uint8_t>(p), ts);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].timestamp, ts);
        EXPECT_EQ(frames[0].priority, 0);
        // The duration is per channel: 20 ms is 320 samples at 16000 Hz and 960 at 48000 Hz.
        EXPECT_EQ(frames[0].frame->Duration(), frame);
        std::vector<int16_t> ours(kCapacity), theirs(kCapacity);
        const auto result = frames[0].frame->Decode(ours.data(), ours.size());
        ASSERT_TRUE(result.has_value());
        // Direct libopus gets 5760 per channel, the same cap our decoder applies, and returns
        // per-channel samples, hence n times channels.
        const int n = opus_decode(direct, p.data(), static_cast<opus_int32>(p.size()), theirs.data(), 5760, 0);
        ASSERT_EQ(result->num_decoded_samples, static_cast<size_t>(n * channels));
        EXPECT_EQ(result->speech_type, AudioDecoder::kSpeech);
        ours.resize(result->num_decoded_samples);
        theirs.resize(result->num_decoded_samples);
        ASSERT_EQ(ours, theirs);
        // The timestamp advances by one frame per packet, in step with the duration check.
        ts += static_cast<uint32_t>(frame);
    }
    opus_decoder_destroy(direct);
}

TEST(AudioDecoderOpusTest, SameOutputAsLibopus) {
    ExpectSameAsLibopus(48000, 1, 20, SdpAudioFormat("opus", 48000, 1));
    ExpectSameAsLibopus(48000, 2, 20, SdpAudioFormat("opus", 48000, 2, {{"stereo", "1"}}));
    ExpectSameAsLibopus(16000, 1, 20, SdpAudioFormat("opus", 16000, 1));
    ExpectSameAsLibopus(48000, 1, 60, SdpAudioFormat("opus", 48000, 1));
    ExpectSameAsLibopus(48000, 1, 10, SdpAudioFormat("opus", 48000, 1));
}

TEST(AudioDecoderOpusTest, DurationsFromTheToc) {
    auto d48 = AudioDecoderOpusImpl::Create(1, 48000);
    auto d16 = AudioDecoderOpusImpl::Create(1, 16000);
    // TOC bytes: config 1 (SILK NB 20 ms), code 0; config 3 (SILK 60 ms); config 16 (CELT 2.5 ms);
    // config 19 (CELT 20 ms) with code 1 (two frames).
    const struct { uint8_t toc; int at48; int at16; } cases[] = {
        {1 << 3, 960, 320}, {3 << 3, 2880, 960}, {16 << 3, 120, -1}, {(19 << 3) | 1, 1920, 640}};
    // In the 16000 Hz column, config 1 gives 320, config 3 gives 960 and config 19 with two frames
    // gives 640. A 2.5 ms CELT frame gives 40, below the 120-sample floor, hence -1.
    for (const auto& c : cases) {
        const uint8_t payload[] = {c.toc, 0, 0, 0};
        EXPECT_EQ(d48->PacketDuration(payload, sizeof(payload)), c.at48) << int(c.toc);
        EXPECT_EQ(d16->PacketDuration(payload, sizeof(payload)), c.at16) << int(c.toc);
    }
    // Code 3 with 48 frames of 20 ms = 960 ms: beyond 120 ms, unknown.
    const uint8_t many[] = {(19 << 3) | 3, 48};
    // 48 frames of 960 samples make 46080, above the 5760 limit.
    EXPECT_EQ(d48->PacketDuration(many, sizeof(many)), -1);
    // A null payload fails before reaching libopus.
    EXPECT_EQ(d48->PacketDuration(nullptr, 0), -1);
}

TEST(AudioDecoderOpusTest, CreationLimits) {
    EXPECT_NE(AudioDecoderOpusImpl::Create(2, 48000), nullptr);
    EXPECT_NE(AudioDecoderOpusImpl::Create(1, 16000), nullptr);
    // Rates other than 48000 and 16000 fail, and the channel count must be 1 or 2.
    EXPECT_EQ(AudioDecoderOpusImpl::Create(1, 44100), nullptr);
    EXPECT_EQ(AudioDecoderOpusImpl::Create(1, 8000), nullptr);
    EXPECT_EQ(AudioDecoderOpusImpl::Create(3, 48000), nullptr);
    EXPECT_EQ(AudioDecoderOpusImpl::Create(0, 48000), nullptr);
}

// In-band FEC: the redundant frame comes first, one frame earlier, and decodes exactly as libopus
// decodes the redundancy; it is real redundancy, not concealment.
TEST(AudioDecoderOpusTest, InBandFecGivesEarlierRedundantFrame) {
    for (int rate : {48000, 16000}) {
        OpusEncoding e;
        e.rate = rate;
        e.fec = true;
        // FEC is on at a fixed bitrate. The plain encoding below differs only in the FEC setting,
        // so all of its packets must report no flag.
        e.bitrate = 24000;
        const auto packets = OpusEncode(TwoTones(rate, 1, 1000), e);
        OpusEncoding plain = e;
        plain.fec = false;
        const auto no_fec = OpusEncode(TwoTones(rate, 1, 1000), plain);
        auto decoder = AudioDecoderOpusImpl::Create(1, rate);
        size_t with_flag = 0;
        for (const auto& p : packets) with_flag += decoder->PacketHasFec(p.data(), p.size()) ? 1 : 0;
        // The encoder leaves out redundancy where the previous frame was not worth it.
        EXPECT_GT(with_flag, packets.size() / 3) << rate;
        for (const auto& p : no_fec) EXPECT_FALSE(decoder->PacketHasFec(p.data(), p.size()));

        const size_t frame = static_cast<size_t>(rate / 50);
        // Packet 20 is expected to carry the flag, which the next assertion checks.
        const auto& p = packets[20];
        ASSERT_TRUE(decoder->PacketHasFec(p.data(), p.size()));
        auto frames = decoder->ParsePayload(std::vector<uint8_t>(p), 50000);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].priority, 1);
        // The redundant frame lands one 20 ms frame before 50000: at 49040 for 48000 Hz and at
        // 49680 for 16000 Hz.
        EXPECT_EQ(frames[0].timestamp, 50000u - frame);
        EXPECT_EQ(frames[0].frame->Duration(), frame);
        EXPECT_EQ(frames[1].priority, 0);
        EXPECT_EQ(frames[1].timestamp, 50000u);

        // Both decoders see packets 0..18, lose 19, and recover it from 20's redundancy.
        int error = 0;
        OpusDecoder* direct = opus_decoder_create(rate, 1, &error);
        OpusDecoder* concealer = opus_decoder_create(rate, 1, &error);
        std::vector<int16_t> scratch(kCapacity);
        // Our decoder, the direct reference and the concealing reference all decode packets 0 to
        // 18, so their states agree before the loss of 19.
        for (size_t i = 0; i < 19; ++i) {
            auto f = decoder->ParsePayload(std::vector<uint8_t>(packets[i]), 0);
            ASSERT_TRUE(f.back().frame->Decode(scratch.data(), scratch.size()));
            ASSERT_GT(opus_decode(direct, packets[i].data(), static_cast<opus_int32>(packets[i].size()), scratch.data(), 5760, 0), 0);
            ASSERT_GT(opus_decode(concealer, packets[i].data(), static_cast<opus_int32>(packets[i].size()), scratch.data(), 5760, 0), 0);
        }
        std::vector<int16_t> ours(kCapacity), theirs(kCapacity), plc(kCapacity);
        // Our redundant frame decodes the FEC of packet 20 right after packet 18, as libopus does
        // on the next call.
        const auto r = frames[0].frame->Decode(ours.data(), ours.size());
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->num_decoded_samples, frame);
        const int n = opus_decode(direct, p.data(), static_cast<opus_int32>(p.size()), theirs.data(),
                                  static_cast<int>(frame), 1);
        ASSERT_EQ(n, static_cast<int>(frame));
        // The concealer fills the lost frame without any data; equal output from it would mean the
        // FEC decode was only concealment.
        ASSERT_EQ(opus_decode(concealer, nullptr, 0, plc.data(), static_cast<int>(frame), 0), static_cast<int>(frame));
        ours.resize(frame);
        theirs.resize(frame);
        plc.resize(frame);
        EXPECT_EQ(ours, theirs);
        EXPECT_NE(ours, plc);
        opus_decoder_destroy(direct);
        opus_decoder_destroy(concealer);
    }
}

TEST(AudioDecoderOpusTest, DtxFramesAreComfortNoise) {
    OpusEncoding e;
    e.dtx = true;
    std::vector<int16_t> pcm = TwoTones(48000, 1, 400);
    pcm.resize(pcm.size() + 48000 * 2, 0);  // then two seconds of silence
    // The tones come first, then two seconds of zeros, during which DTX is expected to send
    // payloads of at most 2 bytes.
    const auto packets = OpusEncode(pcm, e);
    auto decoder = AudioDecoderOpusImpl::Create(1, 48000);
    size_t dtx = 0;
    std::vector<int16_t> out(kCapacity);
    for (const auto& p : packets) {
        auto frames = decoder->ParsePayload(std::vector<uint8_t>(p), 0);
        const auto r = frames.back().frame->Decode(out.data(), out.size());
        ASSERT_TRUE(r.has_value());
        // Both the frame's DTX flag and the decode's comfort-noise type follow the payload length
        // alone.
        EXPECT_EQ(frames.back().frame->IsDtxPacket(), p.size() <= 2);
        EXPECT_EQ(r->speech_type == AudioDecoder::kComfortNoise, p.size() <= 2);
        dtx += p.size() <= 2 ? 1 : 0;
    }
    // More than ten DTX packets show the silence really switched the encoder into DTX.
    EXPECT_GT(dtx, 10u);
}

TEST(AudioDecoderOpusTest, ConcealmentAndErrors) {
    auto decoder = AudioDecoderOpusImpl::Create(2, 48000);
    OpusEncoding e;
    e.channels = 2;
    e.frame_ms = 40;
    const auto packets = OpusEncode(TwoTones(48000, 2, 200), e);
    std::vector<int16_t> out(kCapacity);
    AudioDecoder::SpeechType type;
    // 40 ms stereo at 48000 Hz gives 1920 samples per channel, 3840 in all; the byte budget passed
    // is twice the sample count.
    ASSERT_EQ(decoder->Decode(packets[0].data(), packets[0].size(), 48000, out.size() * 2, out.data(), &type), 3840);
    EXPECT_TRUE(decoder->HasDecodePlc());
    // Concealment repeats the last frame's 1920 per-channel samples, 3840 for both channels.
    EXPECT_EQ(decoder->DecodePlc(1, out.data(), out.size()), 3840u);  // the last frame's length
    // A capacity of 100 gives 50 per channel, less than 1920, so nothing is concealed.
    EXPECT_EQ(decoder->DecodePlc(1, out.data(), 100), 0u);           // no room for a whole frame
    // A buffer too small for the frame, a wrong rate and garbage all fail.
    EXPECT_EQ(decoder->Decode(packets[1].data(), packets[1].size(), 48000, 1000, out.data(), &type), -1);
    // The 1000-byte budget before this line is 500 samples, 250 per channel, too few for a
    // 1920-sample frame, so libopus fails and its error code is kept.
    EXPECT_LT(decoder->ErrorCode(), 0);
    // A wrong rate fails before libopus is called, leaving the stored error as it was.
    EXPECT_EQ(decoder->Decode(packets[1].data(), packets[1].size(), 16000, out.size() * 2, out.data(), &type), -1);
    // Bytes that are not a valid packet are expected to fail as well.
    const uint8_t garbage[] = {0xFF, 0xFF};
    EXPECT_EQ(decoder->Decode(garbage, sizeof(garbage), 48000, out.size() * 2, out.data(), &type), -1);
}

TEST(AudioDecoderFactoryTest, FormatTable) {
    auto factory = CreateBuiltinAudioDecoderFactory();
    // The rate and channels columns are what the decoder reports, not what the format says: opus
    // 48000/2 without a stereo parameter makes a mono decoder.
    const struct { SdpAudioFormat format; bool made; int rate; size_t channels; } cases[] = {
        {SdpAudioFormat("opus", 48000, 2), true, 48000, 1},
        {SdpAudioFormat("OPUS", 48000, 2, {{"stereo", "1"}}), true, 48000, 2},
        {SdpAudioFormat("opus", 48000, 1, {{"stereo", "0"}}), true, 48000, 1},
        {SdpAudioFormat("opus", 48000, 1, {{"stereo", "yes"}}), false, 0, 0},
        {SdpAudioFormat("opus", 16000, 1), true, 16000, 1},
        {SdpAudioFormat("opus", 16000, 2), false, 0, 0},
        {SdpAudioFormat("opus", 8000, 1), false, 0, 0},
        {SdpAudioFormat("g722", 16000, 1), true, 16000, 1},
        {SdpAudioFormat("G722", 16000, 2), false, 0, 0},
        {SdpAudioFormat("G722", 8000, 1), false, 0, 0},
        {SdpAudioFormat("aac", 44100, 2), true, 44100, 2},
        {SdpAudioFormat("aac", 48000, 1, {{"profile", "2"}}), true, 48000, 1},
        {SdpAudioFormat("aac", 48000, 3), false, 0, 0},
        {SdpAudioFormat("aac", 48000, 0), false, 0, 0},
        {SdpAudioFormat("aac", 7999, 1), false, 0, 0},
        {SdpAudioFormat("aac", 500, 1), false, 0, 0},
        {SdpAudioFormat("aac", 0, 1), false, 0, 0},
        {SdpAudioFormat("aac", 48000, 1, {{"profile", "x"}}), false, 0, 0},
        {SdpAudioFormat("pcmu", 8000, 1), false, 0, 0},
        {SdpAudioFormat("cn", 8000, 1), false, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = factory->MakeAudioDecoder(c.format);
        ASSERT_EQ(d != nullptr, c.made) << c.format.name << " " << c.format.clockrate_hz << "/" << c.format.num_channels;
        // IsSupportedDecoder has to agree with MakeAudioDecoder on every row.
        EXPECT_EQ(factory->IsSupportedDecoder(c.format), c.made);
        if (d) {
            EXPECT_EQ(d->SampleRateHz(), c.rate);
            EXPECT_EQ(d->Channels(), c.channels);
        }
    }
    const auto specs = factory->GetSupportedDecoders();
    // The advertised list holds only Opus and G.722; AAC is made on request but not advertised.
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].format, SdpAudioFormat("opus", 16000, 1, {{"minptime", "10"}, {"useinbandfec", "1"}}));
    EXPECT_EQ(specs[0].info.default_bitrate_bps, 15600);
    EXPECT_TRUE(specs[0].info.supports_network_adaption);
    EXPECT_EQ(specs[1].format.name, "G722");
    EXPECT_EQ(specs[1].info.sample_rate_hz, 16000);
}

}  // namespace
}  // namespace webrtc_vrio

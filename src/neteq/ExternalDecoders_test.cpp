// The AAC and G.722 decoders that call the player's functions: against independent decoders
// standing in for the player, and against misbehaving players.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <neaacdec.h>
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
}

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "neteq/AudioDecoderAacImpl.h"
#include "neteq/AudioDecoderFactory.h"
#include "neteq/AudioDecoderG722Impl.h"
#include "neteq/DecoderOutputResampler.h"
#include "neteq/NetEqImpl.h"
#include "neteq/PlayoutRate.h"
#include "neteq/test/AudioFixtures.h"
#include "neteq/test/HostDecoders.h"
#include "neteq/test/NetEqLogCapture.h"

namespace webrtc_vrio {
namespace {

using neteq_test::AacEncode;
using neteq_test::AacStream;
using neteq_test::TwoTones;

constexpr size_t kCapacity = 5760 * 2;

// Installs a table for one test and removes it afterwards.
struct AacTable {
    AacTable(ExternalDecoderCreateFunc c, ExternalDecoderDecodeFunc d, ExternalDecoderDestroyFunc x) {
        SetAacDecoderFuncs(c, d, x);
    }
    ~AacTable() { SetAacDecoderFuncs(nullptr, nullptr, nullptr); }
};
struct G722Table {
    G722Table(ExternalDecoderCreateFunc c, ExternalDecoderDecodeFunc d, ExternalDecoderDestroyFunc x) {
        SetG722DecoderFuncs(c, d, x);
    }
    ~G722Table() { SetG722DecoderFuncs(nullptr, nullptr, nullptr); }
};

// Signal-to-noise ratio of `b` against `a` (dB) at the lag (whole frames of `step`) that fits best.
double BestSnrDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int step, int max_steps) {
    double best = -1000;
    for (int k = -max_steps; k <= max_steps; ++k) {
        const long lag = static_cast<long>(k) * step;
        double signal = 0, noise = 0;
        for (long i = 4096; i + 4096 < static_cast<long>(a.size()); ++i) {
            const long j = i + lag;
            if (j < 0 || j >= static_cast<long>(b.size())) continue;
            signal += double(a[static_cast<size_t>(i)]) * a[static_cast<size_t>(i)];
            const double d = double(a[static_cast<size_t>(i)]) - b[static_cast<size_t>(j)];
            noise += d * d;
        }
        if (signal > 0) best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-9)));
    }
    return best;
}

std::vector<std::vector<uint8_t>> G722Encode(const std::vector<int16_t>& pcm, size_t samples_per_packet) {
    g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t off = 0; off + samples_per_packet <= pcm.size(); off += samples_per_packet) {
        std::vector<uint8_t> out(samples_per_packet);
        const int n = g722_encode(enc, out.data(), pcm.data() + off, static_cast<int>(samples_per_packet));
        out.resize(static_cast<size_t>(n));
        packets.push_back(out);
    }
    g722_encode_free(enc);
    return packets;
}

std::vector<int16_t> DecodeAll(AudioDecoder& decoder, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<int16_t> all;
    uint32_t ts = 0;
    for (const auto& p : packets) {
        auto frames = decoder.ParsePayload(std::vector<uint8_t>(p), ts);
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].frame->Duration(), 0u);  // unknown: the engine counts its frame length
        std::vector<int16_t> out(kCapacity);
        const auto r = frames[0].frame->Decode(out.data(), out.size());
        EXPECT_TRUE(r.has_value());
        if (!r) break;
        EXPECT_EQ(r->speech_type, AudioDecoder::kSpeech);
        all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(r->num_decoded_samples));
        ts += static_cast<uint32_t>(r->num_decoded_samples);
    }
    return all;
}

TEST(AudioDecoderG722Test, SameAsSpandspAndCloseToLibavcodec) {
    G722Table table(neteq_test::SpandspG722Create, neteq_test::SpandspG722Decode, neteq_test::SpandspG722Destroy);
    const auto pcm = TwoTones(16000, 1, 1000);
    const auto packets = G722Encode(pcm, 320);  // 20 ms, 160 bytes
    auto decoder = CreateBuiltinAudioDecoderFactory()->MakeAudioDecoder(SdpAudioFormat("G722", 16000, 1));
    ASSERT_NE(decoder, nullptr);
    const std::vector<int16_t> ours = DecodeAll(*decoder, packets);
    ASSERT_EQ(ours.size(), pcm.size());

    // Direct spandsp decode of the same bytes: identical.
    g722_decode_state_t* direct = g722_decode_init(nullptr, 64000, 0);
    std::vector<int16_t> theirs;
    for (const auto& p : packets) {
        std::vector<int16_t> out(p.size() * 2);
        const int n = g722_decode(direct, out.data(), p.data(), static_cast<int>(p.size()));
        theirs.insert(theirs.end(), out.begin(), out.begin() + n);
    }
    g722_decode_free(direct);
    EXPECT_EQ(ours, theirs);

    // A second, independent G.722 decoder agrees closely.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_G722);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 16000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int16_t> ff;
    for (const auto& p : packets) {
        ASSERT_EQ(av_new_packet(pkt, static_cast<int>(p.size())), 0);
        std::memcpy(pkt->data, p.data(), p.size());
        ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ASSERT_EQ(frame->format, AV_SAMPLE_FMT_S16);
            const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
            ff.insert(ff.end(), s, s + frame->nb_samples);
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    ASSERT_EQ(ff.size(), ours.size());
    EXPECT_GT(BestSnrDb(ff, ours, 1, 0), 40.0);
    // And the decoded signal is the signal that was sent (G.722 at 64 kbit/s, delay of 22 samples).
    EXPECT_GT(BestSnrDb(pcm, ours, 1, 40), 15.0);
}

TEST(AudioDecoderAacTest, SameAsHostDecoderAndCloseToFaad) {
    AacTable table(neteq_test::AvcodecAacCreate, neteq_test::AvcodecAacDecode, neteq_test::AvcodecAacDestroy);
    for (int channels : {1, 2}) {
        const int rate = channels == 1 ? 44100 : 48000;
        const auto pcm = TwoTones(rate, channels, 1000);
        const AacStream stream = AacEncode(pcm, rate, channels);
        ASSERT_GT(stream.packets.size(), 30u);
        auto decoder = CreateBuiltinAudioDecoderFactory()->MakeAudioDecoder(
            SdpAudioFormat("aac", rate, static_cast<size_t>(channels), {{"profile", "1"}}));
        ASSERT_NE(decoder, nullptr);
        const std::vector<int16_t> ours = DecodeAll(*decoder, stream.packets);
        ASSERT_EQ(ours.size(), stream.packets.size() * 1024 * static_cast<size_t>(channels));

        // The host's own function on the same packets (with the padding the decoder adds): identical.
        void* direct = neteq_test::AvcodecAacCreate(rate, channels);
        std::vector<int16_t> theirs;
        for (const auto& p : stream.packets) {
            std::vector<uint8_t> padded(p);
            padded.resize(p.size() + 10, 0);
            std::vector<int16_t> out(kCapacity);
            unsigned bytes = static_cast<unsigned>(out.size() * 2);
            ASSERT_EQ(neteq_test::AvcodecAacDecode(direct, padded.data(), static_cast<int>(p.size()),
                                                   reinterpret_cast<uint8_t*>(out.data()), &bytes),
                      0);
            theirs.insert(theirs.end(), out.begin(), out.begin() + bytes / 2);
        }
        neteq_test::AvcodecAacDestroy(direct);
        EXPECT_EQ(ours, theirs);

        // libfaad decodes the same access units to nearly the same audio.
        NeAACDecHandle faad = NeAACDecOpen();
        NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(faad);
        cfg->outputFormat = FAAD_FMT_16BIT;
        NeAACDecSetConfiguration(faad, cfg);
        unsigned long faad_rate = 0;
        unsigned char faad_channels = 0;
        std::vector<uint8_t> asc(stream.config);
        ASSERT_EQ(NeAACDecInit2(faad, asc.data(), static_cast<unsigned long>(asc.size()), &faad_rate, &faad_channels), 0);
        EXPECT_EQ(faad_rate, static_cast<unsigned long>(rate));
        std::vector<int16_t> reference;
        for (const auto& p : stream.packets) {
            NeAACDecFrameInfo info;
            std::vector<uint8_t> copy(p);
            auto* samples = static_cast<int16_t*>(
                NeAACDecDecode(faad, &info, copy.data(), static_cast<unsigned long>(copy.size())));
            ASSERT_EQ(info.error, 0) << NeAACDecGetErrorMessage(info.error);
            if (!samples) continue;
            // faad may upmix mono (parametric-stereo support): keep the first channel then.
            const unsigned long step = info.channels > channels ? info.channels : 1;
            for (unsigned long i = 0; i < info.samples; i += step) reference.push_back(samples[i]);
        }
        NeAACDecClose(faad);
        EXPECT_GT(BestSnrDb(reference, ours, 1024 * channels, 2), 35.0) << channels;
    }
}

// A host that misreports its output: each report below is refused as a decoder error.
unsigned gReportBytes = 0;
int gReturn = 0;
unsigned gCapacitySeen = 0;
int gLenSeen = 0;
uint8_t gPaddingSeen[10];
int gCreates = 0;
int gLastCreateRate = 0;
int gDestroys = 0;
void* FakeCreate(int rate, int) {
    ++gCreates;
    gLastCreateRate = rate;
    return &gReportBytes;
}
int FakeDecode(void*, uint8_t* payload, int len, uint8_t* out, unsigned* out_bytes) {
    gCapacitySeen = *out_bytes;
    gLenSeen = len;
    std::memcpy(gPaddingSeen, payload + len, sizeof(gPaddingSeen));
    std::memset(out, 0x11, std::min<unsigned>(gReportBytes, *out_bytes));
    *out_bytes = gReportBytes;
    return gReturn;
}
void FakeDestroy(void*) { ++gDestroys; }

TEST(AudioDecoderAacTest, RefusesMisreportedOutput) {
    AacTable table(FakeCreate, FakeDecode, FakeDestroy);
    AudioDecoderAacImpl decoder(2, 48000, 1);
    const size_t scratch_bytes = AudioDecoderAacImpl::kMaxSamplesPerChannel * 2 * sizeof(int16_t);
    const uint8_t payload[] = {1, 2, 3, 4, 5};
    struct Case {
        unsigned report;
        int ret;
        size_t room;  // samples the caller offers
        int expected;
    };
    const Case cases[] = {
        {4096, 0, kCapacity, 2048},                                   // 1024 stereo frames
        {static_cast<unsigned>(scratch_bytes + 4), 0, kCapacity, -1}, // beyond the scratch
        {4095, 0, kCapacity, -1},                                     // odd
        {4094, 0, kCapacity, -1},                                     // not whole stereo frames
        {0, 0, kCapacity, -1},                                        // nothing
        {4096, 1, kCapacity, -1},                                     // host error
        {4096, 0, 1001, 1000},                                        // only whole frames that fit
    };
    for (const Case& c : cases) {
        gReportBytes = c.report;
        gReturn = c.ret;
        std::vector<int16_t> out(c.room + 16, 0x2222);
        AudioDecoder::SpeechType type;
        EXPECT_EQ(decoder.Decode(payload, sizeof(payload), 48000, c.room * 2, out.data(), &type), c.expected)
            << c.report << "/" << c.room;
        EXPECT_EQ(out[c.room], 0x2222) << "wrote past the room given";
        EXPECT_EQ(gCapacitySeen, scratch_bytes);
        EXPECT_EQ(gLenSeen, 5);
        for (uint8_t b : gPaddingSeen) EXPECT_EQ(b, 0);
    }
}

TEST(AudioDecoderAacTest, HandleLifecycle) {
    AacTable table(FakeCreate, FakeDecode, FakeDestroy);
    gCreates = gDestroys = 0;
    {
        AudioDecoderAacImpl he(1, 48000, AudioDecoderAacImpl::kHeAacProfile);
        EXPECT_EQ(gLastCreateRate, 24000);  // HE-AAC: the core runs at half the rate
        he.Reset();
        EXPECT_EQ(gCreates, 2);
        EXPECT_EQ(gDestroys, 1);
        // A decode at another rate re-creates the handle at that rate.
        gReportBytes = 2048;
        gReturn = 0;
        std::vector<int16_t> out(kCapacity);
        AudioDecoder::SpeechType type;
        const uint8_t payload[] = {1};
        EXPECT_EQ(he.Decode(payload, 1, 44100, out.size() * 2, out.data(), &type), 1024);
        EXPECT_EQ(gLastCreateRate, 44100);
        EXPECT_EQ(he.SampleRateHz(), 44100);
    }
    EXPECT_EQ(gCreates, 3);
    EXPECT_EQ(gDestroys, 3);
}

TEST(AudioDecoderAacTest, NoTableNoHandle) {
    SetAacDecoderFuncs(nullptr, nullptr, nullptr);
    SetG722DecoderFuncs(nullptr, nullptr, nullptr);
    AudioDecoderAacImpl aac(1, 48000, 1);
    AudioDecoderG722Impl g722;
    EXPECT_FALSE(aac.has_handle());
    EXPECT_FALSE(g722.has_handle());
    std::vector<int16_t> out(kCapacity);
    AudioDecoder::SpeechType type;
    const uint8_t payload[] = {1, 2};
    EXPECT_EQ(aac.Decode(payload, 2, 48000, out.size() * 2, out.data(), &type), -1);
    EXPECT_EQ(g722.Decode(payload, 2, 16000, out.size() * 2, out.data(), &type), -1);
}

TEST(AudioDecoderAacTest, FactoryRefusesUnusableFormatsWithALogLine) {
    neteq_test::NetEqLogCapture log;
    auto factory = CreateBuiltinAudioDecoderFactory();
    for (const auto& f : {SdpAudioFormat("aac", 48000, 0), SdpAudioFormat("aac", 999, 1), SdpAudioFormat("aac", 7000, 2),
                          SdpAudioFormat("aac", 48000, 6)}) {
        EXPECT_EQ(factory->MakeAudioDecoder(f), nullptr);
    }
    EXPECT_TRUE(log.Has("No AAC decoder for 999 Hz, 1 channels"));
}

struct OffRateCase {
    int rate;
    int channels;
};

class OffRateAac : public ::testing::TestWithParam<OffRateCase> {};

// AAC at a rate the engine does not run at, fed at the pace of its timestamps (five packets
// ahead) with time-stretching off, so that any sample the engine's timeline got wrong would show
// as a concealment frame that fails: every frame succeeds, comes at the engine's rate with 10 ms of
// samples, its RTP timestamp advances 10 ms of the stream's clock, and the samples are the host
// decoder's output resampled by the same stage from the first packet, sample for sample.
TEST_P(OffRateAac, PlaysAtTheEngineRateSampleForSample) {
    const OffRateCase c = GetParam();
    const int engine_rate = PlayoutRateHz(c.rate);
    const size_t ch = static_cast<size_t>(c.channels);
    AacTable table(neteq_test::AvcodecAacCreate, neteq_test::AvcodecAacDecode, neteq_test::AvcodecAacDestroy);
    const int ms = c.rate < 22050 ? 8000 : 3000;  // at least 60 packets
    const AacStream stream = AacEncode(TwoTones(c.rate, c.channels, ms), c.rate, c.channels);
    ASSERT_GT(stream.packets.size(), 60u);
    const SdpAudioFormat format("aac", c.rate, ch, {{"profile", "1"}});

    // The reference: a direct decode, resampled frame by frame on the packets' timeline.
    auto decoder = CreateBuiltinAudioDecoderFactory()->MakeAudioDecoder(format);
    ASSERT_NE(decoder, nullptr);
    const std::vector<int16_t> direct = DecodeAll(*decoder, stream.packets);
    ASSERT_EQ(direct.size(), stream.packets.size() * 1024 * ch);
    DecoderOutputResampler resampler;
    ASSERT_TRUE(resampler.Configure(c.rate, engine_rate, ch));
    std::vector<int16_t> reference;
    std::vector<int16_t> chunk(kCapacity);
    for (uint64_t k = 0; k < stream.packets.size(); ++k) {
        const auto at = [&](uint64_t n) {
            return n * static_cast<uint64_t>(engine_rate) / static_cast<uint64_t>(c.rate);
        };
        const size_t want = static_cast<size_t>(at((k + 1) * 1024) - at(k * 1024));
        ASSERT_EQ(resampler.Process(direct.data() + k * 1024 * ch, 1024, want, chunk.data(), chunk.size()), want);
        reference.insert(reference.end(), chunk.begin(), chunk.begin() + static_cast<long>(want * ch));
    }

    NetEq::Config config;
    config.sample_rate_hz = engine_rate;
    config.max_packets_in_buffer = 500;
    config.max_delay_ms = 600;
    config.background_noise_mode = 2;
    config.enable_accelerate = false;
    auto neteq = NetEq::Create(config, CreateBuiltinAudioDecoderFactory());
    ASSERT_TRUE(neteq->RegisterPayloadType(100, format));
    const uint32_t ts0 = 0xFFFFF000u;  // the stream's clock wraps early on
    const size_t frame = static_cast<size_t>(engine_rate / 100) * ch;
    std::vector<int16_t> played;
    std::vector<uint32_t> timestamps;
    webrtc::AudioFrame out;
    bool muted = false;
    size_t next = 0;
    const auto due_tick = [&](size_t packet) { return packet * 1024 * 100 / static_cast<size_t>(c.rate); };
    const size_t ticks = due_tick(stream.packets.size() - 10);
    for (size_t t = 0; t < ticks; ++t) {
        while (next < stream.packets.size() && due_tick(next) <= t + due_tick(5)) {
            webrtc::RTPHeader h;
            h.payloadType = 100;
            h.sequenceNumber = static_cast<uint16_t>(next);
            h.timestamp = ts0 + static_cast<uint32_t>(next * 1024);
            h.ssrc = 7;
            const auto& p = stream.packets[next];
            ASSERT_EQ(neteq->InsertPacket(h, rtc::ArrayView<const uint8_t>(p.data(), p.size()), 0), 0);
            ++next;
        }
        ASSERT_EQ(neteq->GetAudio(&out, &muted), 0) << "frame " << t;
        ASSERT_EQ(out.sample_rate_hz_, engine_rate);
        ASSERT_EQ(out.samples_per_channel_ * out.num_channels_, frame);
        played.insert(played.end(), out.data_, out.data_ + frame);
        timestamps.push_back(out.timestamp_);
    }
    EXPECT_EQ(neteq->last_output_sample_rate_hz(), engine_rate);

    // Frame timestamps on the stream's clock: 10 ms apart (to the tick).
    const double per_frame = c.rate / 100.0;
    for (size_t k = 2; k + 1 < timestamps.size(); ++k) {
        const uint32_t step = timestamps[k + 1] - timestamps[k];
        ASSERT_LE(std::fabs(step - per_frame), 1.0) << k;
        const double since = static_cast<double>(timestamps[k] - timestamps[2]);
        ASSERT_LE(std::fabs(since - per_frame * static_cast<double>(k - 2)), 1.0) << k;
    }
    // From the third frame on, the output is one stretch of the reference.
    const size_t first = 2 * frame;
    size_t at = 0;
    while (at + frame <= reference.size() &&
           !std::equal(played.begin() + static_cast<long>(first), played.begin() + static_cast<long>(first + frame),
                       reference.begin() + static_cast<long>(at)))
        at += ch;
    ASSERT_LE(at + frame, reference.size()) << "the engine's output is not the resampled decode";
    const size_t n = std::min(played.size() - first, reference.size() - at);
    EXPECT_GT(n, played.size() * 9 / 10);
    EXPECT_TRUE(std::equal(played.begin() + static_cast<long>(first), played.begin() + static_cast<long>(first + n),
                           reference.begin() + static_cast<long>(at)));
}

// The same 44.1 kHz stream with the engine's default time-stretching and three packets lost: each
// loss is concealed and merged once, and otherwise the engine conceals only when it has no packet
// at all (it drained its buffer by accelerating). A timeline a sample off would make the next
// packet look early and conceal with packets waiting, at every packet.
TEST(OffRateAacLoss, ConcealsOnlyForLossesAndEmptyBuffers) {
    const int rate = 44100;
    AacTable table(neteq_test::AvcodecAacCreate, neteq_test::AvcodecAacDecode, neteq_test::AvcodecAacDestroy);
    const AacStream stream = AacEncode(TwoTones(rate, 1, 4000), rate, 1);
    NetEq::Config config;
    config.sample_rate_hz = 48000;
    config.max_packets_in_buffer = 500;
    config.max_delay_ms = 600;
    config.background_noise_mode = 2;
    auto neteq = NetEq::Create(config, CreateBuiltinAudioDecoderFactory());
    auto* impl = static_cast<NetEqImpl*>(neteq.get());
    ASSERT_TRUE(neteq->RegisterPayloadType(100, SdpAudioFormat("aac", rate, 1, {{"profile", "1"}})));
    const std::set<size_t> lost = {60, 61, 120};
    const auto due_tick = [&](size_t packet) { return packet * 1024 * 100 / static_cast<size_t>(rate); };
    webrtc::AudioFrame out;
    bool muted = false;
    size_t next = 0;
    size_t merges = 0, expands_with_packets = 0;
    for (size_t t = 0; t < due_tick(stream.packets.size() - 10); ++t) {
        while (next < stream.packets.size() && due_tick(next) <= t + due_tick(3)) {
            if (!lost.count(next)) {
                webrtc::RTPHeader h;
                h.payloadType = 100;
                h.sequenceNumber = static_cast<uint16_t>(next);
                h.timestamp = 5000 + static_cast<uint32_t>(next * 1024);
                h.ssrc = 7;
                const auto& p = stream.packets[next];
                ASSERT_EQ(neteq->InsertPacket(h, rtc::ArrayView<const uint8_t>(p.data(), p.size()), 0), 0);
            }
            ++next;
        }
        ASSERT_EQ(neteq->GetAudio(&out, &muted), 0) << t;
        ASSERT_EQ(out.sample_rate_hz_, 48000);
        ASSERT_EQ(out.samples_per_channel_, 480u);
        if (t < 10) continue;  // the start
        merges += impl->last_operation() == kMerge;
        int packets = 0;
        neteq->PacketBufferStatistics(&packets, nullptr);
        expands_with_packets += impl->last_operation() == kExpand && packets > 0;
    }
    EXPECT_EQ(merges, 2u) << "one per loss";
    // 46 ms and 23 ms of lost audio: at most 5 and 3 frames of concealment before the merge.
    EXPECT_LE(expands_with_packets, 8u);
}

INSTANTIATE_TEST_SUITE_P(Rates, OffRateAac,
                         ::testing::Values(OffRateCase{44100, 1}, OffRateCase{44100, 2}, OffRateCase{22050, 1},
                                           OffRateCase{24000, 2}, OffRateCase{11025, 1}),
                         [](const ::testing::TestParamInfo<OffRateCase>& p) {
                             return std::to_string(p.param.rate) + "Hz" + std::to_string(p.param.channels) + "ch";
                         });

}  // namespace
}  // namespace webrtc_vrio

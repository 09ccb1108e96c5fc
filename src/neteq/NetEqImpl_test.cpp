// The engine as a whole, on real Opus streams: lossless playout against libopus, decoder errors,
// sample-rate changes, allocation-free output and the facade's edges.
#include "neteq/NetEqImpl.h"

#include <gtest/gtest.h>

#include "neteq/test/AudioFixtures.h"
#include "neteq/test/NetEqHarness.h"
#include "neteq/test/NetEqLogCapture.h"
#include "neteq/test/SignalMetrics.h"

namespace webrtc_vrio {
namespace {

using neteq_test::Harness;
using neteq_test::Played;

struct StreamCase {
    int rate;
    int channels;
};

class LosslessTest : public ::testing::TestWithParam<StreamCase> {};

// Steadily paced, in order, nothing lost: once playing, every frame is the decoder's own output
// at its timestamp, sample for sample.
TEST_P(LosslessTest, OutputEqualsDirectLibopusDecode) {
    const StreamCase sc = GetParam();
    const std::vector<int16_t> pcm = neteq_test::TwoTones(sc.rate, sc.channels, 3000);
    neteq_test::OpusEncoding enc;
    enc.rate = sc.rate;
    enc.channels = sc.channels;
    const auto packets = neteq_test::OpusEncode(pcm, enc);
    const uint32_t frame = static_cast<uint32_t>(sc.rate / 50);
    std::vector<int64_t> arrival(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) arrival[i] = static_cast<int64_t>(2 * i);
    Harness h(sc.rate, sc.channels);
    const uint32_t ts0 = 123456;
    const Played out = h.Run(packets, arrival, 2 * packets.size(), ts0, frame);
    const std::vector<int16_t> ref =
        neteq_test::LibopusDecode(packets, std::vector<bool>(packets.size(), false), sc.rate, sc.channels,
                                  static_cast<int>(frame), false);

    const size_t per_frame = out.samples_per_frame * static_cast<size_t>(sc.channels);
    size_t compared = 0, mismatched_frames = 0;
    for (size_t k = 5; k < out.timestamps.size(); ++k) {
        ASSERT_EQ(out.results[k], 0) << "frame " << k;
        if (out.operations[k] != kNormal || out.speech_types[k] != webrtc::AudioFrame::kNormalSpeech) continue;
        // Audio a stretch worked on is still being played for up to 45 ms after it.
        bool after_stretch = false;
        for (size_t j = k - 5; j < k; ++j)
            after_stretch |= out.operations[j] == kAccelerate || out.operations[j] == kFastAccelerate ||
                             out.operations[j] == kPreemptiveExpand;
        if (after_stretch) continue;
        const size_t offset = static_cast<size_t>(out.timestamps[k] - ts0) * static_cast<size_t>(sc.channels);
        if (offset + per_frame > ref.size()) continue;
        ++compared;
        if (!std::equal(ref.begin() + static_cast<std::ptrdiff_t>(offset),
                        ref.begin() + static_cast<std::ptrdiff_t>(offset + per_frame),
                        out.pcm.begin() + static_cast<std::ptrdiff_t>(k * per_frame)))
            ++mismatched_frames;
    }
    EXPECT_EQ(mismatched_frames, 0u);
    EXPECT_GT(compared, out.timestamps.size() * 2 / 3) << "too few frames played normally";
}

INSTANTIATE_TEST_SUITE_P(Rates, LosslessTest,
                         ::testing::Values(StreamCase{48000, 2}, StreamCase{48000, 1}, StreamCase{16000, 1}));


std::vector<std::vector<uint8_t>> MonoPackets(int rate, int ms, bool dtx = false) {
    neteq_test::OpusEncoding enc;
    enc.rate = rate;
    enc.dtx = dtx;
    return neteq_test::OpusEncode(neteq_test::TwoTones(rate, 1, ms), enc);
}

// A decoder error is concealed in a full frame and the call succeeds, so that a caller never
// pulls twice for one 10 ms; the error is logged once per run of failing packets and counted.
TEST(NetEqImplTest, DecoderErrorDeliversAFullConcealmentFrameAndIsReportedOnce) {
    auto packets = MonoPackets(48000, 3000);
    const std::vector<uint8_t> broken = {0x03, 0x00, 0x00, 0x00};  // code 3 with no frames: invalid
    for (size_t i : {60u, 61u, 120u}) packets[i] = broken;
    std::vector<int64_t> arrival(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) arrival[i] = static_cast<int64_t>(2 * i);
    neteq_test::NetEqLogCapture log;
    Harness h(48000, 1);
    const Played out = h.Run(packets, arrival, 2 * packets.size(), 1000, 960);
    size_t concealed = 0;
    for (size_t k = 0; k < out.results.size(); ++k) {
        ASSERT_EQ(out.results[k], 0) << "frame " << k;
        concealed += out.speech_types[k] == webrtc::AudioFrame::kPLC;
    }
    EXPECT_GE(concealed, 3u);
    int lines = 0;
    for (const std::string& line : log.Lines()) lines += line.find("Decoder returned error code: ") != std::string::npos;
    EXPECT_EQ(lines, 2);
    NetEqNetworkStatistics stats;
    EXPECT_EQ(h.neteq()->NetworkStatistics(&stats), 0);
    EXPECT_EQ(stats.decoder_errors, 3u);
}

// A codec change to another rate re-creates the output path at the new rate.
TEST(NetEqImplTest, SampleRateFollowsTheCodec) {
    auto cfg = neteq_test::HarnessConfig(16000);
    auto neteq = NetEq::Create(cfg, CreateBuiltinAudioDecoderFactory());
    ASSERT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus16k, "opus", 112), 0);
    ASSERT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus, "opus", 111), 0);
    const auto narrow = MonoPackets(16000, 1000);
    const auto wide = MonoPackets(48000, 1000);
    webrtc::RTPHeader h;
    h.ssrc = 5;
    webrtc::AudioFrame frame;
    bool muted = false;
    std::vector<int> rates;
    std::vector<int> results;
    for (size_t i = 0; i < narrow.size() + wide.size(); ++i) {
        const bool first = i < narrow.size();
        const auto& p = first ? narrow[i] : wide[i - narrow.size()];
        h.payloadType = first ? 112 : 111;
        h.sequenceNumber = static_cast<uint16_t>(i);
        h.timestamp = first ? static_cast<uint32_t>(i * 320) : static_cast<uint32_t>(100000 + (i - narrow.size()) * 960);
        ASSERT_EQ(neteq->InsertPacket(h, p, 0), 0);
        for (int t = 0; t < 2; ++t) {
            results.push_back(neteq->GetAudio(&frame, &muted));
            rates.push_back(frame.sample_rate_hz_);
            EXPECT_EQ(frame.samples_per_channel_, static_cast<size_t>(frame.sample_rate_hz_ / 100));
        }
    }
    EXPECT_EQ(rates[10], 16000);
    EXPECT_EQ(rates.back(), 48000);
    EXPECT_EQ(neteq->last_output_sample_rate_hz(), 48000);
    for (size_t k = 2 * narrow.size() + 4; k < results.size(); ++k) EXPECT_EQ(results[k], 0) << k;
}

// RFC 3389 comfort noise between talk spurts plays at the SID's level.
TEST(NetEqImplTest, ComfortNoiseBetweenTalkSpurtsAtTheSidLevel) {
    auto neteq = NetEq::Create(neteq_test::HarnessConfig(48000), CreateBuiltinAudioDecoderFactory());
    ASSERT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus, "opus", 111), 0);
    ASSERT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderCNGswb48kHz, "cn", 13), 0);
    const auto speech = MonoPackets(48000, 2000);
    webrtc::RTPHeader h;
    h.ssrc = 9;
    webrtc::AudioFrame frame;
    bool muted = false;
    uint16_t seq = 0;
    uint32_t ts = 0;
    auto play = [&](int frames, std::vector<int16_t>* pcm, std::vector<int>* types) {
        for (int f = 0; f < frames; ++f) {
            ASSERT_EQ(neteq->GetAudio(&frame, &muted), 0);
            if (pcm) pcm->insert(pcm->end(), frame.data_, frame.data_ + frame.samples_per_channel_);
            if (types) types->push_back(frame.speech_type_);
        }
    };
    for (size_t i = 0; i < 40; ++i, ts += 960) {
        h.payloadType = 111;
        h.sequenceNumber = seq++;
        h.timestamp = ts;
        ASSERT_EQ(neteq->InsertPacket(h, speech[i], 0), 0);
        play(2, nullptr, nullptr);
    }
    // One second of silence described by SIDs every 100 ms at -50 dBov.
    const std::vector<uint8_t> sid = {50, 140, 110};
    std::vector<int16_t> noise;
    std::vector<int> types;
    for (int s = 0; s < 10; ++s) {
        h.payloadType = 13;
        h.sequenceNumber = seq++;
        h.timestamp = ts + static_cast<uint32_t>(s) * 4800;
        ASSERT_EQ(neteq->InsertPacket(h, sid, 0), 0);
        play(10, &noise, &types);
    }
    ts += 48000;
    for (size_t i = 0; i < 20; ++i, ts += 960) {
        h.payloadType = 111;
        h.sequenceNumber = seq++;
        h.timestamp = ts;
        ASSERT_EQ(neteq->InsertPacket(h, speech[40 + i], 0), 0);
        play(2, nullptr, &types);
    }
    int cng_frames = 0;
    for (size_t k = 0; k < 100; ++k) cng_frames += types[k] == webrtc::AudioFrame::kCNG;
    EXPECT_GE(cng_frames, 90);
    EXPECT_EQ(types.back(), webrtc::AudioFrame::kNormalSpeech);
    // The level, away from the joins.
    const double level = 10 * std::log10(neteq_test::MeanSquare(noise.data() + 9600, noise.size() - 19200) /
                                         (32767.0 * 32767.0));
    EXPECT_NEAR(level, -50.0, 1.5);
}

// Telephone events in a pause play as their two RFC 4733 tones.
TEST(NetEqImplTest, TelephoneEventPlaysItsTones) {
    auto neteq = NetEq::Create(neteq_test::HarnessConfig(48000), CreateBuiltinAudioDecoderFactory());
    ASSERT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus, "opus", 111), 0);
    ASSERT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderAVT48kHz, "telephone-event", 101), 0);
    const auto speech = MonoPackets(48000, 1000);
    webrtc::RTPHeader h;
    h.ssrc = 3;
    webrtc::AudioFrame frame;
    bool muted = false;
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (size_t i = 0; i < 30; ++i, ts += 960) {
        h.payloadType = 111;
        h.sequenceNumber = seq++;
        h.timestamp = ts;
        ASSERT_EQ(neteq->InsertPacket(h, speech[i], 0), 0);
        for (int t = 0; t < 2; ++t) ASSERT_EQ(neteq->GetAudio(&frame, &muted), 0);
    }
    // Event 5 (770 + 1336 Hz) at -10 dBm0, reported every 20 ms for 400 ms.
    std::vector<int16_t> out;
    int dtmf_frames = 0;
    for (int r = 1; r <= 20; ++r) {
        const uint16_t duration = static_cast<uint16_t>(r * 960);
        const std::vector<uint8_t> ev = {5, static_cast<uint8_t>((r == 20 ? 0x80 : 0) | 10),
                                         static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
        h.payloadType = 101;
        h.sequenceNumber = seq++;
        h.timestamp = ts;
        ASSERT_EQ(neteq->InsertPacket(h, ev, 0), 0);
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(neteq->GetAudio(&frame, &muted), 0);
            auto* impl = static_cast<NetEqImpl*>(neteq.get());
            if (impl->last_operation() == kDtmf) {
                ++dtmf_frames;
                out.insert(out.end(), frame.data_, frame.data_ + frame.samples_per_channel_);
            }
        }
    }
    ASSERT_GE(dtmf_frames, 20);
    const double e770 = neteq_test::ToneEnergy(out.data(), out.size(), 48000, 770);
    const double e1336 = neteq_test::ToneEnergy(out.data(), out.size(), 48000, 1336);
    for (double f : {697.0, 852.0, 941.0, 1209.0, 1477.0, 1633.0})
        EXPECT_LT(neteq_test::ToneEnergy(out.data(), out.size(), 48000, f) * 100, std::min(e770, e1336)) << f;
}

// Edges of the facade.
TEST(NetEqImplTest, FacadeEdges) {
    neteq_test::NetEqLogCapture log;
    auto neteq = NetEq::Create(neteq_test::HarnessConfig(48000), CreateBuiltinAudioDecoderFactory());
    EXPECT_TRUE(log.Has("NetEq config: sample_rate_hz=48000"));
    EXPECT_FALSE(neteq->SetMinimumDelay(10000));
    EXPECT_FALSE(neteq->SetMaximumDelay(-1));
    EXPECT_TRUE(neteq->SetMinimumDelay(100));
    EXPECT_TRUE(neteq->SetSyncDesiredDelay(5));
    EXPECT_EQ(neteq->SetTargetDelay(), -2);
    EXPECT_EQ(neteq->SetTargetNumberOfChannels(), -2);
    EXPECT_EQ(neteq->SetTargetSampleRate(), -2);
    EXPECT_EQ(neteq->RegisterExternalDecoder(nullptr, NetEqDecoder::kDecoderOpus, "opus", 100), -1);
    EXPECT_TRUE(log.Has("Cannot register external decoder with NULL pointer"));
    EXPECT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderILBC, "ilbc", 100), -2);
    EXPECT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus, "opus", 111), 0);
    EXPECT_EQ(neteq->RegisterPayloadType(NetEqDecoder::kDecoderG722, "G722", 111), -1);  // the first stays
    ASSERT_TRUE(neteq->GetDecoderFormat(111));
    EXPECT_EQ(neteq->GetDecoderFormat(111)->name, "opus");
    const auto ci = neteq->GetDecoder(111);
    ASSERT_TRUE(ci);
    EXPECT_STREQ(ci->plname, "opus");
    EXPECT_EQ(ci->plfreq, 48000);
    EXPECT_EQ(ci->channels, 1u);

    // Before the first packet: no playout timestamp, frames stamped 0.
    EXPECT_FALSE(neteq->GetPlayoutTimestamp());
    webrtc::AudioFrame frame;
    bool muted = false;
    EXPECT_EQ(neteq->GetAudio(&frame, &muted), 0);
    EXPECT_EQ(frame.timestamp_, 0u);
    EXPECT_EQ(frame.samples_per_channel_, 480u);

    webrtc::RTPHeader h;
    h.payloadType = 111;
    EXPECT_EQ(neteq->InsertPacket(h, rtc::ArrayView<const uint8_t>(), 0), -1);
    EXPECT_TRUE(log.Has("InsertPacketInternal: payload is empty"));
    h.payloadType = 55;
    const std::vector<uint8_t> junk = {1, 2, 3};
    EXPECT_EQ(neteq->InsertPacket(h, junk, 0), -1);
    EXPECT_TRUE(log.Has("CheckPayloadTypes: unknown RTP payload type 55"));

    // A first packet with timestamp T: frames follow T once it plays.
    const auto packets = MonoPackets(48000, 200);
    h.payloadType = 111;
    h.timestamp = 777000;
    ASSERT_EQ(neteq->InsertPacket(h, packets[0], 0), 0);
    ASSERT_EQ(neteq->GetAudio(&frame, &muted), 0);
    ASSERT_TRUE(neteq->GetPlayoutTimestamp());
    EXPECT_NEAR(static_cast<double>(frame.timestamp_), 777000.0, 480.0);
    int current = 0, capacity = 0;
    neteq->PacketBufferStatistics(&current, &capacity);
    EXPECT_EQ(capacity, 500);

    // Unsupported rates.
    for (auto [asked, got] : {std::pair<int, int>{44100, 48000}, {22050, 8000}}) {
        auto cfg = neteq_test::HarnessConfig(asked);
        auto other = NetEq::Create(cfg, CreateBuiltinAudioDecoderFactory());
        ASSERT_EQ(other->GetAudio(&frame, &muted), 0);
        EXPECT_EQ(frame.sample_rate_hz_, got);
        EXPECT_EQ(frame.samples_per_channel_, static_cast<size_t>(got / 100));
    }
    EXPECT_TRUE(log.Has("Sample rate 22050 Hz not supported. Changing to 8000 Hz."));
}

// With time-stretching and concealment switched off a loss is played as nothing: once the
// buffered audio runs out the frame comes out short and the call fails.
TEST(NetEqImplTest, WithoutAccelerateALossGivesAShortFailedFrame) {
    auto cfg = neteq_test::HarnessConfig(48000);
    cfg.enable_accelerate = false;
    Harness h(48000, 1, cfg);
    auto packets = MonoPackets(48000, 1000);
    std::vector<int64_t> arrival(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) arrival[i] = i >= 20 && i < 25 ? -1 : static_cast<int64_t>(2 * i);
    const Played out = h.Run(packets, arrival, 2 * packets.size(), 0, 960);
    int failed = 0;
    for (size_t k = 0; k < out.results.size(); ++k) failed += out.results[k] != 0;
    EXPECT_GT(failed, 0);
    for (size_t k = 0; k < 38; ++k) EXPECT_EQ(out.results[k], 0) << k;
}

TEST(NetEqImplTest, NackListsTheMissingNumbers) {
    Harness h(48000, 1);
    h.neteq()->EnableNack(20);
    const auto packets = MonoPackets(48000, 400);
    for (uint16_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 5) continue;
        ASSERT_EQ(h.Insert(i, 960u * i, packets[i], 20 * i), 0);
    }
    EXPECT_EQ(h.neteq()->GetNackList(0), (std::vector<uint16_t>{4, 5}));
    h.neteq()->DisableNack();
    EXPECT_TRUE(h.neteq()->GetNackList(0).empty());
}

// Receiver-report figures, the muted shortcut after a long loss, and voice activity on the frames.
TEST(NetEqImplTest, RtcpFiguresMutedStateAndVoiceActivity) {
    auto cfg = neteq_test::HarnessConfig(48000);
    cfg.enable_muted_state = true;
    cfg.enable_post_decode_vad = true;
    Harness h(48000, 1, cfg);
    const auto packets = MonoPackets(48000, 1000);
    std::vector<int64_t> arrival(packets.size(), -1);
    for (size_t i = 0; i < 30; ++i) arrival[i] = i == 7 || i == 8 ? -1 : static_cast<int64_t>(2 * i);
    const Played out = h.Run(packets, arrival, 120, 0, 960);

    webrtc::RtcpStatistics rtcp;
    h.neteq()->GetRtcpStatisticsNoReset(&rtcp);
    EXPECT_EQ(rtcp.extended_highest_sequence_number, 29u);
    EXPECT_EQ(rtcp.packets_lost, 2);
    EXPECT_EQ(rtcp.fraction_lost, (2 << 8) / 30);
    h.neteq()->GetRtcpStatistics(&rtcp);
    h.neteq()->GetRtcpStatistics(&rtcp);
    EXPECT_EQ(rtcp.fraction_lost, 0);  // nothing new in this interval

    // Long after the stream stopped the concealment has faded: muted frames, calls succeed.
    webrtc::AudioFrame frame;
    bool muted = false;
    EXPECT_EQ(h.neteq()->GetAudio(&frame, &muted), 0);
    EXPECT_TRUE(muted);
    EXPECT_EQ(frame.samples_per_channel_, 480u);
    for (size_t k = 0; k < out.results.size(); ++k) EXPECT_EQ(out.results[k], 0) << k;

    // The tones are active speech while they play.
    int active = 0;
    for (size_t k = 5; k < 50; ++k) active += out.speech_types[k] == webrtc::AudioFrame::kNormalSpeech;
    EXPECT_GT(active, 30);
    NetEqNetworkStatistics stats;
    h.neteq()->NetworkStatistics(&stats);
    EXPECT_GT(stats.expand_rate, 0);
}

}  // namespace
}  // namespace webrtc_vrio

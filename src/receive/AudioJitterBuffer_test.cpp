// The audio jitter buffer on simulated time, with the real playout engine and real encoders: the
// participant's audio path (statistics, A/V sync, packet frames) feeds it packets at scripted
// arrival times while the test runs the render pass at the times it asks for.
#include "receive/AudioJitterBuffer.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "media/StreamFrameOpusRtpPacket.h"
#include "media/StreamFramePcm.h"
#include "neteq/test/AudioFixtures.h"
#include "neteq/ExternalDecoderFuncs.h"
#include "neteq/test/HostDecoders.h"
#include "osal/TestClock.h"
#include "receive/AVPacketsStatistcs.h"
#include "receive/AVSync.h"
#include "receive/FrameSink.h"

#include <spandsp.h>

namespace NetBit {
namespace {

constexpr uint32_t kUid = 7;
constexpr uint32_t kSsrc = 0x51A7E;

struct PlayedFrame {
    int64_t pts;
    int64_t uts;
    int rate;
    int channels;
    int durationNum;
    int durationDen;
    std::vector<int16_t> samples;
};

class CollectingSink : public zeqmcdn::FrameSink {
public:
    void onVideoFrame(uint32_t, StreamFrameVideo&) override {}
    void onPcmFrame(uint32_t uid, StreamFramePcm& f) override {
        EXPECT_EQ(uid, kUid);
        const int16_t* d = f.Data();
        frames.push_back({f.mPts, f.mUnwrappedTs, f.SampleRate(), f.Channels(), f.mDurationNum, f.mDurationDen,
                          std::vector<int16_t>(d, d + f.SamplesPerChannel() * f.Channels())});
    }
    int getPcmFrameCount(uint32_t) override { return static_cast<int>(frames.size()); }
    void onSubResult(uint32_t, zeqmcdn::AudioSubResult&, zeqmcdn::VideoSubResult&) override {}
    void onFirstPacketReceived(uint32_t, int, int64_t) override {}
    std::vector<PlayedFrame> frames;
};

std::vector<uint8_t> Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p = {0x80, pt, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
                              static_cast<uint8_t>(kSsrc >> 24), static_cast<uint8_t>(kSsrc >> 16),
                              static_cast<uint8_t>(kSsrc >> 8), static_cast<uint8_t>(kSsrc)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// This system's redundancy: one earlier frame repeated ahead of the primary.
std::vector<uint8_t> RedPayload(uint8_t pt, const std::vector<uint8_t>* previous, uint32_t tsOffset,
                                const std::vector<uint8_t>& primary) {
    std::vector<uint8_t> p;
    if (previous) {
        const int n = static_cast<int>(previous->size());
        p = {static_cast<uint8_t>(0x80 | pt), static_cast<uint8_t>(tsOffset >> 6),
             static_cast<uint8_t>(((tsOffset & 0x3F) << 2) | (n >> 8)), static_cast<uint8_t>(n), 1};
    }
    p.push_back(pt);
    if (previous) p.insert(p.end(), previous->begin(), previous->end());
    p.insert(p.end(), primary.begin(), primary.end());
    return p;
}

// The participant's audio path in front of the buffer, and a clock that moves only when told.
class AudioRig {
public:
    AudioRig() : clock(1765600000000), stats(nullptr), sync(nullptr, &stats, true), ajb("test", &sync, nullptr, &sink, kUid) {
        ajb.SetRenderThreadEnabled(false);
        ajb.SetTrack(kAudioCodecOpus, 0);
    }
    ~AudioRig() { ajb.Stop(); }

    void Deliver(const std::vector<uint8_t>& rtp, int sample_rate, int channels, int clock_rate) {
        const int64_t now = clock.Now();
        if (firstPacket) {
            stats.SetAudioClockRate(clock_rate);
            sync.SetAudioClockRate(clock_rate);
            firstPacket = false;
        }
        uint64_t useq = 0, uts = 0;
        ASSERT_EQ(stats.onOneRtpPacket(rtp.data(), static_cast<int>(rtp.size()), true, &useq, &uts, now), 0);
        sync.onPacketReceived(kUid, 0, static_cast<int64_t>(uts), now);
        auto f = std::make_unique<StreamFrameOpusRtpPacket>();
        ASSERT_TRUE(f->CopyFrame(kUid, rtp.data(), static_cast<int>(rtp.size()), static_cast<int>(rtp.size()), 0, false));
        ASSERT_EQ(f->ParseHeader(), 0);
        sync.SetNewestAudioPacket(f->mHeader.mOriginTs, f->mExtendedPts);
        f->mUnwrappedTs = static_cast<int64_t>(uts);
        ajb.InsertPacket(std::move(f), sample_rate, channels, now, clock_rate);
    }

    // Runs the render pass at every time it asks for, up to `until`, with the scheduled packets
    // delivered at their arrival times in between.
    void RunUntil(int64_t until) {
        while (true) {
            const int64_t packetAt = schedule.empty() ? INT64_MAX : schedule.begin()->first;
            const int64_t at = std::min({packetAt, nextRender, until});
            if (at > clock.Now()) clock.Set(at);
            if (at == until && packetAt > until && nextRender > until) break;
            if (packetAt == at) {
                const Scheduled s = schedule.begin()->second;
                schedule.erase(schedule.begin());
                Deliver(s.rtp, s.sampleRate, s.channels, s.clockRate);
                nextRender = std::min(nextRender, clock.Now());  // an insertion wakes the render thread
                continue;
            }
            nextRender = ajb.RenderPass(clock.Now());
            // A pass that could not play what was due asks again at once; the thread then waits
            // at least a millisecond, and so does the rig.
            if (nextRender <= clock.Now()) nextRender = clock.Now() + 1;
        }
    }

    struct Scheduled {
        std::vector<uint8_t> rtp;
        int sampleRate;
        int channels;
        int clockRate;
    };
    void Schedule(int64_t at, std::vector<uint8_t> rtp, int sample_rate, int channels, int clock_rate) {
        schedule.emplace(at, Scheduled{std::move(rtp), sample_rate, channels, clock_rate});
    }

    osal::SimulatedClock clock;
    zeqmcdn::AVPacketsStatistcs stats;
    zeqmcdn::AVSync sync;
    CollectingSink sink;
    AudioJitterBuffer ajb;
    std::multimap<int64_t, Scheduled> schedule;  // by arrival time; equal times keep their order
    int64_t nextRender = 0;
    bool firstPacket = true;
};

std::vector<int16_t> DirectOpusDecode(const std::vector<std::vector<uint8_t>>& packets, int rate, int channels) {
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(rate, channels, &err);
    std::vector<int16_t> out;
    std::vector<int16_t> frame(static_cast<size_t>(rate / 10 * channels));
    for (const auto& p : packets) {
        const int n = opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), frame.data(), rate / 10, 0);
        out.insert(out.end(), frame.begin(), frame.begin() + n * channels);
    }
    opus_decoder_destroy(dec);
    return out;
}

std::vector<int16_t> Concat(const std::vector<PlayedFrame>& frames) {
    std::vector<int16_t> all;
    for (const PlayedFrame& f : frames) all.insert(all.end(), f.samples.begin(), f.samples.end());
    return all;
}

// Where `needle` (a decoded stretch) starts inside `hay`, or -1.
long FindAligned(const std::vector<int16_t>& hay, const std::vector<int16_t>& needle, size_t probe, int step) {
    for (size_t off = 0; off + probe <= hay.size(); off += static_cast<size_t>(step)) {
        if (std::equal(needle.begin(), needle.begin() + static_cast<long>(probe), hay.begin() + static_cast<long>(off)))
            return static_cast<long>(off);
    }
    return -1;
}

TEST(AudioJitterBuffer, CleanOpusPlaysAsDecodedWithTimesAdvancingTenMsPerFrame) {
    AudioRig rig;
    rig.ajb.Parse("ajb_neteq_enable_accelerate", "0");  // nothing may be shortened
    const auto pcm = neteq_test::TwoTones(48000, 2, 3000);
    neteq_test::OpusEncoding e;
    e.channels = 2;
    const auto packets = neteq_test::OpusEncode(pcm, e);
    const int64_t t0 = rig.clock.Now();
    for (size_t i = 0; i < packets.size(); ++i) {
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i),
                     Rtp(111, static_cast<uint16_t>(1000 + i), 0xFFFF0000u + 960u * static_cast<uint32_t>(i), packets[i]),
                     48000, 2, 48000);
    }
    rig.RunUntil(t0 + 3200);
    const auto& frames = rig.sink.frames;
    ASSERT_GT(frames.size(), 250u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].rate, 48000);
        EXPECT_EQ(frames[i].channels, 2);
        EXPECT_EQ(frames[i].durationNum, 480000);
        EXPECT_EQ(frames[i].durationDen, 48000);
        if (i > 0) {
            ASSERT_EQ(frames[i].pts - frames[i - 1].pts, 10) << "frame " << i;
        }
    }
    // The source timestamps wrapped at packet 68: the unwrapped ones keep counting.
    EXPECT_EQ(frames.back().uts - frames.front().uts, 480 * static_cast<int64_t>(frames.size() - 1));
    // Once the start-up has passed, what plays is what a plain decoder makes of the packets.
    const auto direct = DirectOpusDecode(packets, 48000, 2);
    const auto played = Concat(frames);
    const size_t probe = 4800;  // 50 ms of stereo
    const std::vector<int16_t> needle(direct.begin() + 48000, direct.begin() + 48000 + static_cast<long>(probe));
    const long at = FindAligned(played, needle, probe, 2);
    ASSERT_GE(at, 0) << "the decoded stream does not appear in the output";
    const size_t span = std::min(played.size() - static_cast<size_t>(at), direct.size() - 48000);
    EXPECT_TRUE(std::equal(played.begin() + at, played.begin() + at + static_cast<long>(span), direct.begin() + 48000));
}

std::vector<std::vector<uint8_t>> G722Encode(const std::vector<int16_t>& pcm16k) {
    g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t off = 0; off + 320 <= pcm16k.size(); off += 320) {
        std::vector<uint8_t> out(160);
        out.resize(static_cast<size_t>(g722_encode(enc, out.data(), pcm16k.data() + off, 320)));
        packets.push_back(out);
    }
    g722_encode_free(enc);
    return packets;
}

TEST(AudioJitterBuffer, RedundancyRepairsSingleLossesExactly) {
    AudioRig rig;
    rig.ajb.Parse("ajb_neteq_enable_accelerate", "0");
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 1, 3000), neteq_test::OpusEncoding{});
    const int64_t t0 = rig.clock.Now();
    EXPECT_FALSE(rig.ajb.DisableNack()) << "audio NACK is allowed from the start by default";
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i % 7 == 3) continue;  // lost on the way; the next packet carries it again
        const uint32_t ts = 960u * static_cast<uint32_t>(i);
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i),
                     Rtp(AudioJitterBuffer::kRedPayloadType, static_cast<uint16_t>(i), ts,
                         RedPayload(111, i > 0 ? &packets[i - 1] : nullptr, 960, packets[i])),
                     48000, 1, 48000);
    }
    rig.RunUntil(t0 + 3200);
    EXPECT_TRUE(rig.ajb.DisableNack()) << "redundancy replaces retransmission";
    const auto direct = DirectOpusDecode(packets, 48000, 1);
    const auto played = Concat(rig.sink.frames);
    const size_t probe = 2400;
    const std::vector<int16_t> needle(direct.begin() + 24000, direct.begin() + 24000 + static_cast<long>(probe));
    const long at = FindAligned(played, needle, probe, 1);
    ASSERT_GE(at, 0) << "the decoded stream does not appear in the output";
    const size_t span = std::min(played.size() - static_cast<size_t>(at), direct.size() - 24000);
    ASSERT_GT(span, 48000u * 2);
    EXPECT_TRUE(std::equal(played.begin() + at, played.begin() + at + static_cast<long>(span), direct.begin() + 24000))
        << "a repaired frame differs from the frame that was sent";
}

TEST(AudioJitterBuffer, G722TimestampsAreDoubledIntoTheEngineAndBackOut) {
    webrtc_vrio::SetG722DecoderFuncs(&neteq_test::SpandspG722Create, &neteq_test::SpandspG722Decode, &neteq_test::SpandspG722Destroy);
    AudioRig rig;
    rig.ajb.Parse("ajb_neteq_enable_accelerate", "0");  // every source tick is played
    rig.ajb.SetTrack(kAudioCodecG722, 0);
    const auto packets = G722Encode(neteq_test::TwoTones(16000, 1, 2000));
    const int64_t t0 = rig.clock.Now();
    // 8 kHz RTP clock, starting just below the 32-bit wrap of the doubled engine timeline.
    const uint32_t first = 0x7FFFF000u;
    for (size_t i = 0; i < packets.size(); ++i) {
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i), Rtp(9, static_cast<uint16_t>(i), first + 160u * static_cast<uint32_t>(i), packets[i]),
                     16000, 1, 8000);
    }
    rig.RunUntil(t0 + 2200);
    const auto& frames = rig.sink.frames;
    ASSERT_GT(frames.size(), 150u);
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].rate, 16000);
        ASSERT_EQ(frames[i].uts - frames[i - 1].uts, 80) << "source clock ticks per 10 ms, frame " << i;
        ASSERT_EQ(frames[i].pts - frames[i - 1].pts, 10) << "frame " << i;
    }
    // The first frames are the stream's first timestamps, not a copy from the other half of the range.
    EXPECT_LT(std::abs(static_cast<int32_t>(static_cast<uint32_t>(frames.front().uts) - first)), 8000);
    webrtc_vrio::SetG722DecoderFuncs(nullptr, nullptr, nullptr);
}

TEST(AudioJitterBuffer, AacPlaysAsTheHostDecoderDecodes) {
    webrtc_vrio::SetAacDecoderFuncs(&neteq_test::AvcodecAacCreate, &neteq_test::AvcodecAacDecode,
                                    &neteq_test::AvcodecAacDestroy);
    AudioRig rig;
    rig.ajb.Parse("ajb_neteq_enable_accelerate", "0");
    rig.ajb.SetTrack(kAudioCodecAac, 1);
    const auto stream = neteq_test::AacEncode(neteq_test::TwoTones(48000, 2, 3000), 48000, 2);
    ASSERT_GT(stream.packets.size(), 100u);
    const int64_t t0 = rig.clock.Now();
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        // One access unit of 1024 samples per packet on the 48 kHz clock. (The engine runs at 8, 16,
        // 32 or 48 kHz: a 44.1 kHz stream would play its samples as 48 kHz frames.)
        rig.Schedule(t0 + static_cast<int64_t>(i) * 1024 * 1000 / 48000,
                     Rtp(99, static_cast<uint16_t>(i), 1024u * static_cast<uint32_t>(i), stream.packets[i]), 48000, 2, 48000);
    }
    rig.RunUntil(t0 + 3300);
    const auto& frames = rig.sink.frames;
    ASSERT_GT(frames.size(), 250u);
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].rate, 48000);
        ASSERT_EQ(frames[i].samples.size(), 960u);
        ASSERT_EQ(frames[i].pts - frames[i - 1].pts, 10) << "frame " << i;
        ASSERT_EQ(frames[i].uts - frames[i - 1].uts, 480) << "frame " << i;
    }
    // The same access units through the same host decoder, directly.
    void* direct = neteq_test::AvcodecAacCreate(48000, 2);
    std::vector<int16_t> decoded;
    std::vector<uint8_t> out(8192);
    for (const auto& p : stream.packets) {
        std::vector<uint8_t> in(p);
        in.resize(p.size() + 10, 0);
        unsigned bytes = static_cast<unsigned>(out.size());
        ASSERT_EQ(neteq_test::AvcodecAacDecode(direct, in.data(), static_cast<int>(p.size()), out.data(), &bytes), 0);
        const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
        decoded.insert(decoded.end(), s, s + bytes / 2);
    }
    neteq_test::AvcodecAacDestroy(direct);
    webrtc_vrio::SetAacDecoderFuncs(nullptr, nullptr, nullptr);
    const auto played = Concat(frames);
    const size_t probe = 4800;
    const std::vector<int16_t> needle(decoded.begin() + 48000, decoded.begin() + 48000 + static_cast<long>(probe));
    const long at = FindAligned(played, needle, probe, 2);
    ASSERT_GE(at, 0) << "the decoded stream does not appear in the output";
    const size_t span = std::min(played.size() - static_cast<size_t>(at), decoded.size() - 48000);
    ASSERT_GT(span, 48000u * 2);
    EXPECT_TRUE(std::equal(played.begin() + at, played.begin() + at + static_cast<long>(span), decoded.begin() + 48000));
}

TEST(AudioJitterBuffer, ASampleRateChangeKeepsTheTimeline) {
    AudioRig rig;
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 1, 4000), neteq_test::OpusEncoding{});
    const int64_t t0 = rig.clock.Now();
    for (size_t i = 0; i < packets.size(); ++i) {
        // Half way the participant starts decoding at 16 kHz (its audio rate override).
        const int rate = i < packets.size() / 2 ? 48000 : 16000;
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i), Rtp(111, static_cast<uint16_t>(i), 960u * static_cast<uint32_t>(i), packets[i]),
                     rate, 1, 48000);
    }
    rig.RunUntil(t0 + 4300);
    const auto& frames = rig.sink.frames;
    ASSERT_GT(frames.size(), 300u);
    int switched = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].rate != frames[i - 1].rate) {
            ++switched;
            EXPECT_EQ(frames[i].rate, 16000);
        }
        ASSERT_EQ(frames[i].pts - frames[i - 1].pts, 10) << "frame " << i << " at " << frames[i].rate << " Hz";
        ASSERT_EQ(static_cast<int>(frames[i].samples.size()), frames[i].rate / 100);
    }
    EXPECT_EQ(switched, 1);
}

TEST(AudioJitterBuffer, AMinimumDelayBeforeTheFirstPacketIsKeptAndHoldsPlayout) {
    AudioRig rig;
    rig.ajb.Parse("ajb_neteq_enable_accelerate", "0");
    rig.ajb.SetMinimumPlayoutDelay(400);  // the video estimator may speak before any audio arrives
    EXPECT_EQ(rig.ajb.GetTargetDelayMs(), 0);
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 1, 2000), neteq_test::OpusEncoding{});
    const int64_t t0 = rig.clock.Now();
    for (size_t i = 0; i < packets.size(); ++i) {
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i), Rtp(111, static_cast<uint16_t>(i), 960u * static_cast<uint32_t>(i), packets[i]),
                     48000, 1, 48000);
    }
    int64_t firstFrameAt = -1;
    for (int64_t t = t0; t < t0 + 2000 && firstFrameAt < 0; t += 5) {
        rig.RunUntil(t);
        if (!rig.sink.frames.empty()) firstFrameAt = t;
    }
    ASSERT_GE(firstFrameAt, 0);
    EXPECT_GE(firstFrameAt - t0, 380) << "playout started before 400 ms were buffered";
    EXPECT_GE(rig.ajb.GetTargetDelayMs(), 380);
}

TEST(AudioJitterBuffer, ARepublishedAudioTrackIsAcceptedAfterTwoSecondsOfBackJumps) {
    AudioRig rig;
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 1, 6000), neteq_test::OpusEncoding{});
    const int64_t t0 = rig.clock.Now();
    for (size_t i = 0; i < packets.size(); ++i) {
        // After 2 s the publisher restarts: its timestamps start again 10 s further back.
        const uint32_t base = i < 100 ? 10u * 48000u : 0u;
        const uint32_t k = static_cast<uint32_t>(i < 100 ? i : i - 100);
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i), Rtp(111, static_cast<uint16_t>(i), base + 960u * k, packets[i]),
                     48000, 1, 48000);
    }
    ASSERT_EQ(zeqmcdn::gAvsyncEnable.load(), 1);
    rig.RunUntil(t0 + 6300);
    EXPECT_EQ(zeqmcdn::gAvsyncEnable.load(), 0) << "the new timeline was never accepted";
    const auto& frames = rig.sink.frames;
    // About two seconds of frames were dropped; the rest played, on a timeline without a step.
    EXPECT_GT(frames.size(), 350u);
    EXPECT_LT(frames.size(), 450u);
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i].pts - frames[i - 1].pts, 10) << "frame " << i;
    zeqmcdn::gAvsyncEnable.store(1);
}

// A held video frame waits for the audio to play up to its time: the buffer says so once, with
// the frame that gets there, and not before; a time already passed is told with the next frame;
// INT64_MAX watches nothing.
TEST(AudioJitterBuffer, AWatchedPlayoutTimeIsToldOnceWhenPlayed) {
    struct Watcher : zeqmcdn::AudioClockWatcher {
        void OnAudioPlayedTo(int64_t pts_ms) override { told.push_back({pts_ms, sink->frames.size()}); }
        CollectingSink* sink = nullptr;
        std::vector<std::pair<int64_t, size_t>> told;  // pts, frames delivered by then
    } watcher;
    AudioRig rig;
    watcher.sink = &rig.sink;
    rig.ajb.SetAudioClockWatcher(&watcher);
    const auto pcm = neteq_test::TwoTones(48000, 2, 2000);
    neteq_test::OpusEncoding e;
    e.channels = 2;
    const auto packets = neteq_test::OpusEncode(pcm, e);
    const int64_t t0 = rig.clock.Now();
    for (size_t i = 0; i < packets.size(); ++i)
        rig.Schedule(t0 + 20 * static_cast<int64_t>(i),
                     Rtp(111, static_cast<uint16_t>(i), 960u * static_cast<uint32_t>(i), packets[i]), 48000, 2, 48000);
    rig.RunUntil(t0 + 500);
    ASSERT_FALSE(rig.sink.frames.empty());
    EXPECT_TRUE(watcher.told.empty());
    // The A/V-sync time of what plays: the delivered time minus the translation.
    const int64_t played = rig.sink.frames.back().pts - rig.ajb.TranslationOffsetMs();
    rig.ajb.WatchPlayedTo(played + 100);
    rig.RunUntil(t0 + 1000);
    ASSERT_EQ(1u, watcher.told.size());
    EXPECT_EQ(played + 100, watcher.told[0].first);  // told with the frame that got there (10 ms steps)
    rig.ajb.WatchPlayedTo(played);  // already passed
    const size_t before = rig.sink.frames.size();
    rig.RunUntil(t0 + 1100);
    ASSERT_EQ(2u, watcher.told.size());
    EXPECT_EQ(before + 1, watcher.told[1].second);
    rig.ajb.WatchPlayedTo(INT64_MAX);
    rig.RunUntil(t0 + 1500);
    EXPECT_EQ(2u, watcher.told.size());
}

TEST(AudioJitterBuffer, ConfigurationKeysTakeValidValuesOnly) {
    AudioRig rig;
    // audioNackAtStart 0: NACK waits for 5 s of playout (none yet); the speed only takes 1..3.
    rig.ajb.Parse("audioNackAtStart", "0");
    EXPECT_TRUE(rig.ajb.DisableNack());
    rig.ajb.Parse("audioNackAtStart", "2");  // refused: stays 0
    EXPECT_TRUE(rig.ajb.DisableNack());
    rig.ajb.Parse("audioNackAtStart", "1");
    EXPECT_FALSE(rig.ajb.DisableNack());
    EXPECT_EQ(rig.ajb.GetNackRate(), 2);
    for (const char* v : {"0", "4", "x", "3"}) rig.ajb.Parse("audioNackSpeed", v);
    EXPECT_EQ(rig.ajb.GetNackRate(), 3);
}

}  // namespace
}  // namespace NetBit

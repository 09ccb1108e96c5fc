// The video jitter buffer on simulated time, single-threaded: real x264/x265 streams packetised
// by the edge's packetiser arrive with scripted times, loss, duplication and reordering; frames
// leave byte for byte, in decode order, on time to the millisecond.
#include "receive/VideoJitterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "osal/LLog.h"
#include "receive/AVSync.h"
#include "receive/VideoTestStream.h"

namespace NetBit {
namespace {

using test::MakeStream;

class ScriptedVjb : public VideoJitterBuffer {
public:
    ScriptedVjb(zeqmcdn::AVSync* sync) : VideoJitterBuffer("videoJitterBuffer", sync, nullptr, 10) {}
    int64_t audioOut = 0;
    int64_t translation = kNoTranslation;

protected:
    int64_t ReadAudioOutputTime() override { return audioOut; }
    int64_t ReadAudioTranslation() override { return translation; }
};

struct Released {
    int64_t at;
    int frame;  // index of the access unit, -1 when unknown
    std::unique_ptr<StreamFrameVideo> f;
};

// Feeds scripted arrivals (packet index, time) and pumps the buffer every millisecond.
class Harness {
public:
    Harness(test::TestStream stream, bool adaptive, int64_t buffer_ms)
        : s(std::move(stream)), sync(nullptr, nullptr, true), vjb(&sync) {
        vjb.Config(adaptive, buffer_ms, "vrio video");
    }

    void Deliver(size_t index, int64_t now) {
        auto p = test::ParsePacket(s.packets[index].bytes, s.hevc, &unwrap);
        ASSERT_TRUE(p);
        utsToFrame[p->mUnwraperTs] = s.packets[index].frame;
        sync.onPacketReceived(10, 1, static_cast<int64_t>(p->mUnwraperTs), now);
        vjb.QueueOneRtpPacket(std::move(p), now);
    }
    void DeliverFrame(int frame, int64_t now) {
        for (size_t i = 0; i < s.packets.size(); ++i)
            if (s.packets[i].frame == frame) Deliver(i, now);
    }
    void Pump(int64_t now) {
        int64_t a = 0, v = 0;
        while (auto f = vjb.PopFrame(now, &a, &v)) {
            auto it = utsToFrame.find(static_cast<uint64_t>(f->mUnwrappedTs));
            out.push_back({now, it == utsToFrame.end() ? -1 : it->second, std::move(f)});
        }
    }
    // Every packet of frame i at base + its decode time, except those `keep` refuses.
    template <typename Keep>
    std::vector<std::pair<int64_t, size_t>> Schedule(int64_t base, Keep keep) const {
        std::vector<std::pair<int64_t, size_t>> ev;
        for (size_t i = 0; i < s.packets.size(); ++i)
            if (keep(i)) ev.push_back({base + s.dtsMs[static_cast<size_t>(s.packets[i].frame)], i});
        return ev;
    }
    // Pumps every millisecond, or (by_release) only when a packet came in or at the time the
    // buffer asked for; `tick`, when set, runs first in every millisecond (an audio clock).
    void Run(std::vector<std::pair<int64_t, size_t>> ev, int64_t from, int64_t to, bool by_release = false) {
        std::stable_sort(ev.begin(), ev.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t k = 0;
        int64_t next = from;
        for (int64_t now = from; now <= to; ++now) {
            if (tick) tick(now);
            bool delivered = false;
            while (k < ev.size() && ev[k].first <= now) {
                Deliver(ev[k].second, now);
                Pump(now);
                delivered = true;
                ++k;
            }
            // The audio buffer's word that the audio got to what the oldest frame waits for.
            const bool audio_reached = watchAudio && vjb.audioOut >= vjb.AudioTimeWaitedFor();
            if (!by_release || delivered || now >= next || audio_reached) {
                Pump(now);
                next = vjb.NextReleaseMs(now);
                EXPECT_GE(next, now);
            }
        }
    }
    const Released* Find(int frame) const {
        for (const auto& r : out)
            if (r.frame == frame) return &r;
        return nullptr;
    }
    int64_t FirstPacketArrival(int frame, int64_t base) const { return base + s.dtsMs[static_cast<size_t>(frame)]; }
    // The second packet of a frame of several.
    size_t MiddlePacketOf(int frame) const {
        const size_t i = FirstPacketOf(frame) + 1;
        EXPECT_EQ(frame, s.packets[i].frame);
        EXPECT_EQ(frame, s.packets[i + 1].frame);
        return i;
    }
    size_t FirstPacketOf(int frame) const {
        for (size_t i = 0; i < s.packets.size(); ++i)
            if (s.packets[i].frame == frame) return i;
        return 0;
    }

    test::TestStream s;
    SeqTsUnwrapper unwrap;
    zeqmcdn::AVSync sync;
    ScriptedVjb vjb;
    std::map<uint64_t, int> utsToFrame;
    std::vector<Released> out;
    std::function<void(int64_t)> tick;
    bool watchAudio = false;  // by_release: pumped too when the audio output time reaches the held frame
};

constexpr int64_t kBase = 1700000000000;

void ExpectAllInOrderAndIdentical(const Harness& h, size_t frames) {
    ASSERT_EQ(frames, h.out.size());
    for (size_t i = 0; i < frames; ++i) {
        const Released& r = h.out[i];
        ASSERT_EQ(static_cast<int>(i), r.frame);
        EXPECT_EQ(h.s.annexB[i], std::vector<uint8_t>(r.f->Data(), r.f->Data() + r.f->Size())) << i;
        EXPECT_EQ(0, r.f->mFlags & StreamFrameVideo::kFlagCorrupted) << i;
        EXPECT_EQ(h.s.key[i], (r.f->mFlags & StreamFrameVideo::kFlagKey) != 0) << i;
        if (i > 0) {
            EXPECT_GT(r.f->mDts, h.out[i - 1].f->mDts) << i;
        }
        EXPECT_EQ(r.f->mPts - r.f->mDts, h.s.ptsMs[i] - h.s.dtsMs[i]) << i;  // CTS from the extension
    }
}

TEST(VideoJitterBuffer, CleanStreamsLeaveInDecodeOrderByteForByte) {
    gLLogLevelVal = LLOG_OFF;
    for (const char* clip : {"h264_main.h264", "hevc.hevc", "h264_cb.h264"}) {
        SCOPED_TRACE(clip);
        const bool hevc = std::string(clip) == "hevc.hevc";
        Harness h(MakeStream(test::Fixture(clip), hevc, 400), true, -1);
        h.Run(h.Schedule(kBase, [](size_t) { return true; }), kBase, kBase + 4000);
        ExpectAllInOrderAndIdentical(h, 75);
        // Each frame leaves as soon as it is complete: on the arrival of its last packet.
        for (const auto& r : h.out) EXPECT_EQ(h.FirstPacketArrival(r.frame, kBase), r.at) << r.frame;
        EXPECT_FALSE(h.vjb.NeedKeyFrame());
        EXPECT_EQ(0u, h.vjb.FrameCount());
    }
}

// HEVC with VPS, SPS and PPS in one aggregation packet before each key frame: every frame leaves
// byte for byte. When the second key frame's aggregation packet is malformed, that picture leaves
// marked corrupted without the packet's units, and the buffer asks for a key frame.
TEST(VideoJitterBuffer, AggregatedParameterSetsAndAMalformedAggregationPacket) {
    gLLogLevelVal = LLOG_OFF;
    const test::TestStream stream =
        MakeStream(test::Fixture("hevc.hevc"), true, 1200, 65000, 4294000000u, 1, -1, /*aggregate=*/true);
    Harness clean(stream, true, -1);
    clean.Run(clean.Schedule(kBase, [](size_t) { return true; }), kBase, kBase + 4000);
    ExpectAllInOrderAndIdentical(clean, 75);
    EXPECT_FALSE(clean.vjb.NeedKeyFrame());

    Harness h(stream, true, -1);
    int key = 0;
    for (int i = 1; key == 0 && i < 75; ++i)
        if (h.s.key[static_cast<size_t>(i)]) key = i;
    ASSERT_GT(key, 0);
    std::vector<uint8_t>& ap = h.s.packets[h.FirstPacketOf(key)].bytes;
    const size_t payload = 12 + 4 + 4 * ((size_t(ap[14]) << 8) | ap[15]);  // after the extension block
    ASSERT_EQ(48, (ap[payload] >> 1) & 0x3f) << "the key frame starts with its aggregation packet";
    ap[payload + 2] = 0xff;  // the first unit's size now runs far past the packet
    h.Run(h.Schedule(kBase, [&h, key](size_t i) { return h.s.packets[i].frame <= key + 2; }), kBase,
          kBase + h.s.dtsMs[static_cast<size_t>(key + 2)] + 100);
    ASSERT_EQ(static_cast<size_t>(key + 3), h.out.size());
    const Released* r = h.Find(key);
    ASSERT_TRUE(r);
    EXPECT_NE(0, r->f->mFlags & StreamFrameVideo::kFlagCorrupted);
    EXPECT_NE(0, r->f->mFlags & StreamFrameVideo::kFlagKey) << "its slices are there";
    EXPECT_EQ(0, r->f->mFlags & StreamFrameVideo::kFlagSps) << "its parameter sets are not";
    EXPECT_TRUE(h.vjb.NeedKeyFrame());
    for (int i = 0; i < key; ++i) EXPECT_EQ(0, h.Find(i)->f->mFlags & StreamFrameVideo::kFlagCorrupted) << i;
}

TEST(VideoJitterBuffer, ReorderingAndDuplicatesChangeNothing) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_main.h264"), false, 200), false, 500);
    auto ev = h.Schedule(kBase, [](size_t) { return true; });
    // Swap neighbours inside each frame, repeat every 7th packet 3 ms later, delay every 11th by
    // 15 ms (into the next frame's arrival).
    const size_t n = ev.size();
    for (size_t i = 0; i + 1 < n; i += 3)
        if (ev[i].first == ev[i + 1].first) std::swap(ev[i].second, ev[i + 1].second);
    for (size_t i = 0; i < n; i += 7) ev.push_back({ev[i].first + 3, ev[i].second});
    for (size_t i = 5; i < n; i += 11) ev[i].first += 15;
    h.Run(ev, kBase, kBase + 4000);
    ExpectAllInOrderAndIdentical(h, 75);
    EXPECT_FALSE(h.vjb.NeedKeyFrame());
}

TEST(VideoJitterBuffer, FixedBufferTimeGivesUpOnAnIncompleteFrame) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 60), false, 500);
    const int lossy = 10;
    const size_t lost = h.MiddlePacketOf(lossy);
    h.Run(h.Schedule(kBase, [&](size_t i) { return i != lost; }), kBase, kBase + 4000);
    const Released* r = h.Find(lossy);
    ASSERT_NE(nullptr, r);
    // Given up when a frame arrives more than 500 ms after it: frame 23 (520 ms later).
    EXPECT_EQ(h.FirstPacketArrival(lossy + 13, kBase), r->at);
    EXPECT_NE(0, r->f->mFlags & StreamFrameVideo::kFlagCorrupted);
    // Every frame still leaves, in order; the following frames are whole; a key frame is asked for
    // until the next complete one (frame 25) left.
    ASSERT_EQ(75u, h.out.size());
    for (size_t i = 0; i < h.out.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i), h.out[i].frame);
        if (static_cast<int>(i) != lossy) {
            EXPECT_EQ(h.s.annexB[i].size(), static_cast<size_t>(h.out[i].f->Size()));
        }
    }
    EXPECT_FALSE(h.vjb.NeedKeyFrame());
}

TEST(VideoJitterBuffer, AdaptiveWaitGivesUpAfterTheMaximumWaitToTheMillisecond) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 60, 65000, 4294000000u, 3), true, -1);
    const int lossy = 5;
    const size_t lost = h.MiddlePacketOf(lossy);
    h.vjb.setEnableForceIDR(false);
    h.Run(h.Schedule(kBase, [&](size_t i) { return i != lost; }), kBase, kBase + 7000);
    const Released* r = h.Find(lossy);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(h.FirstPacketArrival(lossy, kBase) + 6000, r->at);
    EXPECT_NE(0, r->f->mFlags & StreamFrameVideo::kFlagCorrupted);
    ASSERT_NE(nullptr, h.Find(lossy - 1));
    EXPECT_EQ(h.FirstPacketArrival(lossy - 1, kBase), h.Find(lossy - 1)->at);
}

TEST(VideoJitterBuffer, ForceIdrJumpsToACompleteKeyFrameBehindTheAudioClock) {
    gLLogLevelVal = LLOG_OFF;
    for (bool audio_clock : {true, false}) {
        SCOPED_TRACE(audio_clock ? "audio output time known" : "no audio output time");
        Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 60), false, 1100);
        h.vjb.audioOut = audio_clock ? (int64_t{1} << 50) : 0;
        const int lossy = 10;
        const size_t lost = h.MiddlePacketOf(lossy);
        h.Run(h.Schedule(kBase, [&](size_t i) { return i != lost; }), kBase, kBase + 4000);
        // The wait is over when frame 38 arrives (1120 ms after frame 10).
        const int64_t over = h.FirstPacketArrival(lossy + 28, kBase);
        if (audio_clock) {
            // Frames 10..24 are skipped; the key frame 25 leaves at once, whole.
            EXPECT_EQ(nullptr, h.Find(lossy));
            EXPECT_EQ(nullptr, h.Find(24));
            const Released* key = h.Find(25);
            ASSERT_NE(nullptr, key);
            EXPECT_EQ(over, key->at);
            EXPECT_EQ(0, key->f->mFlags & StreamFrameVideo::kFlagCorrupted);
            EXPECT_EQ(75u - 15u, h.out.size());
        } else {
            // Without an audio output time every key frame lies beyond it: no jump.
            const Released* r = h.Find(lossy);
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(over, r->at);
            EXPECT_NE(0, r->f->mFlags & StreamFrameVideo::kFlagCorrupted);
            EXPECT_EQ(75u, h.out.size());
        }
    }
}

TEST(VideoJitterBuffer, FramesAheadOfTheAudioWait) {
    gLLogLevelVal = LLOG_OFF;
    struct Case {
        int64_t lead;
        bool waits;
    } cases[] = {{60, true}, {50, true}, {40, false}};
    for (const Case& c : cases) {
        Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 1200), true, -1);
        h.DeliverFrame(0, kBase);
        h.Pump(kBase);
        ASSERT_EQ(1u, h.out.size());
        const int64_t dts1 = h.out[0].f->mDts + 40;
        h.vjb.audioOut = dts1 - c.lead;
        h.DeliverFrame(1, kBase + 40);
        h.Pump(kBase + 40);
        EXPECT_EQ(c.waits ? 1u : 2u, h.out.size()) << c.lead;
    }
}

// A buffer pumped only when a packet comes in, at the time NextReleaseMs asked for, or when the
// audio has played up to what AudioTimeWaitedFor names, releases the same frames as one pumped
// every millisecond, at the same millisecond; without the audio's word, frames held for the audio
// leave by the clock at most kAudioClockSlackMs late.
TEST(VideoJitterBuffer, PumpedOnlyWhenItAsksItReleasesTheSameFramesOnTime) {
    gLLogLevelVal = LLOG_OFF;
    struct Case {
        const char* name;
        bool adaptive;
        int64_t buffer_ms;
        int frames;  // the stream stops after these: later releases are the clock's alone
        bool audio_clock;
        bool audio_watch;
        int64_t tolerance_ms;
    } cases[] = {
        {"adaptive, a frame given up after the maximum wait", true, -1, 40, false, false, 0},
        {"fixed buffer time, a frame given up when a later one arrives", false, 500, 75, false, false, 0},
        {"adaptive, frames held back for audio 120 ms behind, the audio says when", true, -1, 75, true, true, 0},
        {"the same without the audio's word: by the clock, at most two audio frames late", true, -1, 75, true, false,
         VideoJitterBuffer::kAudioClockSlackMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Released> runs[2];
        for (int by_release = 0; by_release < 2; ++by_release) {
            Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 60, 65000, 4294000000u, 3), c.adaptive, c.buffer_ms);
            h.vjb.setEnableForceIDR(false);
            h.watchAudio = c.audio_watch;
            if (c.audio_clock) {
                // The audio output time moves in 10 ms frames (3 ms out of step with the packets'
                // arrivals), 120 ms behind the first frame's timeline.
                h.tick = [&h](int64_t now) {
                    if (h.out.empty()) return;
                    const int64_t played = (now - h.out[0].at + 7) / 10 * 10;
                    h.vjb.audioOut = h.out[0].f->mDts + played - 120;
                };
            }
            const size_t lost = c.audio_clock ? h.s.packets.size() : h.MiddlePacketOf(5);
            h.Run(h.Schedule(kBase, [&](size_t i) { return i != lost && h.s.packets[i].frame < c.frames; }), kBase,
                  kBase + 8000, by_release == 1);
            runs[by_release] = std::move(h.out);
        }
        const std::vector<Released>& every_ms = runs[0];
        const std::vector<Released>& asked = runs[1];
        ASSERT_GE(every_ms.size(), 40u);
        ASSERT_EQ(every_ms.size(), asked.size());
        for (size_t i = 0; i < every_ms.size(); ++i) {
            EXPECT_EQ(every_ms[i].frame, asked[i].frame) << i;
            EXPECT_GE(asked[i].at, every_ms[i].at) << i;
            EXPECT_LE(asked[i].at, every_ms[i].at + c.tolerance_ms) << i;
        }
    }
}

TEST(VideoJitterBuffer, StaleAndEmptyPacketsOpenNoFrame) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 60), false, 500);
    // Frame 10 loses its last packet and is given up when frame 23 arrives (920 ms); its late
    // retransmission arrives 11 ms later, while frame 11 still waits for that number.
    const int lossy = 10;
    const size_t last = h.FirstPacketOf(lossy + 1) - 1;
    ASSERT_EQ(lossy, h.s.packets[last - 1].frame);
    auto ev = h.Schedule(kBase, [&](size_t i) { return i != last && h.s.packets[i].frame <= 30; });
    ev.push_back({kBase + 931, last});
    h.Run(ev, kBase, kBase + 1700);
    const Released* given_up = h.Find(lossy);
    ASSERT_NE(nullptr, given_up);
    EXPECT_EQ(kBase + 920, given_up->at);
    EXPECT_NE(0, given_up->f->mFlags & StreamFrameVideo::kFlagCorrupted);
    // No frame was opened for it, and frame 11 is whole and in sequence now.
    const Released* next = h.Find(lossy + 1);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(kBase + 931, next->at);
    EXPECT_EQ(0, next->f->mFlags & StreamFrameVideo::kFlagCorrupted);
    EXPECT_EQ(31u, h.out.size());
    const size_t before = h.vjb.FrameCount();
    // A padding-only packet with a new timestamp and the next sequence number: no frame, and the
    // frame after it is still in sequence.
    zrtc::edge::RtpHeaderFields pad;
    pad.seq = static_cast<uint16_t>(65000 + h.FirstPacketOf(31));
    pad.timestamp = 123;
    pad.ssrc = 0x1234;
    pad.padding = 20;
    pad.payloadType = 96;
    auto bytes = zrtc::edge::BuildRtp(pad, {}, nullptr, 0);
    auto p = test::ParsePacket(bytes, false, &h.unwrap);
    ASSERT_TRUE(p);
    h.vjb.QueueOneRtpPacket(std::move(p), kBase + 1702);
    EXPECT_EQ(before, h.vjb.FrameCount());
}

TEST(VideoJitterBuffer, DecodingTimeNeverGoesBack) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 1200), true, -1);
    h.vjb.translation = 1000;
    h.DeliverFrame(0, kBase);
    h.Pump(kBase);
    ASSERT_EQ(1u, h.out.size());
    const int64_t first = h.out[0].f->mDts;
    h.vjb.translation = 900;  // frame 1 would land 60 ms before frame 0
    h.DeliverFrame(1, kBase + 40);
    h.Pump(kBase + 40);
    ASSERT_EQ(2u, h.out.size());
    EXPECT_EQ(first + 5, h.out[1].f->mDts);
    h.vjb.translation = VideoJitterBuffer::kNoTranslation;  // absent: the last offset stays
    for (int i = 2; i <= 5; ++i) h.DeliverFrame(i, kBase + 40 * i);
    h.Pump(kBase + 200);
    ASSERT_EQ(6u, h.out.size());
    EXPECT_EQ(first + 10, h.out[2].f->mDts);  // still behind: +5 again
    EXPECT_EQ(first + 200 - 100, h.out[5].f->mDts);  // 900 kept
}

TEST(VideoJitterBuffer, DropGopReleasesTheFirstGopWithoutWaiting) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 1200), true, -1);
    ASSERT_EQ(0, h.vjb.Parse("vjb_drop_gop_count", "1"));
    h.vjb.audioOut = 1;  // every frame is far ahead of the audio: it would wait
    for (int i = 0; i < 26; ++i) h.DeliverFrame(i, kBase + 40 * i);
    int64_t a = 0, v = 0;
    for (int i = 0; i < 25; ++i) {
        auto f = h.vjb.PopFrame(kBase + 1000, &a, &v);
        ASSERT_TRUE(f) << i;
    }
    EXPECT_FALSE(h.vjb.PopFrame(kBase + 1000, &a, &v));  // the second key frame: nothing this call
    EXPECT_FALSE(h.vjb.PopFrame(kBase + 1000, &a, &v));  // then the audio hold decides again
    EXPECT_EQ(1u, h.vjb.FrameCount());
}

TEST(VideoJitterBuffer, ConfigurationIsAppliedByTheWorker) {
    gLLogLevelVal = LLOG_OFF;
    zeqmcdn::AVSync sync(nullptr, nullptr, true);
    ScriptedVjb vjb(&sync);
    vjb.Config(true, -1, "");
    EXPECT_EQ(VideoJitterBuffer::kDefaultBufferTimeMs, vjb.BufferTimeMs());  // -1: none given
    ASSERT_NE(nullptr, vjb.Estimator());
    EXPECT_EQ(3000, vjb.Estimator()->UpperBoundMs());
    EXPECT_EQ(-1, vjb.Parse("dyjb", "2"));
    EXPECT_EQ(-1, vjb.Parse("jbTime", "99"));
    EXPECT_EQ(-1, vjb.Parse("jbTimeMin", "20001"));
    EXPECT_EQ(0, vjb.Parse("jbTimeMin", "20000"));  // in range, but above the maximum: refused
    int64_t d = 0, c = 0;
    vjb.Process(0, d, c);
    EXPECT_EQ(50, vjb.Estimator()->LowerBoundMs());
    EXPECT_EQ(0, vjb.Parse("jbTimeMin", "800"));
    vjb.Process(1, d, c);
    EXPECT_EQ(800, vjb.Estimator()->LowerBoundMs());
    EXPECT_EQ(0, vjb.Parse("dyjb", "0"));
    EXPECT_TRUE(vjb.Adaptive());  // not on the delivering thread
    vjb.Process(2, d, c);
    EXPECT_FALSE(vjb.Adaptive());
    EXPECT_EQ(nullptr, vjb.Estimator());
    EXPECT_EQ(0, vjb.Parse("jbTime", "300"));
    EXPECT_EQ(300, vjb.BufferTimeMs());
}

// Decryption that fails until told otherwise, then shortens each frame by one byte.
class ScriptedDecryptor : public FrameDecryptor {
public:
    int Decrypt(const std::string& msid, int key_index, uint8_t*, int len) override {
        lastMsid = msid;
        lastKey = key_index;
        return fail ? -3 : len - 1;
    }
    bool fail = true;
    std::string lastMsid;
    int lastKey = -1;
};

TEST(VideoJitterBuffer, EncryptedFramesWaitForTheirKeyAndAreDroppedBeyond300) {
    gLLogLevelVal = LLOG_OFF;
    Harness h(MakeStream(test::Fixture("h264_cb.h264"), false, 1200, 65000, 4294000000u, 5, 3), true, -1);
    ScriptedDecryptor dec;
    h.vjb.SetDecryptor(&dec);
    h.vjb.Config(true, -1, "cam");
    const int64_t end = h.FirstPacketArrival(299, kBase);
    h.Run(h.Schedule(kBase, [&](size_t i) { return h.s.packets[i].frame < 300; }), kBase, end);
    EXPECT_TRUE(h.out.empty());
    EXPECT_EQ(300u, h.vjb.PendingOutput());  // kept while the key is missing
    EXPECT_EQ("cam", dec.lastMsid);
    EXPECT_EQ(3, dec.lastKey);
    h.DeliverFrame(300, end + 40);
    h.Pump(end + 40);
    EXPECT_EQ(0u, h.vjb.PendingOutput());  // the 301st: all dropped
    // Once keys work, frames flow again, shortened to the length the decryptor gives.
    dec.fail = false;
    h.DeliverFrame(301, end + 80);
    h.Pump(end + 80);
    ASSERT_EQ(1u, h.out.size());
    EXPECT_EQ(301, h.out[0].frame);
    EXPECT_EQ(h.s.annexB[301].size() - 1, static_cast<size_t>(h.out[0].f->Size()));
}

}  // namespace
}  // namespace NetBit

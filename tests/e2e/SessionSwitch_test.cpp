// A player reload, a server Stop and a reconnect after a dead link, each while media flows: playing
// goes on, and once a session has been restarted nothing of the old session reaches the player.
//
// The old and the new session play different content: the stream is the flash clip with its
// beeps, and the first session is switched by the edge to the test pattern with its 440 Hz tone.
// A frame read after the restart is the old session's when it is a test-pattern frame or a
// stretch of that tone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "MediaClip.h"
#include "PlayerProbe.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer
// A dead link is declared 4–5 s after the last sign of life.
constexpr int kDeadLinkMs = 5000;
// What is read of each session: a second of the old one, two seconds of the new (or of the
// session that goes on).
constexpr size_t kOldVideoFrames = 25;
constexpr size_t kLaterVideoFrames = 50;
// The session's start logs this line once the previous session has stopped and its queues are gone.
const char* const kSessionStart = "sigTimeoutMs:";

enum class Content { kOld, kNew, kOther };

struct Read {
    int64_t atMs = 0;  // when the read began
    bool video = false;
    Content content = Content::kOther;
    bool key = false;
    bool beep = false;          // audio: the new session's 1 kHz beep is heard in it
    uint32_t durationMs = 0;    // audio
};

zrtc::edge::MediaClip LoadClip(const char* file) {
    zrtc::edge::MediaClip clip;
    std::string error;
    EXPECT_TRUE(zrtc::edge::MediaClip::Load(std::string(VRIO_EDGE_FIXTURES) + "/" + file,
                                            zrtc::edge::ClipCodec::kH264, &clip, &error))
        << error;
    return clip;
}

bool IsFrameOf(const zrtc::edge::MediaClip& clip, const std::vector<zrtc::edge::Bytes>& nals) {
    for (const zrtc::edge::ClipFrame& c : clip.Frames())
        if (c.nals == nals) return true;
    return false;
}

// Classifies 48 kHz stereo PCM by its left channel in 1 ms windows: the old session's tone sounds
// in every window and crosses zero about 0.9 times a millisecond; the new session's beep crosses
// about twice a millisecond where it sounds, and is silent elsewhere.
void ClassifyPcm(const int16_t* samples, uint32_t frames, Read* r) {
    constexpr uint32_t kWindow = 48;
    constexpr double kLoud = 1000;  // mean magnitude: the tone's is about 2600, the beep's 10000
    uint32_t windows = 0, loud = 0, loudCrossings = 0;
    for (uint32_t w = 0; w + kWindow <= frames; w += kWindow, ++windows) {
        double magnitude = 0;
        uint32_t crossings = 0;
        for (uint32_t i = w; i < w + kWindow; ++i) {
            magnitude += std::abs(static_cast<double>(samples[2 * i]));
            if (i > 0) crossings += (samples[2 * i - 2] < 0) != (samples[2 * i] < 0);
        }
        if (magnitude / kWindow < kLoud) continue;
        ++loud;
        loudCrossings += crossings;
    }
    const double perMs = loud ? static_cast<double>(loudCrossings) / loud : 0;
    if (windows > 0 && loud == windows && perMs > 0.5 && perMs < 1.3) r->content = Content::kOld;
    else if (loud > 0 && perMs >= 1.5) r->content = Content::kNew, r->beep = true;
    else r->content = Content::kNew;  // silence: the new session's between beeps
}

enum class Event { kReload, kServerStop, kReconnect };

struct Case {
    const char* name;
    Event event;
    bool autoReconnect;
    bool restarts;  // a new session follows
};

class SessionSwitch : public testing::TestWithParam<Case> {};

TEST_P(SessionSwitch, PlayingGoesOnWithoutFramesOfTheOldSession) {
    const Case& c = GetParam();
    ASSERT_EQ(SetProcessOption("AutoReconnect", c.autoReconnect ? "true" : "false"), 0);
    const zrtc::edge::MediaClip pattern = LoadClip("h264_cb.h264");
    const zrtc::edge::MediaClip flash = LoadClip("flash.h264");
    EdgeProcess edge({"--stream", "live=beep+flash"});
    ASSERT_TRUE(edge.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live")));
    ASSERT_TRUE(edge.WaitLog("media for ", kWaitMs)) << edge.Log();
    const std::vector<std::string> peers = edge.Sessions();
    ASSERT_EQ(peers.size(), 1u);
    const std::string peer = peers[0];
    ASSERT_EQ(edge.Control("media " + peer + " switch h264_cb.h264"), "ok 1 session(s)");
    ASSERT_EQ(edge.Control("media " + peer + " switch opus_48k_stereo.opus"), "ok 1 session(s)");

    std::vector<Read> reads;
    size_t oldVideoRead = 0, laterVideo = 0;
    int64_t triggeredAt = -1, boundaryMs = -1;
    size_t startsBefore = 0;  // session starts logged before the event
    const int64_t end = osal_get_time_ms() + 4 * kWaitMs + kDeadLinkMs;
    while (laterVideo < kLaterVideoFrames && osal_get_time_ms() < end) {
        if (triggeredAt < 0 && oldVideoRead >= kOldVideoFrames) {
            startsBefore = LogSink::Count(kSessionStart);
            triggeredAt = osal_get_time_ms();
            switch (c.event) {
                case Event::kReload: ASSERT_EQ(zeq_net_reload(player.Handle()), 0); break;
                case Event::kServerStop: ASSERT_EQ(edge.Control("stop " + peer + " 5 gone"), "ok 1 session(s)"); break;
                case Event::kReconnect:
                    ASSERT_EQ(edge.Control("link " + peer + " down loss=100%"), "ok 1 session(s)");
                    break;
            }
        }
        if (c.restarts && triggeredAt >= 0 && boundaryMs < 0 && LogSink::Count(kSessionStart) > startsBefore)
            boundaryMs = LogSink::Lines(kSessionStart)[startsBefore].atMs;
        Read r;
        r.atMs = osal_get_time_ms();
        vrio_frame* f = nullptr;
        if (zeq_net_read(player.Handle(), 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        r.video = f->type == 0;
        if (r.video) {
            const std::vector<zrtc::edge::Bytes> nals = zrtc::edge::MediaClip::SplitAnnexB(f->data, f->size);
            r.content = IsFrameOf(pattern, nals) ? Content::kOld : IsFrameOf(flash, nals) ? Content::kNew : Content::kOther;
            r.key = (f->flags & 1u) != 0;
        } else {
            EXPECT_EQ(f->size, f->duration * 48u * 2u * 2u) << "48 kHz stereo 16-bit samples";
            r.durationMs = f->duration;
            ClassifyPcm(reinterpret_cast<const int16_t*>(f->data), f->size / 4, &r);
        }
        f->release(f);
        reads.push_back(r);
        if (r.video && triggeredAt < 0) oldVideoRead += r.content == Content::kOld;
        if (r.video && triggeredAt >= 0 && (c.restarts ? boundaryMs >= 0 && r.atMs > boundaryMs : true)) ++laterVideo;
    }
    ASSERT_GE(triggeredAt, 0) << "the old session never played the test pattern\n" << edge.Log();
    ASSERT_EQ(laterVideo, kLaterVideoFrames) << "playing did not go on\n" << edge.Log();

    // What the player reads from the moment the old session's queues are gone (the new session's
    // start), or after the event when the session goes on.
    const int64_t from = c.restarts ? boundaryMs : triggeredAt;
    size_t audioMs = 0, beeps = 0, oldVideo = 0, newVideo = 0, oldAudio = 0, other = 0, oldAudioBefore = 0;
    const Read* firstVideo = nullptr;
    for (const Read& r : reads) {
        if (r.atMs <= from) {
            oldAudioBefore += !r.video && r.content == Content::kOld;
            continue;
        }
        other += r.content == Content::kOther;
        if (r.video) {
            if (!firstVideo) firstVideo = &r;
            oldVideo += r.content == Content::kOld;
            newVideo += r.content == Content::kNew;
        } else {
            audioMs += r.durationMs;
            beeps += r.beep;
            oldAudio += r.content == Content::kOld;
        }
    }
    std::printf("%s: before: %zu tone frames; after: video %zu old %zu new, audio %zu ms, %zu tone frames, %zu beep frames\n",
                c.name, oldAudioBefore, oldVideo, newVideo, audioMs, oldAudio, beeps);
    EXPECT_GT(oldAudioBefore, 0u) << "the old session's tone was heard";
    ASSERT_NE(firstVideo, nullptr);
    EXPECT_EQ(other, 0u) << "frames of neither session";
    EXPECT_GE(audioMs, 1000u) << "PCM goes on with the video";
    if (c.restarts) {
        EXPECT_EQ(oldVideo, 0u) << "video of the old session after the new one started";
        EXPECT_EQ(oldAudio, 0u) << "PCM of the old session after the new one started";
        EXPECT_TRUE(firstVideo->key) << "the new session starts at a key frame";
        EXPECT_LT(firstVideo->atMs - boundaryMs, kWaitMs) << "playing resumes";
        EXPECT_GE(beeps, 1u) << "the new session's audio";
        EXPECT_TRUE(player.WaitMessage(123, 1, kWaitMs, "reason:connectionlost"));
        EXPECT_TRUE(edge.WaitLogCount(" started", 2, kWaitMs)) << "a fresh session\n" << edge.Log();
        std::printf("%s: first video of the new session %lld ms after it started, %lld ms after the event\n", c.name,
                    static_cast<long long>(firstVideo->atMs - boundaryMs),
                    static_cast<long long>(firstVideo->atMs - triggeredAt));
    } else {
        EXPECT_EQ(newVideo, 0u) << "the same session plays on";
        EXPECT_GT(oldAudio, 0u) << "its tone too";
        EXPECT_TRUE(player.WaitMessage(20061, 1, kWaitMs, "subcode:5")) << "the player hears of the Stop";
        EXPECT_TRUE(player.Messages(123).empty()) << "no restart";
        EXPECT_EQ(edge.LogLines(" started").size(), 1u) << edge.Log();
    }
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Events, SessionSwitch,
    testing::Values(Case{"Reload", Event::kReload, false, true}, Case{"ServerStop", Event::kServerStop, false, false},
                    Case{"ReconnectAfterDeadLink", Event::kReconnect, true, true}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e

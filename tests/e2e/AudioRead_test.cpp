// What a player reads of a live Opus stream through zeq_net_read: PCM at the stream's rate and
// channels, presentation times that advance with the samples, the source's tone, and audio that
// keeps pace with the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <vector>

#include "EdgeProcess.h"
#include "MediaClip.h"
#include "PlayerProbe.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer

TEST(AudioRead, OpusArrivesAsPcmAtTheStreamsRateAndPace) {
    zrtc::EdgeProcess edge({"--stream", "live=opus+none"});
    ASSERT_TRUE(edge.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live")));

    vrio_worker_demux_info info{};
    ASSERT_EQ(player.WaitStreamInfo(&info, kWaitMs), 0) << edge.Log();
    EXPECT_EQ(info.audio_present, 1);
    EXPECT_EQ(info.audio_sample_rate, 48000);
    EXPECT_EQ(info.audio_channels, 2);

    // Read four seconds of audio after the first second (start-up filled the queue then).
    std::vector<int16_t> left;
    int64_t audioMs = 0, windowAudioMs = 0, windowStart = -1, windowEnd = -1, lastPts = -1, lastDuration = 0;
    size_t discontinuities = 0;
    const int64_t end = osal_get_time_ms() + 6 * kWaitMs;
    while (audioMs < 5000 && osal_get_time_ms() < end) {
        vrio_frame* f = nullptr;
        if (zeq_net_read(player.Handle(), 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        if (f->type == 1) {
            ASSERT_GT(f->duration, 0u);
            EXPECT_EQ(f->size, f->duration * 48u * 2u * 2u) << "48 kHz stereo 16-bit samples";
            if (lastPts >= 0 && f->pts != lastPts + lastDuration) ++discontinuities;
            lastPts = f->pts;
            lastDuration = f->duration;
            audioMs += f->duration;
            if (audioMs > 1000) {
                const int64_t now = osal_get_time_ms();
                if (windowStart < 0) windowStart = now;
                else windowAudioMs += f->duration;
                windowEnd = now;
                const int16_t* s = reinterpret_cast<const int16_t*>(f->data);
                for (uint32_t i = 0; i < f->size / 4; ++i) left.push_back(s[2 * i]);
            }
        }
        f->release(f);
    }
    ASSERT_GE(audioMs, 5000) << edge.Log();
    EXPECT_EQ(discontinuities, 0u) << "presentation times advance with the samples";
    // The source is a 440 Hz tone: 880 zero crossings a second.
    size_t crossings = 0;
    for (size_t i = 1; i < left.size(); ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    const double seconds = static_cast<double>(left.size()) / 48000.0;
    EXPECT_NEAR(static_cast<double>(crossings) / seconds, 880.0, 880.0 * 0.03);
    // Audio comes at the clock's pace (the reader waits for it): within 3 % over four seconds.
    const double span = static_cast<double>(windowEnd - windowStart);
    std::printf("audio: %lld ms read in %.0f ms of reading, %.1f crossings/s\n", static_cast<long long>(windowAudioMs),
                span, static_cast<double>(crossings) / seconds);
    EXPECT_NEAR(static_cast<double>(windowAudioMs), span, span * 0.03);
}

// The flash clip shows a white flash at every whole second and the beep clip beeps at the same
// moments: what the player reads keeps them together within 50 ms and one frame.
TEST(AudioRead, FlashAndBeepStayTogether) {
    zrtc::edge::MediaClip flash;
    std::string error;
    ASSERT_TRUE(zrtc::edge::MediaClip::Load(std::string(VRIO_EDGE_FIXTURES) + "/flash.h264",
                                            zrtc::edge::ClipCodec::kH264, &flash, &error))
        << error;
    zrtc::EdgeProcess edge({"--stream", "live=beep+flash"});
    ASSERT_TRUE(edge.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live")));

    std::vector<int64_t> flashes, beeps;  // player presentation times of each onset
    int64_t lastVideoPts = INT64_MIN;
    int64_t audioMs = 0, quietMs = 0;
    const int64_t end = osal_get_time_ms() + 8 * kWaitMs;
    while (audioMs < 7000 && osal_get_time_ms() < end) {
        vrio_frame* f = nullptr;
        if (zeq_net_read(player.Handle(), 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        if (f->type == 0) {
            lastVideoPts = std::max(lastVideoPts, f->pts);
            const auto nals = zrtc::edge::MediaClip::SplitAnnexB(f->data, f->size);
            for (const zrtc::edge::ClipFrame& c : flash.Frames()) {
                if (c.nals == nals && c.ptsMs % 1000 == 0) flashes.push_back(f->pts);
            }
        } else if (f->type == 1) {
            // A beep starts where a 1 ms window gets loud after at least 200 ms of quiet.
            const int16_t* s = reinterpret_cast<const int16_t*>(f->data);
            const uint32_t samples = f->size / 4;
            for (uint32_t w = 0; w + 48 <= samples; w += 48) {
                double energy = 0;
                for (uint32_t i = w; i < w + 48; ++i) energy += std::abs(static_cast<double>(s[2 * i]));
                if (energy / 48 > 1000) {
                    if (quietMs >= 200) beeps.push_back(f->pts + w / 48);
                    quietMs = 0;
                } else {
                    ++quietMs;
                }
            }
            audioMs += f->duration;
        }
        f->release(f);
    }
    ASSERT_GE(audioMs, 7000) << edge.Log();
    size_t paired = 0;
    for (int64_t b : beeps) {
        if (b - beeps.front() < 1500) continue;  // past the start-up
        // Reading stops after so much audio: a beep near the end may come before its picture was read.
        if (b > lastVideoPts - 100) continue;
        int64_t best = INT64_MAX;
        for (int64_t v : flashes) best = std::abs(v - b) < std::abs(best) ? v - b : best;
        if (best == INT64_MAX) continue;
        std::printf("beep at %lld: flash %+lld ms\n", static_cast<long long>(b), static_cast<long long>(best));
        EXPECT_LE(std::abs(best), 50 + 40) << "A/V offset at the beep of " << b;
        ++paired;
    }
    EXPECT_GE(paired, 3u) << beeps.size() << " beeps, " << flashes.size() << " flashes";
}

}  // namespace
}  // namespace e2e

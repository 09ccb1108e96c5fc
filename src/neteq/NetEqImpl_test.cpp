// The engine as a whole, on real Opus streams: lossless playout against libopus, decoder errors,
// sample-rate changes, allocation-free output and the facade's edges.
#include "neteq/NetEqImpl.h"

#include <gtest/gtest.h>

#include "neteq/test/AudioFixtures.h"
#include "neteq/test/NetEqHarness.h"
#include "neteq/test/NetEqLogCapture.h"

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

}  // namespace
}  // namespace webrtc_vrio

#include "publish/AudioRtpTimestamp.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace {

TEST(AudioFrameDuration, OpusDurationFromTheTocByte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        int samples;
    } cases[] = {
        {"SILK 20 ms, one frame", {0x08, 0}, 960},
        {"SILK 60 ms, one frame", {0x18, 0}, 2880},
        {"SILK 60 ms, two frames: 120 ms", {0x19, 0}, 5760},
        {"SILK 60 ms, three frames: past 120 ms", {0x1B, 3, 0}, -1},
        {"hybrid 20 ms, two frames of different size", {0x6A, 1, 0}, 1920},
        {"CELT 20 ms", {0xF8, 0}, 960},
        {"CELT 10 ms", {0x90, 0}, 480},
        {"CELT 2.5 ms, code 3 with four frames", {0xE3, 0x04, 0}, 480},
        {"code 3 with no frames", {0xE3, 0x00}, -1},
        {"code 3 without its count byte", {0xE3}, -1},
        {"empty", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioFrameDuration::OpusSamples48k(c.packet.data(), static_cast<int>(c.packet.size())), c.samples);
    }
}

// Each case publishes frames (presentation time, bytes) and expects their RTP timestamps.
struct Frame {
    int64_t ptsMs;
    std::vector<uint8_t> bytes;
};

TEST(AudioRtpTimestamp, AdvancesByEachFramesOwnDuration) {
    const std::vector<uint8_t> opus20 = {0xF8, 1, 2};
    const std::vector<uint8_t> opus10 = {0x90, 1, 2};
    const std::vector<uint8_t> opus60 = {0x18, 1, 2};
    const std::vector<uint8_t> aac(200, 0x21);
    const std::vector<uint8_t> g722_20ms(160, 0x55);
    const std::vector<uint8_t> g722_10ms(80, 0x55);
    struct Case {
        const char* name;
        PublishAudioCodec codec;
        int sampleRate;
        int clockRate;
        std::vector<Frame> frames;
        std::vector<uint32_t> ts;
        int leaps;
    } cases[] = {
        {"Opus 20 ms, then a leap", PublishAudioCodec::kOpus, 48000, 48000,
         {{0, opus20}, {20, opus20}, {40, opus20}, {200, opus20}}, {0, 960, 1920, 9600}, 1},
        {"Opus 20 ms with jittering presentation times", PublishAudioCodec::kOpus, 48000, 48000,
         {{0, opus20}, {27, opus20}, {38, opus20}, {61, opus20}}, {0, 960, 1920, 2880}, 0},
        {"Opus 10 ms", PublishAudioCodec::kOpus, 48000, 48000, {{0, opus10}, {10, opus10}, {20, opus10}},
         {0, 480, 960}, 0},
        {"Opus 60 ms", PublishAudioCodec::kOpus, 48000, 48000, {{0, opus60}, {60, opus60}, {121, opus60}},
         {0, 2880, 5760}, 0},
        {"AAC at 48 kHz", PublishAudioCodec::kAac, 48000, 48000, {{1000, aac}, {1021, aac}, {1043, aac}},
         {48000, 49024, 50048}, 0},
        {"AAC at 44.1 kHz", PublishAudioCodec::kAac, 44100, 44100, {{0, aac}, {23, aac}, {46, aac}},
         {0, 1024, 2048}, 0},
        {"G.722 20 ms on its 8 kHz clock", PublishAudioCodec::kG722, 16000, 8000,
         {{0, g722_20ms}, {20, g722_20ms}, {40, g722_20ms}}, {0, 160, 320}, 0},
        {"G.722 10 ms", PublishAudioCodec::kG722, 16000, 8000, {{0, g722_10ms}, {10, g722_10ms}, {20, g722_10ms}},
         {0, 80, 160}, 0},
        // A frame whose duration cannot be read: the next timestamp comes from its presentation time.
        {"unreadable Opus frame", PublishAudioCodec::kOpus, 48000, 48000, {{0, {0xE3}}, {21, opus20}, {41, opus20}},
         {0, 1008, 1968}, 0},
        {"presentation time steps back", PublishAudioCodec::kOpus, 48000, 48000, {{1000, opus20}, {500, opus20}},
         {48000, 24000}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRtpTimestamp stamps(c.codec, c.sampleRate, c.clockRate);
        std::vector<uint32_t> got;
        for (const Frame& f : c.frames) got.push_back(stamps.Next(f.ptsMs, f.bytes.data(), static_cast<int>(f.bytes.size())));
        EXPECT_EQ(got, c.ts);
        EXPECT_EQ(stamps.Leaps(), c.leaps);
        EXPECT_EQ(stamps.Unreadable(), c.frames[0].bytes.size() == 1 ? 1 : 0);
    }
}

TEST(AudioRtpTimestamp, WrapsModulo32BitsWithoutLosingTheStep) {
    const std::vector<uint8_t> opus20 = {0xF8, 1};
    AudioRtpTimestamp stamps(PublishAudioCodec::kOpus, 48000, 48000);
    // 89478 s at 48 kHz is just short of 2^32 ticks.
    const int64_t start = 89478485;
    const uint32_t first = stamps.Next(start, opus20.data(), 2);
    EXPECT_EQ(first, static_cast<uint32_t>(static_cast<uint64_t>(start) * 48));
    uint32_t prev = first;
    for (int i = 1; i < 10; ++i) {
        const uint32_t ts = stamps.Next(start + 20 * i, opus20.data(), 2);
        EXPECT_EQ(static_cast<uint32_t>(ts - prev), 960u);
        prev = ts;
    }
    EXPECT_LT(prev, first);  // it wrapped
}

}  // namespace
}  // namespace NetBit

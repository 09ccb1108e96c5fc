// Track records: the audio clock rate and sample-rate corrections per codec, deep copies of the
// sequence header, and the comparison of a key frame's parameter sets with the stored ones.
#include "receive/SubResult.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/MsgParam.h"

namespace zeqmcdn {
namespace {

TEST(AudioSubResult, ClockRateIsNeverZeroAndFollowsTheCodec) {
    struct Case {
        int codec, profile, rate, channels, override_rate;
        int clock, sample, ch;
    } cases[] = {
        {2, 0, 48000, 2, 0, 48000, 48000, 2},   // Opus
        {2, 0, 16000, 1, 0, 48000, 16000, 1},   // Opus at a lower coded rate still runs a 48 kHz clock
        {2, 0, 0, 0, 0, 48000, 48000, 2},       // Opus, nothing signalled
        {1, 1, 44100, 2, 0, 44100, 44100, 2},   // AAC LC
        {1, 4, 24000, 2, 0, 24000, 48000, 2},   // HE-AAC: clock at the signalled rate, output doubled
        {1, 1, 0, 0, 0, 44100, 44100, 2},       // AAC without rate: guessed
        {3, 0, 8000, 1, 0, 8000, 16000, 1},     // G.722
        {3, 0, 16000, 0, 0, 8000, 16000, 1},
        {2, 0, 48000, 2, 44100, 48000, 44100, 2},  // the player forces the output rate only
    };
    for (const Case& c : cases) {
        AudioDesc d;
        d.codec = c.codec;
        d.aacProfile = c.profile;
        d.sampleRate = c.rate;
        d.channels = c.channels;
        d.ssrc = 7;
        AudioSubResult r;
        r.Fill(d, c.override_rate);
        EXPECT_EQ(c.clock, r.clockRate) << c.codec << "/" << c.rate;
        EXPECT_EQ(c.sample, r.sampleRate) << c.codec << "/" << c.rate;
        EXPECT_EQ(c.ch, r.channels) << c.codec << "/" << c.rate;
        EXPECT_EQ(c.profile, r.profile) << c.codec << "/" << c.rate;  // the audio buffer's decoder needs it
        EXPECT_EQ(7u, r.ssrc);
    }
}

TEST(VideoSubResult, StoresAnnexBParameterSetsAndCopiesDeeply) {
    const uint8_t vps[] = {0x40, 0x01};
    const uint8_t sps[] = {0x67, 0x42};
    const uint8_t pps[] = {0x68};
    VideoSubResult a;
    a.CopySpsPps(nullptr, 0, sps, 0, pps, 1);  // no SPS: nothing
    EXPECT_EQ(0u, a.seqHeaderLen);
    a.CopySpsPps(nullptr, 0, sps, 2, pps, 1);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}),
              std::vector<uint8_t>(a.seqHeader, a.seqHeader + a.seqHeaderLen));
    VideoSubResult b = a;
    a.CopySpsPps(vps, 2, sps, 2, pps, 1);
    EXPECT_EQ(17u, a.seqHeaderLen);
    EXPECT_EQ(11u, b.seqHeaderLen);
    EXPECT_NE(a.seqHeader, b.seqHeader);
    b = a;
    EXPECT_EQ(0, memcmp(a.seqHeader, b.seqHeader, 17));
}

TEST(SequenceHeader, TheLeadingParameterSetsAreFound) {
    const std::vector<uint8_t> stored = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3};
    std::vector<uint8_t> frame = stored;
    frame.insert(frame.end(), {0, 0, 0, 1, 0x65, 9, 9, 9});
    EXPECT_EQ(stored.size(), ParameterSetPrefixLength(frame.data(), frame.size(), false));
    const std::vector<uint8_t> hevc = {0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1, 7};
    EXPECT_EQ(15u, ParameterSetPrefixLength(hevc.data(), hevc.size(), true));
    const std::vector<uint8_t> none = {0x67, 1, 2};
    EXPECT_EQ(0u, ParameterSetPrefixLength(none.data(), none.size(), false));
}

// A key frame's sequence header is its parameter sets alone: the same SPS and PPS with or without
// an SEI among them (as encoders write on a stream's first key frame only) give the same header,
// and another SPS gives another.
TEST(SequenceHeader, KeyFramesWithTheSameParameterSetsGiveTheSameHeader) {
    const std::vector<uint8_t> plain = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 9, 9};
    const std::vector<uint8_t> withSei = {0, 0, 0, 1, 6, 5, 1, 0x80, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3,
                                          0, 0, 0, 1, 6, 1, 1, 0x80, 0, 0, 1, 0x65, 9, 9};
    VideoSubResult a, b;
    ASSERT_TRUE(KeyFrameSequenceHeader(plain.data(), plain.size(), false, &a));
    ASSERT_TRUE(KeyFrameSequenceHeader(withSei.data(), withSei.size(), false, &b));
    const std::vector<uint8_t> expected = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3};
    EXPECT_EQ(std::vector<uint8_t>(a.seqHeader, a.seqHeader + a.seqHeaderLen), expected);
    EXPECT_EQ(std::vector<uint8_t>(b.seqHeader, b.seqHeader + b.seqHeaderLen), expected);
    std::vector<uint8_t> other = plain;
    other[5] = 7;
    VideoSubResult c;
    ASSERT_TRUE(KeyFrameSequenceHeader(other.data(), other.size(), false, &c));
    EXPECT_NE(std::vector<uint8_t>(c.seqHeader, c.seqHeader + c.seqHeaderLen), expected);
    // HEVC: VPS, SPS and PPS; without a PPS there is no header.
    const std::vector<uint8_t> hevc = {0, 0, 1, 0x40, 1, 7, 0, 0, 1, 0x42, 1, 8, 0, 0, 1, 0x44, 1, 9, 0, 0, 1, 0x26, 1, 5};
    VideoSubResult h;
    ASSERT_TRUE(KeyFrameSequenceHeader(hevc.data(), hevc.size(), true, &h));
    EXPECT_EQ(std::vector<uint8_t>(h.seqHeader, h.seqHeader + h.seqHeaderLen),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x40, 1, 7, 0, 0, 0, 1, 0x42, 1, 8, 0, 0, 0, 1, 0x44, 1, 9}));
    const std::vector<uint8_t> spsOnly = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x65, 9};
    VideoSubResult none;
    EXPECT_FALSE(KeyFrameSequenceHeader(spsOnly.data(), spsOnly.size(), false, &none));
    EXPECT_EQ(none.seqHeaderLen, 0u);
}

}  // namespace
}  // namespace zeqmcdn

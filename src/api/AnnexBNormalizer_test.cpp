// The write path's Annex-B normalisation: which frames pass unchanged, which are converted and
// which are refused (and left as they were).
#include "api/AnnexBNormalizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zeqnet {
namespace {

using Bytes = std::vector<uint8_t>;
using Form = AnnexBNormalizer::Form;

// 4-byte length prefix + unit.
Bytes Lp(const Bytes& unit) {
    const auto n = static_cast<uint32_t>(unit.size());
    Bytes out{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
              static_cast<uint8_t>(n)};
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}
Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}
const Bytes kSc4{0, 0, 0, 1};
const Bytes kSc3{0, 0, 1};

TEST(AnnexBNormalizer, H264StreamsKeepTheFormTheirFirstFrameShows) {
    const Bytes idr(10, 0x65);
    // An Annex-B frame passes unchanged and fixes the stream to Annex B.
    {
        AnnexBNormalizer n;
        Bytes frame = Cat(kSc4, idr);
        EXPECT_EQ(n.Normalize(frame.data(), frame.size(), false), AnnexBNormalizer::kOk);
        EXPECT_EQ(frame, Cat(kSc4, idr));
        EXPECT_EQ(n.H264Form(), Form::kAnnexB);
        Bytes prefixed = Lp(idr);  // a length-prefixed frame no longer fits
        EXPECT_EQ(n.Normalize(prefixed.data(), prefixed.size(), false), AnnexBNormalizer::kBadFrame);
        EXPECT_EQ(prefixed, Lp(idr));
    }
    // 00 00 00 0A and ten bytes: length-prefixed, sent with a start code.
    {
        AnnexBNormalizer n;
        Bytes frame = Lp(idr);
        EXPECT_EQ(n.Normalize(frame.data(), frame.size(), false), AnnexBNormalizer::kOk);
        EXPECT_EQ(frame, Cat(kSc4, idr));
        EXPECT_EQ(n.H264Form(), Form::kLengthPrefixed);
        Bytes two = Cat(Lp(Bytes{0x67, 1, 2}), Lp(idr));
        EXPECT_EQ(n.Normalize(two.data(), two.size(), false), AnnexBNormalizer::kOk);
        EXPECT_EQ(two, Cat(Cat(kSc4, Bytes{0x67, 1, 2}), Cat(kSc4, idr)));
    }
}

TEST(AnnexBNormalizer, ThreeByteStartCodesAreAnnexBEvenWhenTheyReadAsALength) {
    // 00 00 01 67 reads as a length of 0x167: with 0x167 bytes after it the walk would add up.
    Bytes sps(0x168, 0x11);
    sps[0] = 0x67;
    const Bytes frame = Cat(kSc3, sps);
    ASSERT_TRUE(AnnexBNormalizer::IsLengthPrefixed(frame.data(), frame.size()));
    for (bool hevc : {false, true}) {
        AnnexBNormalizer n;
        Bytes copy = frame;
        EXPECT_EQ(n.Normalize(copy.data(), copy.size(), hevc), AnnexBNormalizer::kOk);
        EXPECT_EQ(copy, frame) << (hevc ? "HEVC" : "H.264") << ": nothing overwritten";
    }
}

TEST(AnnexBNormalizer, BadFramesAreRefusedUntouched) {
    const struct {
        const char* what;
        Bytes frame;
        bool hevc;
        AnnexBNormalizer::Result result;
    } cases[] = {
        {"lengths beyond the frame", Cat(Bytes{0, 0, 0, 40}, Bytes(10, 0x65)), false, AnnexBNormalizer::kBadFrame},
        {"a length short of the end", Cat(Lp(Bytes(6, 0x65)), Bytes{1, 2}), false, AnnexBNormalizer::kBadFrame},
        {"a zero length", Cat(Bytes{0, 0, 0, 0}, Lp(Bytes(6, 0x65))), true, AnnexBNormalizer::kBadFrame},
        {"HEVC garbage", Bytes{0x42, 1, 2, 3, 4, 5, 6, 7}, true, AnnexBNormalizer::kBadFrame},
        {"four bytes", Bytes{0, 0, 0, 1}, false, AnnexBNormalizer::kTooSmall},
    };
    for (const auto& c : cases) {
        AnnexBNormalizer n;
        Bytes copy = c.frame;
        EXPECT_EQ(n.Normalize(copy.data(), copy.size(), c.hevc), c.result) << c.what;
        EXPECT_EQ(copy, c.frame) << c.what;
        EXPECT_EQ(n.H264Form(), Form::kUndecided) << c.what;
    }
    AnnexBNormalizer n;
    Bytes hevc = Cat(Lp(Bytes{0x40, 1, 2}), Lp(Bytes{0x26, 1, 9, 9}));
    EXPECT_EQ(n.Normalize(hevc.data(), hevc.size(), true), AnnexBNormalizer::kOk);
    EXPECT_EQ(hevc, Cat(Cat(kSc4, Bytes{0x40, 1, 2}), Cat(kSc4, Bytes{0x26, 1, 9, 9})));
}

}  // namespace
}  // namespace zeqnet

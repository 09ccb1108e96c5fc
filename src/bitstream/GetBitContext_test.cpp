/*
 * Checks nal_remove_escape, the reader setup in RemoveNalEscapeAndInitBitContext and the reads of
 * GetBitContext, through table cases and hand-traced byte sequences. Each reader test keeps the
 * returned copy in `rbsp` for as long as `gb` reads, because the reader points into it.
 */
#include "bitstream/GetBitContext.h"

#include <gtest/gtest.h>

#include <vector>

#include "bitstream/BitWriter.h"

namespace zeqvc {
namespace {

using Bytes = std::vector<uint8_t>;

// nal_remove_escape writes the size before anything else, so the -1 never reaches resize; removal
// never lengthens the data, so one spare byte is more than enough room.
Bytes Unescape(const Bytes& in, int* consumed = nullptr) {
    Bytes out(in.size() + 1);
    int size = -1;
    const int used = nal_remove_escape(out.data(), size, in.data(), static_cast<int>(in.size()));
    if (consumed) *consumed = used;
    out.resize(static_cast<size_t>(size));
    return out;
}

TEST(GetBitContextTest, EscapeRemoval) {
    struct Case {
        const char* name;
        Bytes in, out;
        int consumed;
    } cases[] = {
        {"00 00 03 01 becomes 00 00 01", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}, 4},
        {"two escapes in a row", {0, 0, 3, 0, 0, 3, 0}, {0, 0, 0, 0, 0}, 7},
        {"escape at the very end", {0x11, 0, 0, 3}, {0x11, 0, 0}, 4},
        {"embedded start code ends the unit", {0x11, 0x22, 0, 0, 1, 0x67}, {0x11, 0x22}, 2},
        {"00 00 02 ends it too", {0x11, 0, 0, 2}, {0x11}, 1},
        {"two bytes copied as they are", {0, 3}, {0, 3}, 2},
    };
    // Trace of the start-code case: 0x11 and 0x22 are copied, then 00 00 01 is seen at source
    // index 2, so copying stops there and 2 bytes count as consumed.
    for (const Case& c : cases) {
        int consumed = 0;
        EXPECT_EQ(c.out, Unescape(c.in, &consumed)) << c.name;
        EXPECT_EQ(c.consumed, consumed) << c.name;
    }
    // Fewer than two bytes are refused rather than giving a negative size.
    uint8_t dst[4];
    // Starts nonzero so the test shows that a refusal writes 0 into it.
    int size = 7;
    const uint8_t one = 0x42;
    EXPECT_EQ(-1, nal_remove_escape(dst, size, &one, 1));
    EXPECT_EQ(0, size);
    EXPECT_EQ(-1, nal_remove_escape(dst, size, &one, 0));
}

TEST(GetBitContextTest, ReaderOverEscapedData) {
    const Bytes in = {0x00, 0x00, 0x03, 0x01, 0x80};
    GetBitContext gb;
    auto rbsp = RemoveNalEscapeAndInitBitContext(&gb, in.data(), static_cast<int>(in.size()), 0);
    ASSERT_TRUE(rbsp);
    // The five bytes lose the 03 and leave 00 00 01 80: four bytes, or 32 bits.
    EXPECT_EQ(32, gb.size_in_bits);
    EXPECT_EQ(0x000001u, gb.GetBits(24));
    EXPECT_EQ(0x80u, gb.GetBits(8));
    EXPECT_FALSE(gb.overread());

    // Trimming drops the zero bytes and the stop bit: 0x01 0x80 -> 7 + 0 bits.
    rbsp = RemoveNalEscapeAndInitBitContext(&gb, in.data(), static_cast<int>(in.size()), 1);
    ASSERT_TRUE(rbsp);
    EXPECT_EQ(24, gb.size_in_bits);  // 00 00 01 80: the stop bit is the top bit of 0x80
}

TEST(GetBitContextTest, ReadsPastTheEndGiveZerosAndAreCounted) {
    const Bytes in = {0xFF, 0xFF};
    GetBitContext gb;
    auto rbsp = RemoveNalEscapeAndInitBitContext(&gb, in.data(), 2, 0);
    ASSERT_TRUE(rbsp);
    EXPECT_EQ(0xFFFu, gb.GetBits(12));
    EXPECT_EQ(0xF0000000u, gb.GetBits(32));  // 4 data bits, then 28 zeros
    EXPECT_TRUE(gb.overread());
    // 12 + 32 = 44 bits were asked of 16, so 28 of them lie past the end.
    EXPECT_EQ(28, gb.overread_bits());
    // Any number of further reads stays inside: unsigned codes past the end are invalid.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(0xFFFFFFFFu, gb.GetUe());
    // Past the end every code is 32 zero bits, which GetUe refuses, and GetSe turns that refusal
    // into 0.
    EXPECT_EQ(0, gb.GetSe());
}

TEST(GetBitContextTest, ExpGolomb) {
    test::BitWriter w;
    const uint32_t ue[] = {0, 1, 2, 7, 254, 65535, 0xFFFFFFFEu};
    const int32_t se[] = {0, 1, -1, 2, -2, 1000, -1000, 2147483647, -2147483647};
    for (uint32_t v : ue) w.PutUe(v);
    for (int32_t v : se) w.PutSe(v);
    const Bytes body = w.Body();
    GetBitContext gb;
    auto rbsp = RemoveNalEscapeAndInitBitContext(&gb, body.data(), static_cast<int>(body.size()), 1);
    ASSERT_TRUE(rbsp);
    // 0xFFFFFFFE has 31 leading zeros, the longest code accepted; the se extremes map to code
    // numbers 2^32 - 3 and 2^32 - 2, both below the refusal value.
    for (uint32_t v : ue) EXPECT_EQ(v, gb.GetUe());
    for (int32_t v : se) EXPECT_EQ(v, gb.GetSe());
    EXPECT_EQ(0, gb.BitsLeft());
    // 32 leading zeros: no such code.
    const Bytes zeros = {0, 0, 0, 0, 0x80};
    rbsp = RemoveNalEscapeAndInitBitContext(&gb, zeros.data(), 5, 0);
    ASSERT_TRUE(rbsp);
    EXPECT_EQ(0xFFFFFFFFu, gb.GetUe());
}

TEST(GetBitContextTest, NoReader) {
    GetBitContext gb;
    const Bytes zeros = {0, 0, 0};
    const uint8_t one = 1;
    EXPECT_FALSE(RemoveNalEscapeAndInitBitContext(&gb, nullptr, 10, 0));
    EXPECT_FALSE(RemoveNalEscapeAndInitBitContext(&gb, &one, 1, 0));
    // Escape removal keeps the three zero bytes, and trimming then finds no nonzero byte and
    // refuses.
    EXPECT_FALSE(RemoveNalEscapeAndInitBitContext(&gb, zeros.data(), 3, 1));  // no stop bit
    // 2^28 bytes or more are refused before anything is read.
    EXPECT_FALSE(RemoveNalEscapeAndInitBitContext(&gb, &one, 1 << 28, 0));
    // The reader is emptied before any refusal, so no earlier state survives.
    EXPECT_EQ(0, gb.size_in_bits);
}

}  // namespace
}  // namespace zeqvc

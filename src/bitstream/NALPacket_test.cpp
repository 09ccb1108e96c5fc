/*
 * Checks NALPacket::Parse on Annex B, length-prefixed, avcC and hvcC input by comparing every
 * NalUnit pointer with an offset into the test's own buffer, so a copy or an off-by-one shows up
 * as a pointer mismatch. Error cases check both the returned code and how many units Parse left
 * behind. The table-driven tests reuse one packet to show that each call starts from an empty
 * list. FindStartcode is checked against a plain byte-by-byte scan over random buffers.
 */
#include "bitstream/NALPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zeqvc {
namespace {

using Bytes = std::vector<uint8_t>;

// Passes the vector's bytes and its size, cast to the int that Parse takes, so each test only
// states the codec, the stream form and the extradata flag.
int Parse(NALPacket& p, const Bytes& b, VideoCodecID codec, ZeqvcStreamType type, bool extradata = false) {
    return p.Parse(b.data(), static_cast<int>(b.size()), codec, type, extradata);
}

TEST(NALPacketTest, AnnexBFourAndThreeByteStartCodes) {
    // Trace: the 4-byte code at offset 0 precedes 0x67, whose bits 6-5 give ref_idc 3 and bits 4-0
    // give type 7. The next 00 00 01 at offset 7 has 0xBB before it, not a zero, so it stays a
    // 3-byte code and the first unit's raw_size is 7.
    const Bytes b = {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC, 0xDD};
    NALPacket p;
    ASSERT_EQ(0, Parse(p, b, kVideoCodecH264, kStreamTypeAnnexB));
    ASSERT_EQ(2u, p.units().size());
    const NalUnit& sps = p.units()[0];
    EXPECT_EQ(b.data(), sps.raw_data);
    EXPECT_EQ(7, sps.raw_size);  // ends just before the 00 00 01 of the next unit
    EXPECT_EQ(b.data() + 4, sps.data);
    EXPECT_EQ(3, sps.size);
    EXPECT_EQ(7, sps.nal_type);
    EXPECT_EQ(3, sps.ref_idc);
    EXPECT_EQ(b.data() + 5, sps.payload);
    EXPECT_EQ(2, sps.payload_size);
    const NalUnit& pps = p.units()[1];
    EXPECT_EQ(b.data() + 7, pps.raw_data);
    EXPECT_EQ(6, pps.raw_size);
    EXPECT_EQ(3, pps.size);
    EXPECT_EQ(8, pps.nal_type);
    EXPECT_EQ(kVideoCodecH264, pps.codec);
}

// Bytes before the first start code do not form a unit, and a start code that ends the buffer
// produces no unit either; all three cases still return kOk.
TEST(NALPacketTest, AnnexBWithoutUnits) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"five zero bytes", {0, 0, 0, 0, 0}},
        {"start code at the very end", {0x12, 0x34, 0, 0, 0, 1}},
        {"no start code", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        NALPacket p;
        EXPECT_EQ(0, Parse(p, c.bytes, kVideoCodecH264, kStreamTypeAnnexB)) << c.name;
        EXPECT_TRUE(p.units().empty()) << c.name;
    }
}

// In order: a null buffer, a size of 4 (refused even though a start code lies inside), stream type
// 3, and extradata for codec 7, which is neither H.264 nor HEVC.
TEST(NALPacketTest, InvalidArguments) {
    NALPacket p;
    const Bytes b = {0, 0, 1, 0x67, 0x42, 0};
    EXPECT_EQ(NALPacket::kInvalidParam, p.Parse(nullptr, 10, kVideoCodecH264, kStreamTypeAnnexB, false));
    EXPECT_EQ(NALPacket::kInvalidParam, p.Parse(b.data(), 4, kVideoCodecH264, kStreamTypeAnnexB, false));
    EXPECT_EQ(NALPacket::kInvalidType, Parse(p, b, kVideoCodecH264, static_cast<ZeqvcStreamType>(3)));
    EXPECT_EQ(NALPacket::kUnknownExtradata,
              Parse(p, b, static_cast<VideoCodecID>(7), kStreamTypeLengthPrefixed, true));
}

TEST(NALPacketTest, HevcHeaderClassification) {
    // Each unit's two header bytes give type = first byte >> 1 and temporal id = (second byte & 7)
    // - 1: 40 01 gives 32 and 0, 0E 03 gives 7 and 2, 10 01 gives 8 and 0. The VPS unit is 3 bytes
    // long, so its payload is 1 byte.
    const Bytes b = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x0E, 0x03, 0xAF, 0, 0, 1, 0x10, 0x01, 0x55};
    NALPacket p;
    ASSERT_EQ(0, Parse(p, b, kVideoCodecHEVC, kStreamTypeAnnexB));
    ASSERT_EQ(3u, p.units().size());
    EXPECT_EQ(2, p.nal_header_length());
    EXPECT_EQ(32, p.units()[0].nal_type);  // 40 01: VPS, temporal id 0
    EXPECT_EQ(0, p.units()[0].temporal_id);
    EXPECT_EQ(1, p.units()[0].payload_size);
    EXPECT_EQ(7, p.units()[1].nal_type);  // RASL_R, temporal id 2
    EXPECT_EQ(2, p.units()[1].temporal_id);
    EXPECT_EQ(8, p.units()[2].nal_type);  // RADL_N
    // Types 7 and 8 are slices in HEVC: no parameter set is found here but the VPS.
    const ParameterSetUnits ps = FindParameterSets(p);
    EXPECT_EQ(&p.units()[0], ps.vps);
    EXPECT_EQ(nullptr, ps.sps);
    EXPECT_EQ(nullptr, ps.pps);
}

TEST(NALPacketTest, UnitsShorterThanTheirHeaderAreNotClassified) {
    // An HEVC unit of one byte at the end of the buffer, and an empty H.264 unit.
    const Bytes hevc = {0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 1, 0x42};
    NALPacket p;
    ASSERT_EQ(0, Parse(p, hevc, kVideoCodecHEVC, kStreamTypeAnnexB));
    ASSERT_EQ(2u, p.units().size());
    EXPECT_EQ(33, p.units()[0].nal_type);
    EXPECT_EQ(1, p.units()[1].size);
    EXPECT_EQ(-1, p.units()[1].nal_type);
    EXPECT_EQ(0, p.units()[1].payload_size);
    // An unclassified unit's payload is not null; it points at data + size, which here is the end
    // of the buffer.
    EXPECT_EQ(hevc.data() + hevc.size(), p.units()[1].payload);

    // The 00 00 01 at offset 3 follows the 01 of the first code rather than a zero, so it is a
    // 3-byte code, and the unit between the two codes has size 0 but is still recorded.
    const Bytes h264 = {0, 0, 1, 0, 0, 1, 0x67, 0x42};
    ASSERT_EQ(0, Parse(p, h264, kVideoCodecH264, kStreamTypeAnnexB));
    ASSERT_EQ(2u, p.units().size());
    EXPECT_EQ(0, p.units()[0].size);
    EXPECT_EQ(-1, p.units()[0].nal_type);
    EXPECT_EQ(7, p.units()[1].nal_type);
}

// Each case walks the units by raw_size, which is size plus the 4 prefix bytes. A length that runs
// past the buffer, or fewer than 4 bytes left for a prefix, ends the split without an error. In
// the huge case the length FF FF FF FC is far beyond the 7 bytes left, and that unit is dropped
// like any other overrun.
TEST(NALPacketTest, LengthPrefixed) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> sizes;  // units expected, in order (-1 size marks an unclassified unit)
    } cases[] = {
        {"two units", {0, 0, 0, 2, 0x67, 1, 0, 0, 0, 1, 0x68}, {2, 1}},
        {"truncated last unit dropped", {0, 0, 0, 2, 0x65, 1, 0, 0, 0, 9, 0x41, 2}, {2}},
        {"three bytes left after a unit", {0, 0, 0, 1, 0x65, 0, 0, 0}, {1}},
        {"huge length does not wrap", {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFC, 1, 2, 3}, {1}},
        {"empty unit kept unclassified", {0, 0, 0, 0, 0, 0, 0, 1, 0x09}, {0, 1}},
    };
    for (const Case& c : cases) {
        NALPacket p;
        ASSERT_EQ(0, Parse(p, c.bytes, kVideoCodecH264, kStreamTypeLengthPrefixed)) << c.name;
        ASSERT_EQ(c.sizes.size(), p.units().size()) << c.name;
        int offset = 0;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const NalUnit& u = p.units()[i];
            EXPECT_EQ(c.bytes.data() + offset, u.raw_data) << c.name;
            EXPECT_EQ(c.sizes[i], u.size) << c.name;
            EXPECT_EQ(c.sizes[i] + 4, u.raw_size) << c.name;
            // The H.264 header byte sits right after the 4-byte prefix, and its low five bits are
            // the type; an empty unit has no header byte and stays at -1.
            EXPECT_EQ(c.sizes[i] == 0 ? -1 : (c.bytes[offset + 4] & 0x1F), u.nal_type) << c.name;
            offset += u.raw_size;
        }
    }
}

// Trace: the SPS count is 0xE1 & 0x1F = 1 with length 00 04, so the SPS is bytes 8-11. The PPS
// count 2 at offset 12 is a plain byte, followed by lengths 00 02 and 00 01. Record units carry no
// prefix, so raw_data equals data, and the one-byte PPS has an empty payload.
TEST(NALPacketTest, AvcC) {
    // version 1, profile 100, compat 0, level 40, 0xFF, one SPS of 4 bytes, two PPS of 2 and 1.
    const Bytes avcc = {1, 100, 0, 40, 0xFF, 0xE1, 0, 4, 0x67, 100, 0, 40, 2, 0, 2, 0x68, 0xEE, 0, 1, 0x68};
    NALPacket p;
    ASSERT_EQ(0, Parse(p, avcc, kVideoCodecH264, kStreamTypeLengthPrefixed, true));
    ASSERT_EQ(3u, p.units().size());
    EXPECT_EQ(avcc.data() + 8, p.units()[0].data);
    EXPECT_EQ(avcc.data() + 8, p.units()[0].raw_data);
    EXPECT_EQ(4, p.units()[0].size);
    EXPECT_EQ(7, p.units()[0].nal_type);
    EXPECT_EQ(3, p.units()[0].ref_idc);
    EXPECT_EQ(3, p.units()[0].payload_size);
    EXPECT_EQ(8, p.units()[1].nal_type);
    EXPECT_EQ(2, p.units()[1].size);
    EXPECT_EQ(8, p.units()[2].nal_type);
    EXPECT_EQ(0, p.units()[2].payload_size);
    EXPECT_TRUE(p.is_extradata());

    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        size_t units;
    } cases[] = {
        {"annex b inside", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0x11}, 0, 2},
        {"too short", {1, 100, 0, 40, 0xFF, 0xE1}, NALPacket::kInvalidParam, 0},
        {"sps length past the end", {1, 100, 0, 40, 0xFF, 0xE1, 0, 9, 0x67, 1}, NALPacket::kInvalidType, 0},
        {"sps length byte missing", {1, 100, 0, 40, 0xFF, 0xE2, 0, 1, 0x67, 0}, NALPacket::kInvalidType, 1},
        {"no pps count", {1, 100, 0, 40, 0xFF, 0xE1, 0, 1, 0x67}, NALPacket::kPpsOverrun, 1},
        {"pps past the end", {1, 100, 0, 40, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 5, 0x68}, NALPacket::kPpsOverrun, 1},
        {"huge counts", {1, 100, 0, 40, 0xFF, 0xFF, 0, 0, 0, 0}, NALPacket::kInvalidType, 2},
    };
    // One packet serves all cases. On failure, the units left are those split before the overrun.
    // For example, "sps length byte missing" declares two SPS (0xE2), keeps the first and fails on
    // the lone byte left for the second length; "huge counts" records two empty SPS before running
    // out. A buffer that starts with a start code is split as Annex B despite the extradata flag.
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Parse(p, c.bytes, kVideoCodecH264, kStreamTypeLengthPrefixed, true)) << c.name;
        EXPECT_EQ(c.units, p.units().size()) << c.name;
    }
}

// An hvcC record: 22 bytes of fields, then the arrays.
Bytes HvcC(const std::vector<Bytes>& arrays) {
    // The array count goes at offset 22, so the arrays begin at offset 23. Each array is a type
    // byte, a 2-byte unit count, then for each unit a 2-byte length followed by the unit itself.
    Bytes b = {1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F};
    b.push_back(static_cast<uint8_t>(arrays.size()));
    for (const Bytes& a : arrays) b.insert(b.end(), a.begin(), a.end());
    return b;
}

TEST(NALPacketTest, HvcC) {
    // The first unit lies at 23 + 1 + 2 + 2 = 28. The expected types are the low six bits of each
    // array byte (0xA0 gives 32, 0xA1 gives 33). The second SPS holds only its 2-byte header, and
    // the PPS array has no units, so FindParameterSets returns the last SPS and no PPS.
    const Bytes good = HvcC({{0xA0, 0, 1, 0, 3, 0x40, 0x01, 0x0C},
                             {0xA1, 0, 2, 0, 3, 0x42, 0x01, 0x01, 0, 2, 0x42, 0x01},
                             {0x22, 0, 0}});
    NALPacket p;
    ASSERT_EQ(0, Parse(p, good, kVideoCodecHEVC, kStreamTypeLengthPrefixed, true));
    ASSERT_EQ(3u, p.units().size());
    EXPECT_EQ(32, p.units()[0].nal_type);
    EXPECT_EQ(3, p.units()[0].size);
    EXPECT_EQ(1, p.units()[0].payload_size);
    EXPECT_EQ(good.data() + 28, p.units()[0].data);
    EXPECT_EQ(33, p.units()[1].nal_type);
    EXPECT_EQ(33, p.units()[2].nal_type);
    EXPECT_EQ(0, p.units()[2].payload_size);
    const ParameterSetUnits ps = FindParameterSets(p);
    EXPECT_EQ(&p.units()[0], ps.vps);
    EXPECT_EQ(&p.units()[2], ps.sps);

    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        size_t units;
    } cases[] = {
        {"annex b inside", {0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01, 0x01}, 0, 2},
        {"too short for the array count", {1, 1, 0x60, 0, 0, 0, 0x90, 0, 0}, NALPacket::kInvalidParam, 0},
        {"array header cut", HvcC({{0xA0, 0}}), NALPacket::kInvalidType, 0},
        {"unit length cut", HvcC({{0xA0, 0, 2, 0, 1, 0x40, 0}}), NALPacket::kInvalidType, 1},
        {"unit past the end", HvcC({{0xA0, 0, 1, 0xFF, 0xFF, 0x40, 0x01}}), NALPacket::kInvalidType, 0},
        {"more arrays than present", HvcC({{0xA0, 0, 1, 0, 2, 0x40, 0x01}}), 0, 1},
    };
    // As written, the last case declares one array and succeeds. Rewriting the count at offset 22
    // to 200 makes the split run out of bytes after that array, which fails with kInvalidType
    // while the one unit it found stays in units().
    Bytes more = cases[5].bytes;
    more[22] = 200;
    cases[5].bytes = more;
    cases[5].result = NALPacket::kInvalidType;
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Parse(p, c.bytes, kVideoCodecHEVC, kStreamTypeLengthPrefixed, true)) << c.name;
        EXPECT_EQ(c.units, p.units().size()) << c.name;
    }
}

// The word-at-a-time scan against the obvious byte-by-byte one, at every alignment and with codes
// at every offset, near the ends and back to back.
const uint8_t* NaiveFind(const uint8_t* from, const uint8_t* end, int& length) {
    length = 3;
    // Tries every 3-byte window in order. The zero before a code only counts when it lies inside
    // the searched range, so a code at `from` itself is always reported as 3 bytes.
    for (const uint8_t* p = from; p + 3 <= end; ++p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            if (p > from && p[-1] == 0) {
                length = 4;
                return p - 1;
            }
            return p;
        }
    }
    // With no code the result is `end`, together with the length of 3 set on entry, as
    // FindStartcode promises.
    return end;
}

TEST(NALPacketTest, FindStartcodeMatchesByteScan) {
    // The fixed seed makes a failure repeat at the same round number. Shifts 0-7 from an 8-aligned
    // array place the buffer at every alignment a word-sized read can meet. With half the bytes
    // zero and one in eight equal to 1, codes come dense, back to back and at the edges; start may
    // equal len, which gives an empty range.
    std::mt19937 rng(7);
    alignas(8) uint8_t storage[96];
    for (int round = 0; round < 20000; ++round) {
        const int len = static_cast<int>(rng() % 40);
        const int shift = static_cast<int>(rng() % 8);
        uint8_t* buf = storage + shift;
        for (int i = 0; i < len; ++i) {
            const uint32_t r = rng() % 8;
            buf[i] = r < 4 ? 0 : r == 4 ? 1 : static_cast<uint8_t>(rng());
        }
        const int start = len > 0 ? static_cast<int>(rng() % (len + 1)) : 0;
        int l1 = 0, l2 = 0;
        const uint8_t* a = FindStartcode(buf + start, buf + len, l1);
        const uint8_t* b = NaiveFind(buf + start, buf + len, l2);
        ASSERT_EQ(b - buf, a - buf) << "round " << round;
        ASSERT_EQ(l2, l1) << "round " << round;
    }
}

TEST(NALPacketTest, ReparseClearsUnits) {
    const Bytes b = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0x11};
    NALPacket p;
    ASSERT_EQ(0, Parse(p, b, kVideoCodecH264, kStreamTypeAnnexB));
    ASSERT_EQ(2u, p.units().size());
    // Size 3 fails the argument check, yet the units from the earlier call are gone, so the list
    // is emptied even when Parse returns early.
    EXPECT_EQ(NALPacket::kInvalidParam, p.Parse(b.data(), 3, kVideoCodecH264, kStreamTypeAnnexB, false));
    EXPECT_TRUE(p.units().empty());
}

}  // namespace
}  // namespace zeqvc

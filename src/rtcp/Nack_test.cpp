// Generic NACK and PLI against byte arrays written from RFC 4585's layout.
#include "rtcp/Nack.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtcp/Pli.h"

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

// EXPECT rather than ASSERT: a refused Create leaves len at 0, so an empty vector comes back and
// the test goes on.
Bytes Write(const Nack& n) {
    uint8_t buf[1024];
    size_t len = 0;
    EXPECT_TRUE(n.Create(buf, &len, sizeof buf));
    return Bytes(buf, buf + len);
}

Nack Read(const Bytes& p) {
    CommonHeader h;
    Nack n;
    EXPECT_TRUE(ParseCommonHeader(p.data(), p.size(), &h));
    EXPECT_TRUE(n.Parse(h));
    return n;
}

TEST(Nack, PacksNumbersIntoPidAndBitmask) {
    const Bytes golden = {0x81, 0xCD, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x12, 0x34,
                          0x00, 0x64, 0x80, 0x01, 0x00, 0x75, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00};
    Nack n;
    n.sender_ssrc = 10;
    n.media_ssrc = 0x1234;
    // Traced through Create: 101 and 116 are 1 and 16 ahead of PID 100, setting bits 0 and 15 (BLP
    // 0x8001); 117 is 17 ahead and 200 far ahead, so each opens an item: 12 + 3 * 4 = 24 bytes,
    // length field 5.
    n.packet_ids = {100, 101, 116, 117, 200};
    EXPECT_EQ(golden, Write(n));
    const Nack back = Read(golden);
    EXPECT_EQ(n.packet_ids, back.packet_ids);
    EXPECT_EQ(0x1234u, back.media_ssrc);
}

TEST(Nack, CarriesNumbersAcrossTheWrapAnd253InOnePacket) {
    Nack n;
    n.packet_ids = {65534, 65535, 0, 1};
    const Bytes p = Write(n);
    // Each later number is 1, 2 or 3 ahead of 65534 modulo 2^16, so the BLP gets bits 0..2.
    ASSERT_EQ(16u, p.size());  // one item: PID 65534, three bits
    EXPECT_EQ(0xFF, p[12]);
    EXPECT_EQ(0xFE, p[13]);
    EXPECT_EQ(0x07, p[15]);
    EXPECT_EQ(n.packet_ids, Read(p).packet_ids);

    // 253 isolated numbers: one item each, still well inside a 1024-byte buffer.
    Nack many;
    // Neighbours differ by 20, more than 16, so each opens its own item; the largest is 252 * 20 =
    // 5040, with no wrap.
    for (int i = 0; i < 253; ++i) many.packet_ids.push_back(static_cast<uint16_t>(i * 20));
    const Bytes big = Write(many);
    // 12 + 4 * 253 = 1024, exactly the buffer in Write, so Create's room check passes with no byte
    // to spare.
    EXPECT_EQ(12u + 4 * 253, big.size());
    EXPECT_EQ(many.packet_ids, Read(big).packet_ids);
}

TEST(Nack, RefusesEmptyListsCutItemsAndOtherFormats) {
    Nack n;
    uint8_t buf[64];
    size_t len = 0;
    EXPECT_FALSE(n.Create(buf, &len, sizeof buf));
    CommonHeader h;
    // Two bytes of padding leave half an item.
    const Bytes cut = {0xA1, 0xCD, 0x00, 0x03, 0, 0, 0, 1, 0, 0, 0, 2, 0, 100, 0, 2};
    ASSERT_TRUE(ParseCommonHeader(cut.data(), cut.size(), &h));
    // ParseCommonHeader keeps 16 - 4 - 2 = 10 payload bytes; (10 - 8) % 4 is 2, so Parse refuses
    // it.
    EXPECT_FALSE(n.Parse(h));
    const Bytes pli_typed = {0x81, 0xCE, 0x00, 0x02, 0, 0, 0, 1, 0, 0, 0, 2};
    ASSERT_TRUE(ParseCommonHeader(pli_typed.data(), pli_typed.size(), &h));
    // Type 206 fails Nack's type check although its FMT of 1 matches.
    EXPECT_FALSE(n.Parse(h));
}

TEST(Pli, WritesAndReadsTheGoldenPacket) {
    const Bytes golden = {0x81, 0xCE, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0A, 0xCA, 0xFE, 0xBA, 0xBE};
    Pli pli;
    pli.sender_ssrc = 10;
    pli.media_ssrc = 0xCAFEBABE;
    uint8_t buf[16];
    size_t len = 0;
    ASSERT_TRUE(pli.Create(buf, &len, sizeof buf));
    EXPECT_EQ(golden, Bytes(buf, buf + len));
    CommonHeader h;
    ASSERT_TRUE(ParseCommonHeader(golden.data(), golden.size(), &h));
    Pli back;
    ASSERT_TRUE(back.Parse(h));
    EXPECT_EQ(0xCAFEBABEu, back.media_ssrc);
    len = 0;
    // A capacity of 11 is one short of the fixed 12-byte PLI.
    EXPECT_FALSE(pli.Create(buf, &len, 11));
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit

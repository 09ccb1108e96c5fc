// Full intra request against a byte array written from RFC 5104's layout.
#include "rtcp/Fir.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Fir, WritesAndReadsTheGoldenPacket) {
    // The length field declares 4 words after the first, so (4 + 1) * 4 = 20 bytes, which
    // ParseCommonHeader checks against the 20 given; the low five bits of the first byte are the
    // FMT.
    const Bytes golden = {0x84, 0xCE, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00,
                          0x99, 0x99, 0x11, 0x11, 0x2D, 0x00, 0x00, 0x00};
    Fir fir;
    fir.sender_ssrc = 10;
    fir.requests.push_back({0x99991111, 45});
    uint8_t buf[32];
    size_t len = 0;
    ASSERT_TRUE(fir.Create(buf, &len, sizeof buf));
    EXPECT_EQ(golden, Bytes(buf, buf + len));
    CommonHeader h;
    ASSERT_TRUE(ParseCommonHeader(golden.data(), golden.size(), &h));
    Fir back;
    ASSERT_TRUE(back.Parse(h));
    ASSERT_EQ(1u, back.requests.size());
    EXPECT_EQ(0x99991111u, back.requests[0].ssrc);
    EXPECT_EQ(45, back.requests[0].seq_nr);

    // Length 2 gives a 12-byte packet whose payload holds only the two SSRC words and no request
    // entry, which Parse is expected to refuse.
    const Bytes no_entry = {0x84, 0xCE, 0x00, 0x02, 0, 0, 0, 10, 0, 0, 0, 0};
    ASSERT_TRUE(ParseCommonHeader(no_entry.data(), no_entry.size(), &h));
    EXPECT_FALSE(back.Parse(h));
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit

#include "receive/AudioRedPacket.h"

#include <gtest/gtest.h>

#include <vector>

#include "receive/RtpPadding.h"
#include "rtp/RTPHeader.h"

namespace NetBit {
namespace {

// One redundant header: F=1 | pt, 14-bit timestamp offset, 10-bit length, sequence offset.
void AddRedundantHeader(std::vector<uint8_t>* p, uint8_t pt, uint32_t tsOffset, int length, uint8_t seqOffset) {
    p->push_back(static_cast<uint8_t>(0x80 | pt));
    p->push_back(static_cast<uint8_t>(tsOffset >> 6));
    p->push_back(static_cast<uint8_t>(((tsOffset & 0x3F) << 2) | ((length >> 8) & 0x03)));
    p->push_back(static_cast<uint8_t>(length & 0xFF));
    p->push_back(seqOffset);
}

TEST(AudioRedPacket, SplitsRedundantAndPrimaryBlocks) {
    std::vector<uint8_t> p;
    AddRedundantHeader(&p, 111, 1920, 3, 2);
    AddRedundantHeader(&p, 111, 960, 700, 1);  // a length that needs the 10th bit
    p.push_back(111);                          // the primary's header
    const size_t data = p.size();
    for (int i = 0; i < 3 + 700 + 4; ++i) p.push_back(static_cast<uint8_t>(i));

    AudioRedPacket red;
    ASSERT_TRUE(red.Parse(p.data(), static_cast<int>(p.size())));
    ASSERT_EQ(red.RedundantCount(), 2);
    EXPECT_EQ(red.Redundant(0).tsOffset, 1920u);
    EXPECT_EQ(red.Redundant(0).seqOffset, 2);
    EXPECT_EQ(red.Redundant(0).length, 3);
    EXPECT_EQ(red.Redundant(0).data, p.data() + data);
    EXPECT_EQ(red.Redundant(1).tsOffset, 960u);
    EXPECT_EQ(red.Redundant(1).length, 700);
    EXPECT_EQ(red.Redundant(1).data, p.data() + data + 3);
    EXPECT_EQ(red.Primary().payloadType, 111);
    EXPECT_EQ(red.Primary().length, 4);
    EXPECT_EQ(red.Primary().data, p.data() + data + 703);
}

TEST(AudioRedPacket, RefusesEveryInconsistentChain) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    std::vector<uint8_t> longChain;
    for (int i = 0; i < AudioRedPacket::kMaxRedundantBlocks + 1; ++i) AddRedundantHeader(&longChain, 111, 960, 0, 1);
    longChain.push_back(111);
    std::vector<uint8_t> pastEnd;
    AddRedundantHeader(&pastEnd, 111, 960, 10, 1);
    pastEnd.push_back(111);
    pastEnd.resize(pastEnd.size() + 9);  // one byte short of the redundant block
    std::vector<uint8_t> cutHeader = {0x80 | 111, 0x0F, 0x00};
    std::vector<uint8_t> noLastHeader;
    AddRedundantHeader(&noLastHeader, 111, 960, 0, 1);
    const Case cases[] = {
        {"empty", {}},
        {"header cut", cutHeader},
        {"no primary header", noLastHeader},
        {"lengths past the end", pastEnd},
        {"chain too long", longChain},
    };
    for (const Case& c : cases) {
        AudioRedPacket red;
        EXPECT_FALSE(red.Parse(c.payload.data(), static_cast<int>(c.payload.size()))) << c.what;
        EXPECT_EQ(red.RedundantCount(), 0) << c.what;
    }
    // The longest chain accepted still parses, with an empty primary.
    std::vector<uint8_t> longest;
    for (int i = 0; i < AudioRedPacket::kMaxRedundantBlocks; ++i) AddRedundantHeader(&longest, 111, 960, 0, 1);
    longest.push_back(111);
    AudioRedPacket red;
    ASSERT_TRUE(red.Parse(longest.data(), static_cast<int>(longest.size())));
    EXPECT_EQ(red.Primary().length, 0);
}

TEST(AudioRedPacket, RebuildsPlainRtpPackets) {
    const uint8_t data[] = {1, 2, 3};
    AudioRedBlock block;
    block.payloadType = 111;
    block.data = data;
    block.length = 3;
    uint8_t out[15];
    ASSERT_EQ(AudioRedPacket::WriteRtp(block, 0xABCD, 0x01020304, 0xDEADBEEF, out, sizeof out), 15);
    RTPHeader h;
    ASSERT_EQ(h.ParseHeader(out, 15), 0);
    EXPECT_EQ(h.mPayloadType, 111);
    EXPECT_EQ(h.mMarkerBit, 0);
    EXPECT_EQ(h.mSequenceNumber, 0xABCD);
    EXPECT_EQ(h.mOriginTs, 0x01020304u);
    EXPECT_EQ(h.mSsrc, 0xDEADBEEFu);
    EXPECT_FALSE(h.mPaddingBitSeen);
    EXPECT_EQ(h.HeaderLength(), 12);
    EXPECT_EQ(out[14], 3);
    EXPECT_EQ(AudioRedPacket::WriteRtp(block, 1, 1, 1, out, 14), -1);  // one byte short
}

TEST(RtpPadding, StripsACountThatFitsAndRefusesOneThatDoesNot) {
    struct Case {
        int payload;
        uint8_t count;
        bool ok;
        int length;  // after the call
    };
    // 12-byte header + payload bytes, the last of which is the count.
    const Case cases[] = {{4, 4, true, 12}, {4, 1, true, 15}, {4, 5, false, 16}, {4, 0, false, 16}, {1, 1, true, 12}};
    for (const Case& c : cases) {
        std::vector<uint8_t> p(12 + c.payload, 0);
        p[0] = 0xA0;  // version 2, padding
        p.back() = c.count;
        RTPHeader h;
        ASSERT_EQ(h.ParseHeader(p.data(), static_cast<int>(p.size())), 0);
        int length = static_cast<int>(p.size());
        EXPECT_EQ(StripRtpPadding(p.data(), &length, h), c.ok) << int(c.count);
        EXPECT_EQ(length, c.length) << int(c.count);
        EXPECT_EQ((p[0] & 0x20) == 0, c.ok) << int(c.count);
    }
}

}  // namespace
}  // namespace NetBit

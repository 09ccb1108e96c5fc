/*
 * Builds RED payloads byte by byte and checks what SplitRed produces: block order, timestamps, red
 * levels and refusals of malformed input. It also checks CheckRedPayloads' filtering against a
 * decoder database with real registrations.
 */
#include "neteq/RedPayloadSplitter.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

// Header of a redundant block: F=1, pt, 14-bit offset, 10-bit length.
void AddRedHeader(std::vector<uint8_t>* p, uint8_t pt, uint32_t offset, size_t length) {
    p->push_back(static_cast<uint8_t>(0x80 | pt));
    // Holds the top 8 of the 14 offset bits; the low 6 share the next byte with the top 2 length
    // bits. For example, offset 1920 gives bytes 30 and 0.
    p->push_back(static_cast<uint8_t>(offset >> 6));
    p->push_back(static_cast<uint8_t>(((offset & 0x3F) << 2) | (length >> 8)));
    p->push_back(static_cast<uint8_t>(length & 0xFF));
}

// Creates a single packet with payload type 127, the type the last test registers as red.
PacketList One(std::vector<uint8_t> payload, uint32_t ts = 10000, uint16_t seq = 5) {
    PacketList list;
    list.emplace_back();
    list.back().payload = std::move(payload);
    list.back().timestamp = ts;
    list.back().sequence_number = seq;
    list.back().payload_type = 127;
    return list;
}

TEST(RedPayloadSplitterTest, SplitsIntoBlocksOldestFirst) {
    std::vector<uint8_t> p;
    // Adds two redundant blocks of 2 and 3 bytes, 1920 and 960 timestamp units old; the primary's
    // 4 bytes are whatever remains.
    AddRedHeader(&p, 96, 1920, 2);
    AddRedHeader(&p, 96, 960, 3);
    p.push_back(97);  // primary header
    for (uint8_t b : {1, 1, 2, 2, 2, 3, 3, 3, 3}) p.push_back(b);
    PacketList list = One(p);
    ASSERT_TRUE(RedPayloadSplitter::SplitRed(&list));
    ASSERT_EQ(list.size(), 3u);
    auto it = list.begin();
    EXPECT_EQ(it->timestamp, 10000u - 1920);
    // The oldest block is two steps from the primary, so its red level is 2.
    EXPECT_EQ(it->priority.red_level, 2);
    EXPECT_EQ(it->payload, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(it->sequence_number, 5);
    ++it;
    EXPECT_EQ(it->timestamp, 10000u - 960);
    EXPECT_EQ(it->priority.red_level, 1);
    EXPECT_EQ(it->payload, (std::vector<uint8_t>{2, 2, 2}));
    ++it;
    EXPECT_EQ(it->timestamp, 10000u);
    EXPECT_EQ(it->payload_type, 97);
    EXPECT_TRUE(it->priority.is_primary());
    EXPECT_EQ(it->payload, (std::vector<uint8_t>{3, 3, 3, 3}));
}

TEST(RedPayloadSplitterTest, MalformedPayloadsAreRefused) {
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});                          // nothing
    bad.push_back({0x80 | 96, 0, 0});           // header cut short
    bad.push_back({0x80 | 96, 0, 0, 5, 97, 1}); // block longer than the data
    bad.push_back({0x80 | 96, 0, 0, 0, 97});    // only empty blocks
    std::vector<uint8_t> chain;
    for (int i = 0; i < 40; ++i) AddRedHeader(&chain, 96, 0, 0);  // headers without end
    chain.push_back(97);
    chain.push_back(1);
    bad.push_back(chain);
    for (const auto& p : bad) {
        PacketList list = One(p);
        // The payload size in the message tells which case failed. Each refusal must also leave
        // the list empty.
        EXPECT_FALSE(RedPayloadSplitter::SplitRed(&list)) << p.size();
        EXPECT_TRUE(list.empty());
    }
    // An empty redundant block is left out; the primary stays.
    PacketList list = One({0x80 | 96, 0, 0, 0, 97, 9});
    ASSERT_TRUE(RedPayloadSplitter::SplitRed(&list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().payload, std::vector<uint8_t>{9});
}

TEST(RedPayloadSplitterTest, CheckDropsUnknownAndNestedBlocks) {
    DecoderDatabase db(CreateBuiltinAudioDecoderFactory());
    db.RegisterPayload(96, SdpAudioFormat("opus", 48000, 2));
    db.RegisterPayload(127, SdpAudioFormat("red", 8000, 1));
    PacketList list;
    // 96 is opus, 55 is unregistered and 127 is red, so only the two 96 entries survive.
    for (uint8_t pt : {96, 55, 127, 96}) {
        list.emplace_back();
        list.back().payload_type = pt;
    }
    RedPayloadSplitter::CheckRedPayloads(&list, db);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().payload_type, 96);
}

}  // namespace
}  // namespace webrtc_vrio

#include "publish/AudioRedBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace {

AudioRedFrame Frame(uint64_t index, uint32_t ts, const std::vector<uint8_t>& data, uint8_t pt = 111) {
    AudioRedFrame f;
    f.payloadType = pt;
    f.rtpTimestamp = ts;
    f.index = index;
    f.data = data.data();
    f.length = static_cast<int>(data.size());
    return f;
}

TEST(AudioRedBuilder, WritesHeadersThenRedundantDataOldestFirstThenThePrimary) {
    const std::vector<uint8_t> old4 = {1, 2, 3};
    const std::vector<uint8_t> prev(700, 0x5A);  // a length that needs the 10th bit
    const std::vector<uint8_t> top(1023, 0x11);  // the largest length and offset that fit
    const std::vector<uint8_t> primaryData = {0xAA, 0xBB};
    const AudioRedFrame primary = Frame(20, 100000, primaryData);
    const std::vector<AudioRedFrame> blocks = {Frame(4, 100000 - 16383, top), Frame(16, 100000 - 3840, old4),
                                               Frame(19, 100000 - 960, prev)};
    std::vector<uint8_t> out;
    ASSERT_EQ(AudioRedBuilder::Write(primary, blocks, &out), 3);
    const std::vector<uint8_t> headers = {
        0xEF, 0xFF, 0xFF, 0xFF, 16,    // pt 111, offset 16383, length 1023, index 16 back
        0xEF, 0x3C, 0x00, 0x03, 4,     // offset 3840, length 3, index 4 back
        0xEF, 0x0F, 0x02, 0xBC, 1,     // offset 960, length 700, index 1 back
        0x6F,                          // the primary's header
    };
    ASSERT_EQ(out.size(), headers.size() + 1023 + 3 + 700 + 2);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(headers.size())), headers);
    size_t pos = headers.size();
    EXPECT_EQ(out[pos], 0x11);
    EXPECT_EQ(out[pos + 1022], 0x11);
    pos += 1023;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<long>(pos), out.begin() + static_cast<long>(pos + 3)),
              old4);
    pos += 3;
    EXPECT_EQ(out[pos], 0x5A);
    EXPECT_EQ(out[pos + 699], 0x5A);
    pos += 700;
    EXPECT_EQ(out[pos], 0xAA);
    EXPECT_EQ(out[pos + 1], 0xBB);
}

TEST(AudioRedBuilder, LeavesOutFramesThatDoNotFitTheirFields) {
    const std::vector<uint8_t> small = {9, 9};
    const std::vector<uint8_t> big(1024, 7);
    const std::vector<uint8_t> primaryData = {0xAA};
    const AudioRedFrame primary = Frame(1000, 50000, primaryData, 0);
    struct Case {
        const char* name;
        AudioRedFrame redundant;
    } cases[] = {
        {"timestamp offset of 2^14", Frame(999, 50000 - 16384, small)},
        {"length of 2^10", Frame(999, 50000 - 960, big)},
        {"timestamp after the primary's", Frame(999, 50001, small)},
        {"index offset of 256", Frame(1000 - 256, 50000 - 960, small)},
        {"same index as the primary", Frame(1000, 50000 - 960, small)},
        {"empty frame", Frame(999, 50000 - 960, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        EXPECT_EQ(AudioRedBuilder::Write(primary, {c.redundant}, &out), 0);
        EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xAA}));
    }
    // One that fits beside one that does not: only the fitting one goes in.
    std::vector<uint8_t> out;
    EXPECT_EQ(AudioRedBuilder::Write(primary, {Frame(990, 50000 - 16384, small), Frame(999, 50000 - 960, small)}, &out),
              1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xEF, 0x0F, 0x00, 0x02, 1, 0x00, 9, 9, 0xAA}));
}

TEST(AudioRedBuilder, SelectsEveryThirdFrameBackWithinCopiesAndBytes) {
    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < 12; ++i) payloads.emplace_back(static_cast<size_t>(i < 4 ? 100 : 300), static_cast<uint8_t>(i));
    // history[0] is the frame before the primary (index 99), history[k] the one k + 1 back.
    std::vector<AudioRedFrame> history;
    for (int i = 0; i < 12; ++i) {
        history.push_back(Frame(99 - static_cast<uint64_t>(i), 96000 - 960u * static_cast<uint32_t>(i + 1),
                                payloads[static_cast<size_t>(i)]));
    }
    const std::vector<uint8_t> primaryData = {0};
    const AudioRedFrame primary = Frame(100, 96000, primaryData);

    struct Case {
        const char* name;
        int copies;
        std::vector<uint64_t> indexes;  // oldest first
    } cases[] = {
        {"one copy: the previous frame", 1, {99}},
        {"two copies: the previous frame and the one four back", 2, {96, 99}},
        // 100 + 100 + 300 bytes reach the 500-byte bound before the fourth copy.
        {"bytes bound the copies", 4, {93, 96, 99}},
        {"no copies", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> got;
        for (const auto& f : AudioRedBuilder::Select(primary, history, c.copies)) got.push_back(f.index);
        EXPECT_EQ(got, c.indexes);
    }

    // A leap in the timestamps right before the previous frame: the frames behind it no longer
    // fit a 14-bit offset and are passed over, not wrapped.
    for (size_t i = 1; i < history.size(); ++i) history[i].rtpTimestamp -= 20000;
    std::vector<uint64_t> got;
    for (const auto& f : AudioRedBuilder::Select(primary, history, 3)) got.push_back(f.index);
    EXPECT_EQ(got, (std::vector<uint64_t>{99}));
}

}  // namespace
}  // namespace NetBit

// Redundancy payloads the publisher builds, read back by the receiver's reader of the same layout.
#include <gtest/gtest.h>

#include <vector>

#include "publish/AudioRedBuilder.h"
#include "receive/AudioRedPacket.h"

namespace NetBit {
namespace {

TEST(AudioRedRoundTrip, TheReceiverRebuildsEveryFrameTheBuilderCarried) {
    // Twelve 20 ms Opus frames of growing size, then a gap of 400 ms and three more.
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<AudioRedFrame> frames;
    uint32_t ts = 4294960000u;  // the timestamps wrap on the way
    for (int i = 0; i < 15; ++i) {
        payloads.emplace_back(static_cast<size_t>(40 + 70 * i), static_cast<uint8_t>(i));
        if (i == 12) ts += 19200;
        AudioRedFrame f;
        f.payloadType = 111;
        f.rtpTimestamp = ts;
        f.index = 65530 + static_cast<uint64_t>(i);
        frames.push_back(f);
        ts += 960;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].data = payloads[i].data();
        frames[i].length = static_cast<int>(payloads[i].size());
    }

    int carried = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<AudioRedFrame> history(frames.rend() - static_cast<long>(n), frames.rend());  // newest first
        const std::vector<AudioRedFrame> chosen = AudioRedBuilder::Select(frames[n], history, 3);
        std::vector<uint8_t> payload;
        ASSERT_EQ(AudioRedBuilder::Write(frames[n], chosen, &payload), static_cast<int>(chosen.size()));

        AudioRedPacket red;
        ASSERT_TRUE(red.Parse(payload.data(), static_cast<int>(payload.size())));
        ASSERT_EQ(red.RedundantCount(), static_cast<int>(chosen.size()));
        for (int b = 0; b < red.RedundantCount(); ++b) {
            const AudioRedBlock& block = red.Redundant(b);
            const AudioRedFrame& want = chosen[static_cast<size_t>(b)];
            EXPECT_EQ(block.payloadType, 111);
            EXPECT_EQ(frames[n].rtpTimestamp - block.tsOffset, want.rtpTimestamp);
            EXPECT_EQ(static_cast<uint16_t>(frames[n].index - block.seqOffset), static_cast<uint16_t>(want.index));
            EXPECT_EQ(std::vector<uint8_t>(block.data, block.data + block.length),
                      std::vector<uint8_t>(want.data, want.data + want.length));
        }
        EXPECT_EQ(std::vector<uint8_t>(red.Primary().data, red.Primary().data + red.Primary().length), payloads[n]);
        carried += red.RedundantCount();
        if (n >= 12) {
            // Behind the gap the frames lie more than 16383 ticks back: none may be carried.
            for (const AudioRedFrame& c : chosen) EXPECT_GE(c.index, frames[12].index);
        }
    }
    EXPECT_GT(carried, 10);
}

}  // namespace
}  // namespace NetBit

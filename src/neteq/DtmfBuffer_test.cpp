#include "neteq/DtmfBuffer.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

TEST(DtmfBufferTest, ParseEvent) {
    DtmfEvent e;
    const uint8_t payload[] = {7, 0x80 | 10, 0x01, 0x40};
    ASSERT_EQ(DtmfBuffer::ParseEvent(1234, payload, 4, &e), DtmfBuffer::kOK);
    EXPECT_EQ(e.event_no, 7);
    EXPECT_TRUE(e.end_bit);
    EXPECT_EQ(e.volume, 10);
    EXPECT_EQ(e.duration, 320);
    EXPECT_EQ(e.timestamp, 1234u);
    EXPECT_EQ(DtmfBuffer::ParseEvent(0, payload, 3, &e), DtmfBuffer::kPayloadTooShort);
    EXPECT_EQ(DtmfBuffer::ParseEvent(0, nullptr, 4, &e), DtmfBuffer::kInvalidPointer);
}

TEST(DtmfBufferTest, EventsMergeAndPlayInTime) {
    DtmfBuffer buffer(8000);  // 50 ms extrapolation = 400 samples
    const struct { int no, volume, duration; bool valid; } inserts[] = {
        {1, 10, 160, true}, {16, 10, 160, false}, {1, 64, 160, false}, {1, 10, 0, false}, {-1, 10, 160, false}};
    for (const auto& c : inserts) {
        DtmfEvent e;
        e.timestamp = 1000;
        e.event_no = c.no;
        e.volume = c.volume;
        e.duration = c.duration;
        EXPECT_EQ(buffer.InsertEvent(e) == DtmfBuffer::kOK, c.valid) << c.no << "/" << c.volume << "/" << c.duration;
    }
    // A later report of the same event extends it and ends it.
    DtmfEvent update;
    update.timestamp = 1000;
    update.event_no = 1;
    update.duration = 800;
    update.end_bit = true;
    ASSERT_EQ(buffer.InsertEvent(update), DtmfBuffer::kOK);
    EXPECT_EQ(buffer.Length(), 1u);
    DtmfEvent next = update;
    next.timestamp = 3000;
    next.event_no = 2;
    next.end_bit = false;
    next.duration = 160;
    ASSERT_EQ(buffer.InsertEvent(next), DtmfBuffer::kOK);

    DtmfEvent out;
    EXPECT_FALSE(buffer.GetEvent(999, &out));
    ASSERT_TRUE(buffer.GetEvent(1000, &out));
    EXPECT_EQ(out.duration, 800);
    ASSERT_TRUE(buffer.GetEvent(1799, &out));
    EXPECT_EQ(out.event_no, 1);
    EXPECT_FALSE(buffer.GetEvent(1800, &out));  // ended; dropped
    EXPECT_EQ(buffer.Length(), 1u);
    ASSERT_TRUE(buffer.GetEvent(3500, &out));    // no end yet: extrapolated 400 past its 160
    EXPECT_EQ(out.event_no, 2);
    EXPECT_FALSE(buffer.GetEvent(3560, &out));
    EXPECT_TRUE(buffer.Empty());
}

}  // namespace
}  // namespace webrtc_vrio

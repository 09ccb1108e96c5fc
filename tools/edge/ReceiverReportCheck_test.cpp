// Receiver reports held against the deliveries: the interval's expected count, the received
// count within the margin a report's cut leaves, per-interval loss, and the highest number.
#include "ReceiverReportCheck.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace zrtc {
namespace edge {
namespace {

void Deliver(ReceiverReportCheck* c, std::initializer_list<uint64_t> seqs) {
    for (uint64_t s : seqs) c->OnDelivered(s);
}

void DeliverRange(ReceiverReportCheck* c, uint64_t from, uint64_t to, uint64_t except = ~uint64_t{0}) {
    for (uint64_t s = from; s <= to; ++s)
        if (s != except) c->OnDelivered(s);
}

TEST(ReceiverReportCheck, LossOfEachIntervalAgainstTheDeliveries) {
    ReceiverReportCheck c;
    DeliverRange(&c, 100, 109, 103);  // 103 lost on the link
    // First report: 10 expected from the first delivery, 9 arrived: 1 lost, 1/10 of 256.
    ReceiverReportCheck::Verdict v = c.Check(109, 25, 1);
    EXPECT_TRUE(v.first);
    EXPECT_TRUE(v.highestOk);
    EXPECT_TRUE(v.lossOk) << v.Text(25, 1);
    EXPECT_EQ(10u, v.expected);
    EXPECT_EQ(9u, v.receivedMin);
    EXPECT_EQ(9u, v.receivedMax);

    // Second interval: 112 lost, 103 repaired late: 10 expected, 10 arrived, nothing lost in this
    // interval. A running total (1) would be wrong, and so would a fraction other than 0.
    DeliverRange(&c, 110, 115, 112);
    Deliver(&c, {103});
    DeliverRange(&c, 116, 119);
    ReceiverReportCheck check2 = c;
    ReceiverReportCheck check3 = c;
    v = c.Check(119, 0, 0);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.highestOk);
    EXPECT_TRUE(v.lossOk) << v.Text(0, 0);
    EXPECT_EQ(10u, v.expected);
    EXPECT_FALSE(check2.Check(119, 0, 1).lossOk) << "a running total is not this interval's loss";
    EXPECT_FALSE(check3.Check(119, 25, 0).lossOk);
}

TEST(ReceiverReportCheck, RepairsDeliveredAfterTheHighestWidenTheRange) {
    ReceiverReportCheck c;
    DeliverRange(&c, 0, 9, 4);
    Deliver(&c, {4, 10});
    // Highest 9: the client may or may not have processed the repair of 4 before reporting.
    const ReceiverReportCheck::Verdict v = c.Check(9, 0, 0);
    EXPECT_TRUE(v.highestOk);
    EXPECT_EQ(9u, v.receivedMin);
    EXPECT_EQ(10u, v.receivedMax);
    EXPECT_EQ(0u, v.lostMin);
    EXPECT_EQ(1u, v.lostMax);
    EXPECT_TRUE(v.lossOk);
    ReceiverReportCheck other;
    DeliverRange(&other, 0, 9, 4);
    Deliver(&other, {4, 10});
    EXPECT_TRUE(other.Check(9, 25, 1).lossOk);
}

TEST(ReceiverReportCheck, HighestMustBeTheDeliveredOne) {
    struct Case {
        const char* what;
        uint32_t highest;
        bool ok;
    } cases[] = {
        {"the highest delivered", 9, true},
        {"an earlier cut of the deliveries", 5, true},
        {"never delivered", 12, false},
        {"lost on the link", 3, false},
        {"cycles off by one", 0x10000 + 9, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ReceiverReportCheck c;
        DeliverRange(&c, 0, 9, 3);
        EXPECT_EQ(k.ok, c.Check(k.highest, 0, 0).highestOk);
    }
}

TEST(ReceiverReportCheck, CyclesCountFromTheFirstDelivery) {
    ReceiverReportCheck c;
    DeliverRange(&c, 65534, 65540);  // the sender's count runs on; the wire wraps after 65535
    const ReceiverReportCheck::Verdict v = c.Check(65540, 0, 0);
    EXPECT_TRUE(v.highestOk);
    EXPECT_EQ(7u, v.expected);
    EXPECT_TRUE(v.lossOk);
    // The same stream seen from a first packet after the wrap has no cycle yet.
    ReceiverReportCheck late;
    DeliverRange(&late, 65536 + 3, 65536 + 9);
    EXPECT_TRUE(late.Check(9, 0, 0).highestOk);
}

}  // namespace
}  // namespace edge
}  // namespace zrtc

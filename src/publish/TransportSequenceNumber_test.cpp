#include "publish/TransportSequenceNumber.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "osal/Thread.h"

namespace NetBit {
namespace {

TEST(TransportSequenceNumber, CountsUpAndWraps) {
    TransportSequenceNumber counter(65534);
    EXPECT_EQ(counter.GetTranSeqNum(), 65534);
    EXPECT_EQ(counter.GetTranSeqNum(), 65535);
    EXPECT_EQ(counter.GetTranSeqNum(), 0);
    EXPECT_EQ(counter.GetTranSeqNum(), 1);
}

TEST(TransportSequenceNumber, TwoSendersDrawOneSequenceWithoutRepeats) {
    // The audio sender and the pacer draw at the same time: together they must see every number
    // once, as the edge's feedback describes one sequence.
    constexpr int kPerThread = 20000;
    TransportSequenceNumber counter;
    std::vector<uint16_t> drawn[2];
    struct Drawer {
        const char* name;
        TransportSequenceNumber* counter;
        std::vector<uint16_t>* out;
        static void Run(void* arg) {
            auto* d = static_cast<Drawer*>(arg);
            osal::SetCurrentThreadName(d->name);
            d->out->reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) d->out->push_back(d->counter->GetTranSeqNum());
        }
    };
    Drawer audio{"AudioSenderThr", &counter, &drawn[0]};
    Drawer pacer{"PacedSenderThr", &counter, &drawn[1]};
    osal::thread a(&Drawer::Run, &audio);
    osal::thread b(&Drawer::Run, &pacer);
    a.join();
    b.join();
    std::set<uint16_t> all(drawn[0].begin(), drawn[0].end());
    all.insert(drawn[1].begin(), drawn[1].end());
    EXPECT_EQ(all.size(), 2u * kPerThread);
    EXPECT_EQ(*all.begin(), 0);
    EXPECT_EQ(*all.rbegin(), 2 * kPerThread - 1);
}

}  // namespace
}  // namespace NetBit

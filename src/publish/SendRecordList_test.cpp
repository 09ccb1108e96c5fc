#include "publish/SendRecordList.h"

#include <gtest/gtest.h>

#include <atomic>

#include "osal/Thread.h"

namespace NetBit {
namespace {

TEST(SendRecordList, KeepsTheNewestAndFindsTheNewestOfARepeatedNumber) {
    SendRecordList list(SendRecordList::kAudioCapacity);
    for (int i = 0; i < 150; ++i) {
        list.Append({static_cast<uint16_t>(i), static_cast<uint16_t>(1000 + i), 100 + i, i});
    }
    EXPECT_EQ(list.Size(), SendRecordList::kAudioCapacity);
    SendRecord r;
    EXPECT_FALSE(list.Find(49, &r));  // trimmed
    ASSERT_TRUE(list.Find(50, &r));
    EXPECT_EQ(r.rtpSeq, 1050);
    EXPECT_EQ(r.size, 150);
    // After the 16-bit number wraps the same number may be held twice: the newer one answers.
    list.Append({50, 7, 9, 500});
    ASSERT_TRUE(list.Find(50, &r));
    EXPECT_EQ(r.rtpSeq, 7);
    EXPECT_EQ(r.sendTimeMs, 500);
}

// A lookup racing with appends that trim: every record read must be whole (its fields agree
// with one another), which holds only when it is copied before the lock is released.
TEST(SendRecordList, LookupsWhileTheSenderTrimsReadWholeRecords) {
    constexpr int kAppends = 200000;
    SendRecordList list(SendRecordList::kVideoCapacity);
    struct Sender {
        SendRecordList* list;
        static void Run(void* arg) {
            osal::SetCurrentThreadName("PacedSenderThr");
            auto* s = static_cast<Sender*>(arg);
            for (int i = 0; i < kAppends; ++i) {
                const uint16_t tsn = static_cast<uint16_t>(i);
                s->list->Append({tsn, static_cast<uint16_t>(tsn ^ 0x5555), i, static_cast<int64_t>(i) * 2});
            }
        }
    } sender{&list};
    osal::thread t(&Sender::Run, &sender);
    int found = 0;
    for (int round = 0; round < 200; ++round) {
        for (uint16_t tsn = static_cast<uint16_t>(round * 37); tsn != static_cast<uint16_t>(round * 37 + 50); ++tsn) {
            SendRecord r;
            if (!list.Find(tsn, &r)) continue;
            ++found;
            ASSERT_EQ(r.rtpSeq, static_cast<uint16_t>(tsn ^ 0x5555));
            ASSERT_EQ(static_cast<uint16_t>(r.size), tsn);
            ASSERT_EQ(r.sendTimeMs, static_cast<int64_t>(r.size) * 2);
        }
    }
    t.join();
    EXPECT_EQ(list.Size(), SendRecordList::kVideoCapacity);
    (void)found;  // how many lookups hit depends on the scheduling; their content must not
}

}  // namespace
}  // namespace NetBit

// Request records on a clock passed in: matching by message id, the 4000 ms lifetime at both ends
// (on take and on the next add), repeated answers, and message ids that wrap.
#include "mcdn/CommandRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace zeqmcdn {
namespace {

CommandRecord Rec(const char* invoke, int64_t created) { return CommandRecord{invoke, "zrtc://e/live/s", created}; }

TEST(McdnCommandRecords, AnswerTakesItsRecordWithinTheLifetime) {
    struct Case {
        const char* name;
        int64_t answerAfterMs;
        bool matched;
    };
    const Case cases[] = {
        {"at once", 0, true},
        {"at the lifetime", CommandRecords::kLifetimeMs, true},
        {"one ms after the lifetime", CommandRecords::kLifetimeMs + 1, false},
        {"five seconds later", 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRecords records;
        records.Add(123, Rec("0-stop-0-abc", 10000), 10000);
        CommandRecord out;
        EXPECT_EQ(records.Take(123, 10000 + c.answerAfterMs, &out), c.matched);
        if (c.matched) {
            EXPECT_EQ(out.invokeId, "0-stop-0-abc");
            EXPECT_EQ(out.streamUrl, "zrtc://e/live/s");
            EXPECT_EQ(out.created, 10000);
        }
        // Matched or late, the record is gone: a second answer finds nothing.
        EXPECT_EQ(records.Size(), 0u);
        EXPECT_FALSE(records.Take(123, 10000, &out));
    }
}

TEST(McdnCommandRecords, AddDropsOnlyRecordsPastTheLifetime) {
    CommandRecords records;
    records.Add(1, Rec("a", 0), 0);
    records.Add(2, Rec("b", 1000), 1000);
    records.Add(3, Rec("c", 4000), 4000);
    // At 5000: record 1 is 5000 ms old (dropped), record 2 exactly 4000 ms (kept).
    records.Add(4, Rec("d", 5000), 5000);
    EXPECT_EQ(records.Size(), 3u);
    CommandRecord out;
    EXPECT_FALSE(records.Take(1, 5000, &out));
    ASSERT_TRUE(records.Take(2, 5000, &out));
    EXPECT_EQ(out.invokeId, "b");
    EXPECT_TRUE(records.Take(3, 5000, &out));
    EXPECT_TRUE(records.Take(4, 5000, &out));
}

TEST(McdnCommandRecords, IdsAreExactAndASameIdReplaces) {
    CommandRecords records;
    records.Add(0xFFFF, Rec("last", 0), 0);
    records.Add(0, Rec("wrapped", 0), 0);  // the message-id counter wrapped
    records.Add(7, Rec("old", 0), 0);
    records.Add(7, Rec("new", 10), 10);
    CommandRecord out;
    EXPECT_FALSE(records.Take(8, 10, &out));
    ASSERT_TRUE(records.Take(7, 10, &out));
    EXPECT_EQ(out.invokeId, "new");
    ASSERT_TRUE(records.Take(0, 10, &out));
    EXPECT_EQ(out.invokeId, "wrapped");
    ASSERT_TRUE(records.Take(0xFFFF, 10, &out));
    EXPECT_EQ(out.invokeId, "last");
}

}  // namespace
}  // namespace zeqmcdn

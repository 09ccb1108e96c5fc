// The session context's reconnect decisions as sequences of checks on a clock passed in: the
// 6000 ms hold-off, immediate requests, stuck streams, one connection-lost per failure episode.
#include "api/ReconnectPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeqmcdn {
namespace {

using Action = ReconnectPolicy::Action;

// The expected outcome of one check. `broken` is what the stream-stuck callback answers at that
// moment.
struct Step {
    int64_t now;
    bool need;
    bool immediate;
    bool broken;
    Action action;
    const char* reason;  // null: no "Reconnecting" line
};

struct Sequence {
    const char* name;
    bool autoReconnect;
    std::vector<Step> steps;
};

// Each sequence runs on a fresh policy whose hold-off starts at 0. For example, in the first
// sequence, 5999 - 0 < 6000 gives nothing, 6000 reloads and moves the base to 6000, 11999 - 6000 =
// 5999 gives nothing again, and 12000 reloads.
TEST(McdnContext1ReconnectPolicy, Sequences) {
    const char* kImmediate = "need immediate reconnect.";
    const char* kNeed = "connection error or stuck.";
    const char* kStuck = "stream stuck detected.";
    const Sequence sequences[] = {
        {"auto: a failing stream reloads at most every 6000 ms",
         true,
         {{5999, true, false, false, Action::kNone, nullptr},
          {6000, true, false, false, Action::kReload, kNeed},
          {6001, true, false, false, Action::kNone, nullptr},
          {11999, true, false, false, Action::kNone, nullptr},
          {12000, true, false, false, Action::kReload, kNeed}}},
        {"auto: an immediate need reloads inside the hold-off and starts a new one",
         true,
         {{100, true, true, false, Action::kReload, kImmediate},
          {200, true, true, false, Action::kReload, kImmediate},
          {6199, true, false, false, Action::kNone, nullptr},
          {6200, true, false, false, Action::kReload, kNeed}}},
        {"auto: a stuck stream reloads once the hold-off is over",
         true,
         {{3000, false, false, true, Action::kNone, nullptr},
          {6000, false, false, false, Action::kNone, nullptr},
          {6500, false, false, true, Action::kReload, kStuck},
          {7000, false, false, true, Action::kNone, nullptr}}},
        {"manual: one connection-lost per episode, the line every time",
         false,
         {{6000, true, false, false, Action::kNotifyConnLost, kNeed},
          {6500, true, false, false, Action::kNone, kNeed},
          {20000, false, false, true, Action::kNone, kStuck},
          {20500, false, false, false, Action::kNone, nullptr},  // the episode ends
          {21000, true, false, false, Action::kNotifyConnLost, kNeed}}},
        {"manual: an immediate need is told once too, the hold-off never moves",
         false,
         {{10, true, true, false, Action::kNotifyConnLost, kImmediate},
          {20, true, true, false, Action::kNone, kImmediate},
          {30, false, false, false, Action::kNone, nullptr},  // inside the hold-off: episode over
          {40, true, true, false, Action::kNotifyConnLost, kImmediate},
          {6000, true, false, false, Action::kNone, kNeed}}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        ReconnectPolicy policy(0);
        for (const Step& s : seq.steps) {
            SCOPED_TRACE(s.now);
            // The lambda copies the step's `broken` answer, so the stuck check sees exactly what
            // that step scripted.
            const auto d = policy.Check(s.now, s.need, s.immediate, seq.autoReconnect, [&] { return s.broken; });
            EXPECT_EQ(d.action, s.action);
            // A null reason is compared as an empty string so that a missing "Reconnecting" line
            // can be expected explicitly.
            EXPECT_EQ(d.reason ? std::string(d.reason) : "", s.reason ? std::string(s.reason) : "");
            // Every reload must restart the hold-off at the time of that check.
            if (d.action == Action::kReload) {
                EXPECT_EQ(policy.BaseMs(), s.now);
            }
        }
    }
}

// With the base at 1000 the hold-off lasts until 7000.
TEST(McdnContext1ReconnectPolicy, StreamAskedOnlyWithoutNeedAfterTheHoldOff) {
    ReconnectPolicy policy(1000);
    int asked = 0;
    auto broken = [&] {
        ++asked;
        return false;
    };
    // 6999 - 1000 = 5999 is still inside the hold-off, so the callback is not asked even though
    // auto is on.
    policy.Check(6999, false, false, true, broken);  // inside the hold-off
    // A reported need is acted on or suppressed without consulting the stream.
    policy.Check(7000, true, false, false, broken);  // a need answers first
    policy.Check(7000, true, true, false, broken);
    EXPECT_EQ(asked, 0);
    // Only a check with no need after the hold-off reaches the callback, exactly once.
    policy.Check(7000, false, false, true, broken);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace zeqmcdn

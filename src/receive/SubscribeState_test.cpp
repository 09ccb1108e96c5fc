// The subscription state machine on a simulated clock: answers, retries, time-outs and the stop
// and pause that follow failures.
#include "receive/SubscribeState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeqmcdn {
namespace {

struct Recorder : SubscribeActions {
    std::vector<std::string> log;
    bool needUpdate = false;
    void SendSubscribe() override { log.push_back("subscribe"); }
    void SendSubscribeUpdate() override { log.push_back("update"); }
    void SendStop() override { log.push_back("stop"); }
    void Post(unsigned code, const std::string& text) override { log.push_back(std::to_string(code) + " " + text); }
    bool NeedSubscribeUpdate(int64_t) override { return needUpdate; }
};

class SubscribeStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        s.wantAudio = s.wantVideo = true;
        s.state = SubscribeState::kSubscribe;
    }
    void Step(int64_t at) { s.stateTransfer(at, 10000, r); }
    SubscribeState s;
    Recorder r;
};

TEST_F(SubscribeStateTest, NothingIsSubscribedUnlessATrackIsWanted) {
    s.wantAudio = s.wantVideo = false;
    Step(0);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(SubscribeState::kSubscribe, s.state);
}

TEST_F(SubscribeStateTest, ResultsDecideTheNextState) {
    struct Case {
        int code;
        int state;
        const char* posted;
    } cases[] = {
        {200, SubscribeState::kSubscribed, nullptr}, {403, SubscribeState::kWaitResult, nullptr},
        {404, SubscribeState::kNotFound, "20013 "},  {601, SubscribeState::kSubscribe, nullptr},
        {500, SubscribeState::kNotFound, "20020 code:500"},
    };
    for (const Case& c : cases) {
        SetUp();
        r.log.clear();
        Step(1000);
        ASSERT_EQ(SubscribeState::kWaitResult, s.state);
        s.subResult = c.code;
        Step(1100);
        EXPECT_EQ(c.state, s.state) << c.code;
        if (c.posted) {
            ASSERT_EQ(2u, r.log.size());
            EXPECT_EQ(c.posted, r.log[1]);
        }
        if (c.code == 601) {  // straight back to a new Subscribe at the next pass
            Step(1200);
            EXPECT_EQ(SubscribeState::kWaitResult, s.state);
            EXPECT_EQ("subscribe", r.log.back());
        }
    }
}

TEST_F(SubscribeStateTest, NoAnswerTimesOutStopsAndRetriesAfterFourSeconds) {
    Step(0);
    Step(9999);
    EXPECT_EQ(SubscribeState::kWaitResult, s.state);
    Step(10000);
    EXPECT_EQ(SubscribeState::kTimedOut, s.state);
    EXPECT_EQ("20012 cost:10000", r.log.back());
    Step(10001);
    EXPECT_EQ("stop", r.log.back());
    EXPECT_EQ(SubscribeState::kStopping, s.state);
    Step(14000);
    EXPECT_EQ(SubscribeState::kStopping, s.state);
    Step(14001);  // no stop answer: the hold-off ends it
    Step(14002);
    EXPECT_EQ(SubscribeState::kSubscribe, s.state);
    Step(14003);
    EXPECT_EQ("subscribe", r.log.back());
}

TEST_F(SubscribeStateTest, FailingUpdatesGiveUpThenResubscribeAfterTheStopAnswer) {
    Step(0);
    s.subResult = 200;
    Step(10);
    ASSERT_EQ(SubscribeState::kSubscribed, s.state);
    r.needUpdate = true;
    Step(500);  // before the first check
    EXPECT_EQ(SubscribeState::kSubscribed, s.state);
    int64_t t = 1010;
    int updates = 0;
    while (s.state != SubscribeState::kGiveUp && t < 100000) {
        Step(t);
        if (s.state == SubscribeState::kWaitUpdate && r.log.back() == "update") {
            ++updates;
            r.log.push_back("-");
            s.updateResult = 500;  // refused
        }
        t += 100;
    }
    EXPECT_EQ(5, updates);  // the first try and four retries
    Step(t);
    EXPECT_EQ("stop", r.log.back());
    EXPECT_EQ("20012 ", r.log[r.log.size() - 2]);
    EXPECT_FALSE(s.monitor.Running());
    s.stopResult = 200;
    Step(t + 10);
    EXPECT_EQ(SubscribeState::kPause, s.state);
    Step(t + 1009);
    EXPECT_EQ(SubscribeState::kPause, s.state);
    Step(t + 1010);
    Step(t + 1011);
    EXPECT_EQ("subscribe", r.log.back());
}

TEST_F(SubscribeStateTest, ResetRestoresEverything) {
    Step(0);
    s.subResult = 200;
    s.audioGranted = false;
    Step(1);
    s.Reset();
    EXPECT_EQ(SubscribeState::kIdle, s.state);
    EXPECT_TRUE(s.audioGranted);
    EXPECT_EQ(0, s.subResult);
    EXPECT_FALSE(s.monitor.Running());
}

// The machine run over one script of answers, stepped every millisecond or only at the deadlines it
// names (and when an answer or a call comes, as the worker is woken then): it does the same things
// at the same times, and never names a deadline of "at once" over and over.
struct TimedRecorder : SubscribeActions {
    SubscribeState* s = nullptr;
    int64_t now = 0;
    bool needUpdate = false;
    std::vector<std::string> log;
    void Add(const std::string& what) { log.push_back(std::to_string(now) + " " + what); }
    void SendSubscribe() override { Add("subscribe"); }
    void SendSubscribeUpdate() override { Add("update"); }
    void SendStop() override { Add("stop"); }
    void Post(unsigned code, const std::string& text) override { Add(std::to_string(code) + " " + text); }
    // As the participant does: the monitor's report schedule is stamped here.
    bool NeedSubscribeUpdate(int64_t at) override {
        s->monitor.ReportDue(at);
        return needUpdate;
    }
};

std::vector<std::string> WalkScript(bool by_deadlines) {
    SubscribeState s;
    TimedRecorder r;
    r.s = &s;
    s.wantAudio = s.wantVideo = true;
    s.state = SubscribeState::kSubscribe;
    // What comes from outside, and when: answers (results) and a change of the wanted tracks.
    auto event = [&](int64_t t) {
        switch (t) {
            case 14500: s.subResult = 200; return true;       // after the first Subscribe timed out
            case 20000: r.needUpdate = true; return true;     // a call changes the wanted tracks
            case 26500: s.stopResult = 200; return true;      // after the updates gave up
            case 28000: s.subResult = 403; return true;       // refused for now: no deadline
            case 40000: s.subResult = 601; return true;       // try again
            case 40200: s.subResult = 404; return true;
            default: return false;
        }
    };
    int64_t next = 0;
    int at_once = 0;
    for (int64_t t = 0; t <= 50000; ++t) {
        const bool woken = event(t);
        if (by_deadlines && !woken && t < next) continue;
        r.now = t;
        s.stateTransfer(t, 10000, r);
        if (s.state == SubscribeState::kWaitUpdate && !r.log.empty() && r.log.back() == std::to_string(t) + " update")
            s.updateResult = 0;  // never answered
        next = s.NextDeadline(t);
        at_once = next <= t ? at_once + 1 : 0;
        EXPECT_LT(at_once, 3) << "a deadline of at once, again and again, at " << t << " in state " << s.state;
        if (at_once >= 3) break;
    }
    return r.log;
}

TEST(SubscribeStateDeadlines, SteppedOnlyAtItsDeadlinesItActsAtTheSameTimes) {
    const std::vector<std::string> every_ms = WalkScript(false);
    const std::vector<std::string> by_deadlines = WalkScript(true);
    ASSERT_GE(every_ms.size(), 12u);
    EXPECT_EQ(every_ms, by_deadlines);
    // The script's turns are there: the time-out, the hold-off, the updates, the give-up and the
    // pause after the stop answer, the wait after 403 until 601, the stop after 404.
    const std::string joined = [&] {
        std::string j;
        for (const std::string& l : every_ms) j += l + "\n";
        return j;
    }();
    EXPECT_NE(std::string::npos, joined.find("10000 20012 cost:10000\n"));
    EXPECT_NE(std::string::npos, joined.find("14003 subscribe\n"));
    EXPECT_NE(std::string::npos, joined.find("20000 update\n"));
    EXPECT_NE(std::string::npos, joined.find("26201 stop\n27501 subscribe\n40001 subscribe\n"));
    EXPECT_NE(std::string::npos, joined.find("40001 subscribe\n"));
    EXPECT_NE(std::string::npos, joined.find("40200 20013 \n"));
}

}  // namespace
}  // namespace zeqmcdn

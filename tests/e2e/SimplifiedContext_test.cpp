// The class facade McdnContext2 against the real edge, through the shared library: start, stop,
// destruction without a stop, and callbacks that call back into the facade while it stops.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "PlayerProbe.h"
#include "UdpTap.h"
#include "vrio/McdnContext2.h"
#include "vrio/osal.h"

namespace e2e {
namespace {

// Generous for a loaded machine under a sanitizer; a working path takes milliseconds.
constexpr int kWaitMs = 10000;
constexpr int kConnect = 0, kStop = 5;
constexpr int kRequest = 0;
// The engine's "connected" message.
constexpr int kConnected = 20009;

// The facade's message handler: records codes, and (when asked) calls back into the facade.
struct Host {
    static int OnMessage(void* user, int code, void*, long long) {
        auto* self = static_cast<Host*>(user);
        if (self->callBack.load() && self->facade) {
            // Both take the facade's lock: a facade that held it while destroying would hang here.
            self->facade->GetUserCount();
            McdnContext2::DeleteFrame(self->facade->GetOneFrame());
            self->callbacks.fetch_add(1);
        }
        std::lock_guard<std::mutex> guard(self->m);
        self->codes.push_back(code);
        return 0;
    }
    size_t Count(int code) {
        std::lock_guard<std::mutex> guard(m);
        size_t n = 0;
        for (int c : codes) n += c == code;
        return n;
    }
    bool Wait(int code, size_t n) {
        for (int i = 0; i < kWaitMs && Count(code) < n; ++i) osal_sleep_ms(1);
        return Count(code) >= n;
    }
    McdnContext2* facade = nullptr;
    std::atomic<bool> callBack{false};
    std::atomic<int> callbacks{0};
    std::mutex m;
    std::vector<int> codes;
};

std::string Url(uint16_t port, const std::string& name) {
    return "zrtc://127.0.0.1:" + std::to_string(port) + "/live/" + name;
}

class SimplifiedContextTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(edge.Started());
        ASSERT_TRUE(tap.Started());
        // The facade takes no SDK options: the edge address comes from the environment.
        setenv("SFUIP", "127.0.0.1", 1);
        setenv("SFUPORT", std::to_string(tap.Port()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SFUIP");
        unsetenv("SFUPORT");
    }
    void Start(McdnContext2& c, Host* host, const std::string& name) {
        host->facade = &c;
        c.Start(nullptr, Url(tap.Port(), name).c_str(), LogSink::Callback(), nullptr, &Host::OnMessage, host, false);
    }

    zrtc::EdgeProcess edge;
    UdpTap tap{edge.Port()};
};

TEST_F(SimplifiedContextTest, StartStopAndTheCallsAroundThem) {
    const int threadsBefore = ThreadCount();
    Host host;
    McdnContext2 c("facade");
    EXPECT_EQ(c.GetUserCount(), 0u);
    EXPECT_EQ(c.AddRemoteParticipant(Url(tap.Port(), "a").c_str()), 0u) << "no session";
    EXPECT_EQ(c.GetOneFrame(), nullptr);
    c.SendOneFrame(nullptr);

    Start(c, &host, "a");
    Start(c, &host, "b");  // a second start keeps the first session
    ASSERT_TRUE(host.Wait(kConnected, 1));
    ASSERT_TRUE(tap.WaitMessages(kConnect, kRequest, true, 1, kWaitMs));
    const uint32_t uid = c.AddRemoteParticipant(Url(tap.Port(), "a").c_str());
    EXPECT_GE(uid, 10u);
    EXPECT_EQ(c.GetUserCount(), 1u);
    c.Subscribe(uid, true, true);
    McdnContext2::DeleteFrame(c.GetOneFrame());

    c.Stop();
    ASSERT_TRUE(tap.WaitMessages(kStop, kRequest, true, 1, kWaitMs));
    EXPECT_EQ(tap.Messages(kConnect, kRequest, true).size(), 1u) << "only the first start connected";
    EXPECT_EQ(c.GetUserCount(), 0u);
    EXPECT_EQ(c.GetOneFrame(), nullptr);
    c.Stop();  // stopped: nothing to do
    EXPECT_LE(WaitThreadCount(threadsBefore, kWaitMs), threadsBefore) << "the session's threads are gone";
}

TEST_F(SimplifiedContextTest, DestroyingARunningFacadeStopsItsSession) {
    const int threadsBefore = ThreadCount();
    Host host;
    auto* c = new McdnContext2("facade");
    Start(*c, &host, "c");
    ASSERT_TRUE(host.Wait(kConnected, 1));
    delete c;  // no Stop first: reported, then stopped
    ASSERT_TRUE(tap.WaitMessages(kStop, kRequest, true, 1, kWaitMs));
    EXPECT_LE(WaitThreadCount(threadsBefore, kWaitMs), threadsBefore);
}

TEST_F(SimplifiedContextTest, CallbacksMayCallBackWhileTheSessionStops) {
    Host host;
    McdnContext2 c("facade");
    Start(c, &host, "d");
    ASSERT_TRUE(host.Wait(kConnected, 1));
    host.callBack = true;
    const size_t before = host.Count(123);
    c.Stop();  // the stop's own messages reach the handler while the session is destroyed
    EXPECT_GT(host.Count(123), before) << "the stop was reported to the handler";
    EXPECT_GT(host.callbacks.load(), 0);
    host.callBack = false;
}

}  // namespace
}  // namespace e2e

// The engine against a scripted edge on loopback, on a simulated clock (kernel waits stay real):
// address choice, properties, connect, keep-alive, dead link, late answers, queue bound.
#include "mcdn/ZeqMediaCdnInternal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigDataCenter.h"
#include "engine/EngineServiceContext.h"
#include "store/db_helpers.h"
#include "osal/Mutex.h"
#include "osal/TestClock.h"
#include "signalling/channel/test/ScriptedServer.h"
#include "vrio/osal.h"

namespace zeqmcdn {
namespace {

using sigchannel_test::Decode;
using sigchannel_test::ResultBody;
using sigchannel_test::ScriptedServer;
using sigchannel_test::SentMessage;
using sigchannel_test::ServerDatagram;

// Thread safety: the message list is guarded by its mutex; engine threads append, the test reads.
class Listener : public ZeqMediaCdnListener {
public:
    // Each message is stored as its own Duplicate, so the caller's message may go away once this
    // returns. While error blocking is on, an error warning holds the calling engine thread here.
    // The lock is released during each 5 ms sleep so that BlockErrors(false) can take it and clear
    // the flag; holding it would deadlock.
    void OnMessage(const MsgParam* msg) override {
        osal::lock_guard<osal::mutex> lock(mLock);
        mMsgs.emplace_back(msg->Duplicate());
        // The flag is reread after each relock, so clearing it from another thread ends the loop
        // within about 5 ms.
        while (mBlockErrors && msg->mMsgId == MsgErrorWarning::kId) {
            mLock.unlock();
            osal_sleep_ms(5);
            mLock.lock();
        }
    }
    void OnRtpRtcpPacket(const uint8_t*, int len) override {
        osal::lock_guard<osal::mutex> lock(mLock);
        mPackets += len;
    }
    size_t Count(uint32_t id) {
        osal::lock_guard<osal::mutex> lock(mLock);
        size_t n = 0;
        for (auto& m : mMsgs) n += m->mMsgId == id ? 1 : 0;
        return n;
    }
    // The last message of `id` as a copy (nullptr when none).
    template <typename T>
    std::unique_ptr<T> Last() {
        osal::lock_guard<osal::mutex> lock(mLock);
        for (auto it = mMsgs.rbegin(); it != mMsgs.rend(); ++it) {
            if ((*it)->mMsgId == T::kId) return std::unique_ptr<T>(static_cast<T*>((*it)->Duplicate()));
        }
        return nullptr;
    }
    // Polls in real time every 5 ms, not on the simulated clock. With the default 2500 ms that is
    // up to 500 checks, plus one final check after the loop.
    bool WaitFor(uint32_t id, size_t n, int ms = 2500) {
        for (int waited = 0; waited < ms; waited += 5) {
            if (Count(id) >= n) return true;
            osal_sleep_ms(5);
        }
        return Count(id) >= n;
    }
    // Clears the stored messages so that a later WaitFor or Count does not see messages from an
    // earlier round.
    void Reset() {
        osal::lock_guard<osal::mutex> lock(mLock);
        mMsgs.clear();
    }
    void BlockErrors(bool on) {
        osal::lock_guard<osal::mutex> lock(mLock);
        mBlockErrors = on;
    }

private:
    osal::mutex mLock;
    std::vector<std::unique_ptr<MsgParam>> mMsgs;  // guarded by mLock
    int mPackets = 0;                              // guarded by mLock
    bool mBlockErrors = false;                     // guarded by mLock
};

class TestContext : public EngineServiceContext {
public:
    TestContext() : EngineServiceContext("mcdn") {}
    void NotifyUnlock() override {}
};

class EngineTest : public ::testing::Test {
protected:
    // The environment address points the engine at the loopback scripted edge. It must be set
    // before Start, because the address is chosen while the engine is constructed.
    void SetUp() override {
        ASSERT_TRUE(server.Ok());
        setenv("SFUIP", "127.0.0.1", 1);
        setenv("SFUPORT", std::to_string(server.Port()).c_str(), 1);
    }
    void TearDown() override {
        // The engine is destroyed first, so its drain of queued commands still reaches the
        // scripted server.
        engine.reset();
        unsetenv("SFUIP");
        unsetenv("SFUPORT");
    }
    // unique_ptr::reset builds the new engine before the old one is destroyed, so tests needing
    // one engine at a time reset explicitly first.
    void Start(const SfuUrl& url, EngineServiceContext* context = nullptr) {
        engine.reset(new ZeqMediaCdnInternal(context, &listener, url));
    }
    static SfuUrl Url() {
        SfuUrl u;
        u.url = "zrtc://edge.example.test/live/stream";
        return u;
    }
    // The next request of `type` the edge receives within `ms` (other datagrams are skipped).
    // Requests with ids up to `skipId` (resends of earlier ones) are skipped too.
    SentMessage NextOf(uint8_t type, int ms = 2500, int skipId = -1) {
        const int64_t end = RealNow() + ms;
        std::vector<uint8_t> d;
        while (RealNow() < end) {
            // Each receive waits only for the real time still left before the deadline.
            if (!server.Receive(&d, static_cast<int>(end - RealNow()))) break;
            SentMessage m = Decode(d);
            if (m.ok && m.type == type && m.kind == dive::kRtcpAppRequest && static_cast<int>(m.msgId) > skipId) return m;
        }
        return SentMessage();
    }
    // Monotonic milliseconds; for example, 3 s and 250000000 ns give 3250.
    static int64_t RealNow() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    // Queues a connect, answers its request with a final 200 carrying trace id "trace-1", and
    // waits until the listener has the connect result.
    void ConnectOk() {
        SigCmdConnParam cmd;
        cmd.mStreamUrl = Url().url;
        ASSERT_TRUE(engine->QueueCommand(&cmd));
        SentMessage m = NextOf(dive::kRtcpAppConnect);
        ASSERT_TRUE(m.ok);
        ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppConnect, dive::kRtcpAppFinalRsp, m.msgId,
                                                ResultBody(200, "ok", "trace-1"))));
        ASSERT_TRUE(listener.WaitFor(MsgConnResult::kId, 1));
    }

    osal::SimulatedClock clock;
    ScriptedServer server;
    Listener listener;
    std::unique_ptr<ZeqMediaCdnInternal> engine;
};

TEST_F(EngineTest, EnvironmentAddressAndProperties) {
    Start(Url());
    EXPECT_EQ(engine->AddressSource(), 5);
    char buf[64];
    ASSERT_EQ(engine->GetProperty("sfu_ip", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "127.0.0.1");
    ASSERT_EQ(engine->GetProperty("sfu_port", buf, sizeof(buf)), 1);
    EXPECT_EQ(std::string(buf), std::to_string(server.Port()));
    ASSERT_EQ(engine->GetProperty("ip_version", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "ipv4");
    ASSERT_EQ(engine->GetProperty("sfu_ip", buf, 4), 1);
    EXPECT_STREQ(buf, "127");  // cut to size - 1
    EXPECT_EQ(engine->GetProperty("sfu_ip", buf, 1), 0);
    EXPECT_EQ(engine->GetProperty("other", buf, sizeof(buf)), 0);
    EXPECT_EQ(engine->GetProperty(nullptr, buf, sizeof(buf)), 0);
    EXPECT_EQ(engine->GetProperty("sfu_ip", nullptr, 8), 0);
}

// Reads `key` from table 0, giving "missing" when the key is absent.
std::string Stat(NetBit::DatabaseManager* db, const char* key) {
    NetBit::DbTableLock table(db, 0, true);
    return db_query(db, table.get(), key, "missing");
}

// The simulated clock does not move, so the lookup's request and return times both equal
// clock.Now(). A second engine on the same database raises the retry count from 0 to 1.
TEST_F(EngineTest, StartUpStatisticsGoToTableZero) {
    NetBit::DatabaseManager db;
    db_create(&db, 0);
    TestContext context;
    context.SetUserData(&db, nullptr);
    Start(Url(), &context);
    EXPECT_EQ(Stat(&db, "start_up_retry_times"), "0");  // a missing count reads as -1
    EXPECT_EQ(Stat(&db, "start_up_dns_request"), std::to_string(clock.Now()));
    EXPECT_EQ(Stat(&db, "start_up_dns_return"), std::to_string(clock.Now()));
    engine.reset();
    Start(Url(), &context);
    EXPECT_EQ(Stat(&db, "start_up_retry_times"), "1");
    engine.reset();
    // The database pointer is cleared from the context before `db` goes out of scope.
    context.SetUserData(nullptr, nullptr);
}

// An address given in the SfuUrl is used even though SFUIP and SFUPORT are set. "::1" makes the
// ip_version property read "ipv6".
TEST_F(EngineTest, ForcedAddressWinsOverEnvironment) {
    SfuUrl u = Url();
    u.sfuIp = "::1";
    u.sfuPort = "20010";
    Start(u);
    EXPECT_EQ(engine->AddressSource(), 1);
    char buf[64];
    ASSERT_EQ(engine->GetProperty("ip_version", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "ipv6");
    ASSERT_EQ(engine->GetProperty("sfu_port", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "20010");
}

// The warning is counted right after Start without waiting, so it reaches the listener during
// construction. The engine then falls back to VRIO_MCDN_FALLBACK_IP and port 20003.
TEST_F(EngineTest, FailedLookupWarnsAndFallsBack) {
    unsetenv("SFUIP");
    unsetenv("SFUPORT");
    TestContext context;
    context.SetParameter("dns_query_cancel", "1");  // the lookup gives up at once
    SfuUrl u;
    u.url = "zrtc://edge.invalid/live/stream";
    Start(u, &context);
    ASSERT_EQ(listener.Count(MsgErrorWarning::kId), 1u);
    auto warn = listener.Last<MsgErrorWarning>();
    EXPECT_EQ(warn->mCategory, 4);
    EXPECT_EQ(warn->mSubCode, 0x20000001u);
    EXPECT_STREQ(warn->mInvokeId.c_str(), "0-na-0-0");
    char buf[64];
    ASSERT_EQ(engine->GetProperty("sfu_ip", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, VRIO_MCDN_FALLBACK_IP);
    ASSERT_EQ(engine->GetProperty("sfu_port", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "20003");
    engine.reset();
}

// The invoke id is "0-conn-0-" followed by exactly 12 more characters. A 200 connect answer sets
// LinkEstablished.
TEST_F(EngineTest, ConnectResultReachesListenerWithInvokeId) {
    Start(Url());
    ConnectOk();
    auto res = listener.Last<MsgConnResult>();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->mResult, 200u);
    EXPECT_STREQ(res->mTraceId.c_str(), "trace-1");
    EXPECT_EQ(std::string(res->mInvokeId.c_str()).rfind("0-conn-0-", 0), 0u) << res->mInvokeId.c_str();
    EXPECT_EQ(res->mInvokeId.size(), std::string("0-conn-0-").size() + 12);
    EXPECT_TRUE(engine->LinkEstablished());
}

// NextOf waits 1300 real ms, longer than the thread's one-second wake, so a heartbeat due at 1000
// ms would have been seen. After 1001 ms one is due.
TEST_F(EngineTest, HeartBeatsAtLeast1001MsApartThenDeadLinkRaisedOnce) {
    Start(Url());
    ConnectOk();
    // The first heartbeat goes out at once, the next only once 1001 ms have passed.
    SentMessage first = NextOf(dive::kRtcpAppHeartBeat);
    ASSERT_TRUE(first.ok);
    clock.Advance(1000);
    EXPECT_FALSE(NextOf(dive::kRtcpAppHeartBeat, 1300, first.msgId).ok);
    clock.Advance(1);
    SentMessage second = NextOf(dive::kRtcpAppHeartBeat, 2500, first.msgId);
    EXPECT_TRUE(second.ok);
    // Nothing heard for more than 4 s: one dead-link error, and the heartbeats stop.
    clock.Advance(3000);
    ASSERT_TRUE(listener.WaitFor(MsgErrorWarning::kId, 1));
    auto err = listener.Last<MsgErrorWarning>();
    EXPECT_EQ(err->mSubCode, 0x10000001u);
    EXPECT_EQ(err->mCategory, 2);
    EXPECT_FALSE(engine->LinkEstablished());
    // Another 5000 ms yields neither a heartbeat nor a second error, so the dead-link report is
    // made only once per link.
    clock.Advance(5000);
    SentMessage after = NextOf(dive::kRtcpAppHeartBeat, 1300, second.msgId);
    EXPECT_FALSE(after.ok) << first.msgId << " " << second.msgId << " " << after.msgId;
    EXPECT_EQ(listener.Count(MsgErrorWarning::kId), 1u);
}

// The first answer arrives 5000 ms after its request and no Stop result is delivered for it. The
// answers 201 and 203 become results. The repeated 202 reuses a msgId whose record is already
// taken, so it is dropped; that leaves exactly two results.
TEST_F(EngineTest, AnswerAfter4000MsIsLateAndRepeatedAnswerIgnored) {
    Start(Url());
    SigCmdStopParam stop;
    stop.mStreamUrl = Url().url;
    ASSERT_TRUE(engine->QueueCommand(&stop));
    SentMessage late = NextOf(dive::kRtcpAppStop);
    ASSERT_TRUE(late.ok);
    clock.Advance(5000);
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppFinalRsp, late.msgId, ResultBody(200))));
    ASSERT_TRUE(engine->QueueCommand(&stop));
    // skipId stops a resend of the first stop, which carries its msgId, from being taken as the
    // new request.
    SentMessage onTime = NextOf(dive::kRtcpAppStop, 2500, late.msgId);  // not a resend of the first
    ASSERT_TRUE(onTime.ok);
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppFinalRsp, onTime.msgId, ResultBody(201))));
    ASSERT_TRUE(listener.WaitFor(MsgStopResult::kId, 1));
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppFinalRsp, onTime.msgId, ResultBody(202))));
    // The reader takes datagrams in order: once the answer to a later request has arrived, the
    // repeated one has been dealt with.
    ASSERT_TRUE(engine->QueueCommand(&stop));
    SentMessage later = NextOf(dive::kRtcpAppStop, 2500, onTime.msgId);
    ASSERT_TRUE(later.ok);
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppStop, dive::kRtcpAppFinalRsp, later.msgId, ResultBody(203))));
    ASSERT_TRUE(listener.WaitFor(MsgStopResult::kId, 2));
    EXPECT_EQ(listener.Count(MsgStopResult::kId), 2u);
    EXPECT_EQ(listener.Last<MsgStopResult>()->mResult, 203u);
}

// A context whose remote configuration gives cookies no lifetime: the engine closes its socket at
// destruction instead of keeping it for the next one.
class NoCookieContext : public EngineServiceContext {
public:
    // The config center is installed for the whole life of the context and removed in the
    // destructor, before mCenter is destroyed.
    NoCookieContext() : EngineServiceContext("mcdn-no-cookie") {
        mCenter.Parse("cookieExpirationTime", "0");
        SetConfigDataCenter(&mCenter);
    }
    ~NoCookieContext() override { SetConfigDataCenter(nullptr); }
    void NotifyUnlock() override {}

private:
    zeqnet::ConfigDataCenter mCenter;
};

// Each round is run twice: once with a context whose cookies have no lifetime, so the socket is
// closed, and once with no context at all.
TEST_F(EngineTest, CommandsQueuedBeforeDestructionAreSentBeforeTheSocketCloses) {
    for (int cookieLifetime : {0, 1}) {
        SCOPED_TRACE(cookieLifetime);
        NoCookieContext noCookie;
        Start(Url(), cookieLifetime == 0 ? &noCookie : nullptr);
        ConnectOk();
        // The command thread is held inside the dead-link report (a busy machine can hold it
        // anywhere) while the transport's Stop is queued and the engine is destroyed.
        listener.BlockErrors(true);
        clock.Advance(4001);
        ASSERT_TRUE(listener.WaitFor(MsgErrorWarning::kId, 1));
        SigCmdStopParam stop;
        stop.mStreamUrl = Url().url;
        ASSERT_TRUE(engine->QueueCommand(&stop));
        // Destruction runs on another thread because this thread must stay free to call
        // BlockErrors(false), the only thing that releases the command thread.
        std::thread destroyer([this] { engine.reset(); });
        osal_sleep_ms(50);  // lets the destructor run ahead; the outcome must not depend on it
        listener.BlockErrors(false);
        destroyer.join();
        // The simulated clock stands still, so the drain time cannot run out here.
        EXPECT_TRUE(NextOf(dive::kRtcpAppStop).ok);
        // Without this, the next round's WaitFor would count this round's dead-link error at once.
        listener.Reset();
    }
}

}  // namespace
}  // namespace zeqmcdn

namespace zeqmcdn {
namespace {

// The invoke id starts with the subscribe's own id "1a" rather than "0". LinkEstablished stays
// false until the granted subscribe answer arrives.
TEST_F(EngineTest, SubscribeAndPublishAnswersBecomeResultsAndEstablishTheLink) {
    Start(Url());
    SigCmdSubscribeParam sub(String("1a"));
    sub.mStreamUrl = Url().url;
    sub.mVideo.push_back(SubscribeTrack{String("v0")});
    ASSERT_TRUE(engine->QueueCommand(&sub));
    SentMessage m = NextOf(dive::kRtcpAppSubscribe);
    ASSERT_TRUE(m.ok);
    EXPECT_FALSE(engine->LinkEstablished());
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppSubscribe, dive::kRtcpAppFinalRsp, m.msgId,
                                            ResultBody(200, "", "tr-s"))));
    ASSERT_TRUE(listener.WaitFor(MsgSubResult::kId, 1));
    auto res = listener.Last<MsgSubResult>();
    EXPECT_EQ(res->mResult, 200);
    EXPECT_STREQ(res->mTraceId.c_str(), "tr-s");
    EXPECT_EQ(std::string(res->mInvokeId.c_str()).rfind("1a-sub-0-", 0), 0u) << res->mInvokeId.c_str();
    EXPECT_TRUE(engine->LinkEstablished());

    SigCmdPublishParam pub;
    pub.mStreamUrl = Url().url;
    PublishAudioTrack a;
    a.msid = "a0";
    a.codec = 1;
    a.sampleRate = 48000;
    a.channels = 2;
    pub.mAudio.push_back(a);
    ASSERT_TRUE(engine->QueueCommand(&pub));
    SentMessage p = NextOf(dive::kRtcpAppPublish);
    ASSERT_TRUE(p.ok);
    // A refused publish still becomes a result, carrying the code 403 and the reason "denied".
    ASSERT_TRUE(server.Reply(ServerDatagram(dive::kRtcpAppPublish, dive::kRtcpAppFinalRsp, p.msgId,
                                            ResultBody(403, "denied"))));
    ASSERT_TRUE(listener.WaitFor(MsgPubResult::kId, 1));
    auto pr = listener.Last<MsgPubResult>();
    EXPECT_EQ(pr->mResult, 403);
    EXPECT_STREQ(pr->mReason.c_str(), "denied");
}

}  // namespace
}  // namespace zeqmcdn

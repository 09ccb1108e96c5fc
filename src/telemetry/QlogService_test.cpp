#include "telemetry/QlogService.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdlib>
#include <functional>

#include "osal/TestClock.h"
#include "platform/TestLogCapture.h"
#include "telemetry/FakeTokenService.h"
#include "telemetry/TelemetryTestKit.h"
#include "vrio/os_http.h"
#include "vrio/qlog_sdk.h"

namespace telemetry {
namespace {

using telemetry_test::FakeTokenService;
using telemetry_test::PostRecorder;
using telemetry_test::RecordedPost;

constexpr char kSecret[] = "shared-secret-16";

QlogDeployment Loopback() {
    QlogDeployment d;
    d.sts_endpoint = "http://sts.example.test";
    d.log_endpoint = "http://logs.example.test";
    d.project = "proj";
    d.auth_secret = kSecret;
    d.ntp = false;
    return d;
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done()) return true;
        osal_sleep_ms(5);
    }
    return done();
}

std::string Header(const RecordedPost& p, const std::string& name) {
    for (const std::string& h : p.headers)
        if (h.compare(0, name.size() + 1, name + ":") == 0) return h.substr(name.size() + 1);
    return std::string();
}

std::string RawBody(const RecordedPost& p) {
    const int raw = std::atoi(Header(p, "x-log-bodyrawsize").c_str());
    std::string out(static_cast<size_t>(raw), '\0');
    const int n = LZ4_decompress_safe(p.body.data(), &out[0], static_cast<int>(p.body.size()), raw);
    return n == raw ? out : std::string();
}

class QlogServiceTest : public testing::Test {
protected:
    void SetUp() override {
        FakeTokenService::Get().Reset(kSecret, 3600);
        PostRecorder::Get().Reset({200});
        set_http_get_func(&FakeTokenService::Answer);
        set_http_post_func(&PostRecorder::Post);
    }
    void TearDown() override {
        FakeTokenService::Get().SetHang(false);
        set_http_get_func(nullptr);
        set_http_post_func(nullptr);
        EXPECT_TRUE(WaitFor([] { return QlogService::LiveThreads() == 0; }));
    }
    static QlogService::Record Rec(int i) { return {{"seq", std::to_string(i)}, {"msg", "play"}}; }
};

TEST_F(QlogServiceTest, RecordsReachTheLogServiceWithTheToken) {
    QlogService service("vriosdk", Loopback());
    service.PostCommand(QlogService::kStart);
    for (int i = 0; i < 10; ++i) service.AddLog(Rec(i));
    ASSERT_TRUE(WaitFor([] { return PostRecorder::Get().Count() >= 1; }));
    const RecordedPost post = PostRecorder::Get().Posts()[0];
    EXPECT_EQ(Header(post, "x-acs-security-token"), FakeTokenService::Token(1));
    EXPECT_EQ(Header(post, "Authorization").rfind("LOG " + FakeTokenService::KeyId(1) + ":", 0), 0u);
    if (telemetry_test::HaveProtoc()) {
        const std::string decoded = telemetry_test::DecodeRaw(RawBody(post));
        EXPECT_NE(decoded.find("1: \"seq\"\n    2: \"9\""), std::string::npos) << decoded;
        EXPECT_NE(decoded.find("1: \"msg\"\n    2: \"play\""), std::string::npos) << decoded;
    }
    EXPECT_EQ(FakeTokenService::Get().Count(), 1u);
}

// A client stopped before its first token request with records queued asks once and sends them.
TEST_F(QlogServiceTest, RecordsQueuedAtAnEarlyStopStillGoOut) {
    {
        QlogService service("vriosdk", Loopback());
        for (int i = 0; i < 3; ++i) service.AddLog(Rec(i));
        service.PostCommand(QlogService::kStart);
        service.PostCommand(QlogService::kStop);
    }
    ASSERT_TRUE(WaitFor([] { return PostRecorder::Get().Count() == 1; }));
    EXPECT_EQ(FakeTokenService::Get().Count(), 1u);
}

// 120 records while the token service fails: the newest 99 stay queued.
TEST_F(QlogServiceTest, QueueKeepsTheNewest99WhileWaitingForAToken) {
    FakeTokenService::Get().Reset(kSecret, 3600, 1000000);
    QlogService service("vriosdk", Loopback());
    service.PostCommand(QlogService::kStart);
    platform_test::LogCapture log;
    for (int i = 0; i < 120; ++i) service.AddLog(Rec(i));
    EXPECT_EQ(service.QueuedRecords(), 99u);
    EXPECT_TRUE(log.Has("drop log due to overflow"));
}

// Without HTTP functions the service does not start; the first record after they are installed
// starts it.
TEST_F(QlogServiceTest, StartsOnlyOnceHttpFunctionsExist) {
    set_http_get_func(nullptr);
    set_http_post_func(nullptr);
    QlogService service("vriosdk", Loopback());
    service.PostCommand(QlogService::kStart);
    service.AddLog(Rec(1));
    EXPECT_EQ(service.State(), 0);
    EXPECT_EQ(FakeTokenService::Get().Count(), 0u);
    set_http_get_func(&FakeTokenService::Answer);
    set_http_post_func(&PostRecorder::Post);
    service.AddLog(Rec(2));
    EXPECT_EQ(service.State(), 1);
    ASSERT_TRUE(WaitFor([] { return FakeTokenService::Get().Count() >= 1; }));
}

// Missing deployment values, or values that make no valid producer, switch telemetry off for
// good: no retry loop, records dropped.
TEST_F(QlogServiceTest, InvalidConfigurationIsFinal) {
    {
        QlogDeployment none = Loopback();
        none.project.clear();
        QlogService service("vriosdk", none);
        service.PostCommand(QlogService::kStart);
        ASSERT_TRUE(WaitFor([&] { return service.Disabled(); }));
        service.AddLog(Rec(1));
        EXPECT_EQ(service.QueuedRecords(), 0u);
        EXPECT_EQ(service.State(), 0);
        EXPECT_EQ(FakeTokenService::Get().Count(), 0u);
    }
    {
        QlogDeployment bad = Loopback();
        bad.log_endpoint = "http://";  // too short: the producer has no endpoint
        QlogService service("vriosdk", bad);
        service.PostCommand(QlogService::kStart);
        ASSERT_TRUE(WaitFor([&] { return service.Disabled(); }));
        service.AddLog(Rec(1));
        EXPECT_EQ(service.State(), 0);
        EXPECT_EQ(FakeTokenService::Get().Count(), 1u);
    }
}

// Destruction returns within its bound while a token request hangs; the thread then finishes on
// its own without touching freed memory (ASan/TSan watch this).
TEST_F(QlogServiceTest, DestroyIsBoundedWhileARequestHangs) {
    FakeTokenService::Get().SetHang(true);
    auto service = std::make_unique<QlogService>("vriosdk", Loopback());
    service->PostCommand(QlogService::kStart);
    service->AddLog(Rec(1));
    ASSERT_TRUE(WaitFor([] { return FakeTokenService::Get().Hanging(); }));
    const int64_t start = osal_get_time_ms();
    service.reset();
    EXPECT_LT(osal_get_time_ms() - start, QlogService::kStopWaitMs + 10000);
    EXPECT_EQ(QlogService::LiveThreads(), 1);
    FakeTokenService::Get().SetHang(false);
}

// A 20 s token on simulated time: renewed 5 s before it ends, the renewal signed with the first
// credentials, and uploads after it carry the new token.
TEST_F(QlogServiceTest, RenewsAShortTokenBeforeItEnds) {
    osal::SimulatedClock clock(1700000000000);
    FakeTokenService::Get().Reset(kSecret, 20);
    QlogService service("vriosdk", Loopback(), [] { return int64_t{0}; });
    service.PostCommand(QlogService::kStart);
    service.AddLog(Rec(1));
    ASSERT_TRUE(WaitFor([&] { return service.RenewAtMs() != 0; }));
    EXPECT_EQ(service.RenewAtMs(), 1700000000000 + 15000);
    clock.Advance(14000);
    service.AddLog(Rec(2));  // wakes the thread: not due yet
    clock.Advance(1000);
    service.AddLog(Rec(3));  // due at 15 s
    ASSERT_TRUE(WaitFor([] { return FakeTokenService::Get().Count() == 2; }));
    const auto requests = FakeTokenService::Get().Requests();
    EXPECT_EQ(requests[1].at("AccessKeyId"), FakeTokenService::KeyId(1));
    EXPECT_EQ(requests[1].count("Signature"), 1u);
    for (int i = 0; i < 10; ++i) service.AddLog(Rec(10 + i));
    ASSERT_TRUE(WaitFor([] {
        for (const RecordedPost& p : PostRecorder::Get().Posts())
            if (Header(p, "x-acs-security-token") == FakeTokenService::Token(2)) return true;
        return false;
    }));
}

TEST_F(QlogServiceTest, CEntryPointsAddRecords) {
    // The exported client takes the build's deployment (none here): records are dropped, and
    // creating, adding and deleting never block or crash.
    void* client = qlog_sdk_create_with_logstore(std::string(200, 'x').c_str());
    ASSERT_NE(client, nullptr);
    const char* kv[] = {"a", "1", "b", nullptr};
    qlog_sdk_addlog(client, kv);
    qlog_sdk_addlog(client, nullptr);
    qlog_sdk_addlog(nullptr, kv);
    qlog_sdk_delete(client);
    qlog_sdk_delete(nullptr);
}

}  // namespace
}  // namespace telemetry

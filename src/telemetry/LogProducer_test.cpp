#include "telemetry/log_producer.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>

#include "osal/TestClock.h"
#include "telemetry/TelemetryTestKit.h"
#include "vrio/os_http.h"

namespace {

using telemetry_test::PostRecorder;
using telemetry_test::RecordedPost;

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

// Counts the top-level Log fields of a serialised group (tag 0x0A at the top level).
size_t CountLogs(const std::string& group) {
    size_t pos = 0, logs = 0;
    while (pos < group.size()) {
        const uint8_t tag = static_cast<uint8_t>(group[pos++]);
        uint64_t len = 0;
        int shift = 0;
        while (pos < group.size()) {
            const uint8_t b = static_cast<uint8_t>(group[pos++]);
            len |= static_cast<uint64_t>(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) break;
        }
        if (tag == 0x0A) ++logs;
        pos += len;
    }
    return logs;
}

struct Results {
    std::atomic<int> ok{0}, exitBuffered{0}, unauthorized{0}, network{0};
};

void OnSent(const char*, log_producer_result result, size_t, size_t, const char*, const char*, const unsigned char*,
            void* user) {
    Results* r = static_cast<Results*>(user);
    if (result == LOG_PRODUCER_OK) ++r->ok;
    if (result == LOG_PRODUCER_SEND_EXIT_BUFFERED) ++r->exitBuffered;
    if (result == LOG_PRODUCER_SEND_UNAUTHORIZED) ++r->unauthorized;
    if (result == LOG_PRODUCER_SEND_SERVER_ERROR || result == LOG_PRODUCER_SEND_NETWORK_ERROR) ++r->network;
}

log_producer_config* ServiceLikeConfig() {
    log_producer_config* c = create_log_producer_config();
    log_producer_config_set_endpoint(c, "http://logs.example.test");
    log_producer_config_set_project(c, "proj");
    log_producer_config_set_logstore(c, "vriosdk");
    log_producer_config_reset_security_token(c, "AKID", "secret", "token");
    log_producer_config_set_packet_log_bytes(c, 10240);
    log_producer_config_set_packet_log_count(c, 10);
    log_producer_config_set_packet_timeout(c, 2000);
    log_producer_config_set_max_buffer_limit(c, 65536);
    log_producer_config_set_send_thread_count(c, 1);
    log_producer_config_set_compress_type(c, 1);
    return c;
}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done()) return true;
        osal_sleep_ms(5);
    }
    return done();
}

class LogProducerTest : public testing::Test {
protected:
    void SetUp() override {
        set_http_post_func(&PostRecorder::Post);
        PostRecorder::Get().Reset({200});
    }
    void TearDown() override { set_http_post_func(nullptr); }
    void AddLog(log_producer_client* client, const std::string& key, const std::string& value, int flush = 0) {
        char* keys[] = {const_cast<char*>(key.c_str())};
        char* values[] = {const_cast<char*>(value.c_str())};
        size_t kl[] = {key.size()}, vl[] = {value.size()};
        ASSERT_EQ(log_producer_client_add_log_with_len(client, 1, keys, kl, values, vl, flush), LOG_PRODUCER_OK);
    }
};

TEST(LogProducerConfig, ValidityAndSetters) {
    struct Case {
        const char* name;
        void (*change)(log_producer_config*);
        bool valid;
    } cases[] = {
        {"complete", [](log_producer_config*) {}, true},
        {"no endpoint", [](log_producer_config* c) { c->endpoint.clear(); }, false},
        {"no project", [](log_producer_config* c) { log_producer_config_set_project(c, ""); }, false},
        {"no access key", [](log_producer_config* c) { log_producer_config_reset_security_token(c, "id", "", "t"); }, false},
        {"no token is fine", [](log_producer_config* c) { log_producer_config_reset_security_token(c, "id", "k", nullptr); }, true},
        {"negative timeout", [](log_producer_config* c) { c->packet_timeout = -1; }, false},
    };
    for (const Case& c : cases) {
        log_producer_config* config = ServiceLikeConfig();
        c.change(config);
        EXPECT_EQ(log_producer_config_is_valid(config), c.valid) << c.name;
        destroy_log_producer_config(config);
    }
    EXPECT_FALSE(log_producer_config_is_valid(nullptr));
    EXPECT_EQ(create_log_producer(nullptr, nullptr, nullptr, nullptr), nullptr);

    log_producer_config* c = create_log_producer_config();
    log_producer_config_set_endpoint(c, "a.b.com");  // too short: ignored
    EXPECT_EQ(c->endpoint, "");
    log_producer_config_set_endpoint(c, "https://logs.example.test");
    EXPECT_EQ(c->endpoint, "logs.example.test");
    EXPECT_EQ(c->using_https, 1);
    log_producer_config_set_packet_log_count(c, -3);
    EXPECT_EQ(c->packet_log_count, 2048);
    log_producer_config_set_send_timeout_sec(c, 0);
    EXPECT_EQ(c->send_timeout_sec, 15);
    log_producer_config_set_compress_type(c, 2);
    EXPECT_EQ(c->compress_type, 1);
    destroy_log_producer_config(c);
}

// Ten logs close a group; the eleventh starts the next one, which destroy flushes. Each upload
// carries the pack id prefix (the first 8 MD5 bytes of the logstore) and a counter.
TEST_F(LogProducerTest, GroupsOfTenAndPackIds) {
    Results results;
    log_producer* producer = create_log_producer(ServiceLikeConfig(), &OnSent, nullptr, &results);
    ASSERT_NE(producer, nullptr);
    log_producer_client* client = get_log_producer_client(producer, nullptr);
    for (int i = 0; i < 11; ++i) AddLog(client, "n", std::to_string(i));
    ASSERT_TRUE(WaitFor([] { return PostRecorder::Get().Count() >= 1; }));
    destroy_log_producer(producer);
    const std::vector<RecordedPost> posts = PostRecorder::Get().Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(results.ok.load(), 2);
    const std::string prefix = telemetry_test::OpenSslMd5Hex("vriosdk", 8);
    for (size_t i = 0; i < posts.size(); ++i) {
        const std::string raw = RawBody(posts[i]);
        ASSERT_FALSE(raw.empty());
        EXPECT_EQ(CountLogs(raw), i == 0 ? 10u : 1u);
        const std::string packId = prefix + "-" + std::to_string(i);
        EXPECT_NE(raw.find(packId), std::string::npos) << i;
        EXPECT_NE(raw.find("undefined"), std::string::npos);  // the default source
        EXPECT_EQ(posts[i].url, "http://proj.logs.example.test/logstores/vriosdk/shards/lb");
    }
}

TEST_F(LogProducerTest, ALargeLogIsAGroupOfItsOwn) {
    Results results;
    log_producer* producer = create_log_producer(ServiceLikeConfig(), &OnSent, nullptr, &results);
    ASSERT_NE(producer, nullptr);
    log_producer_client* client = get_log_producer_client(producer, nullptr);
    AddLog(client, "big", std::string(10300, 'b'));
    ASSERT_TRUE(WaitFor([] { return PostRecorder::Get().Count() >= 1; }));
    AddLog(client, "small", "s");
    destroy_log_producer(producer);
    const std::vector<RecordedPost> posts = PostRecorder::Get().Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(CountLogs(RawBody(posts[0])), 1u);
    EXPECT_EQ(CountLogs(RawBody(posts[1])), 1u);
}

// Uploads that keep failing do not hold destroy beyond its waits; what is left is reported as
// not sent.
TEST_F(LogProducerTest, DestroyIsBoundedWhileUploadsFail) {
    PostRecorder::Get().Reset({500});
    Results results;
    log_producer* producer = create_log_producer(ServiceLikeConfig(), &OnSent, nullptr, &results);
    ASSERT_NE(producer, nullptr);
    log_producer_client* client = get_log_producer_client(producer, nullptr);
    for (int g = 0; g < 3; ++g) AddLog(client, "g", std::to_string(g), 1);
    ASSERT_TRUE(WaitFor([&] { return results.network.load() >= 1; }));
    const int64_t start = osal_get_time_ms();
    destroy_log_producer(producer);
    // Two configured waits of 1 s plus scheduling on a loaded machine.
    EXPECT_LT(osal_get_time_ms() - start, 15000);
    EXPECT_EQ(results.exitBuffered.load(), 3);
    EXPECT_EQ(results.ok.load(), 0);
}

// A first 401 is tried once more (the client renews its credentials meanwhile); a second one
// discards the buffer.
TEST_F(LogProducerTest, UnauthorizedIsRetriedOnce) {
    PostRecorder::Get().Reset({401, 200});
    Results results;
    log_producer* producer = create_log_producer(ServiceLikeConfig(), &OnSent, nullptr, &results);
    ASSERT_NE(producer, nullptr);
    AddLog(get_log_producer_client(producer, nullptr), "k", "v", 1);
    ASSERT_TRUE(WaitFor([&] { return results.ok.load() == 1; }));
    EXPECT_EQ(results.unauthorized.load(), 1);

    PostRecorder::Get().Reset({401});
    AddLog(get_log_producer_client(producer, nullptr), "k", "v", 1);
    ASSERT_TRUE(WaitFor([&] { return results.unauthorized.load() == 3; }));
    destroy_log_producer(producer);
    EXPECT_EQ(PostRecorder::Get().Count(), 2u);
    EXPECT_EQ(results.exitBuffered.load(), 0);
}

// A buffer that waited more than 600 s (simulated) is sent with the time of the new attempt.
TEST_F(LogProducerTest, StaleBufferGetsFreshTimes) {
    osal::SimulatedClock clock(1700000000000);
    PostRecorder::Get().Reset({500, 200});
    Results results;
    log_producer* producer = create_log_producer(ServiceLikeConfig(), &OnSent, nullptr, &results);
    ASSERT_NE(producer, nullptr);
    log_producer_client* client = get_log_producer_client(producer, nullptr);
    AddLog(client, "k", "v", 1);
    ASSERT_TRUE(WaitFor([&] { return results.network.load() == 1; }));
    clock.Advance(700 * 1000);
    log_producer_client_network_recover(client);
    ASSERT_TRUE(WaitFor([&] { return results.ok.load() == 1; }));
    destroy_log_producer(producer);
    const std::vector<RecordedPost> posts = PostRecorder::Get().Posts();
    ASSERT_EQ(posts.size(), 2u);
    std::string first, second;
    telemetry::AppendTimeVarint(first, 1700000000);
    telemetry::AppendTimeVarint(second, 1700000700);
    EXPECT_NE(RawBody(posts[0]).find(first), std::string::npos);
    EXPECT_NE(RawBody(posts[1]).find(second), std::string::npos);
    EXPECT_EQ(Header(posts[1], "Date"), "Tue, 14 Nov 2023 22:25:00 GMT");
}

TEST_F(LogProducerTest, BufferLimitRefusesLogs) {
    PostRecorder::Get().Reset({500});
    Results results;
    log_producer_config* config = ServiceLikeConfig();
    log_producer_config_set_max_buffer_limit(config, 2000);
    log_producer* producer = create_log_producer(config, &OnSent, nullptr, &results);
    ASSERT_NE(producer, nullptr);
    log_producer_client* client = get_log_producer_client(producer, nullptr);
    int refused = 0;
    for (int i = 0; i < 50 && !refused; ++i) {
        const std::string v(900, static_cast<char>('a' + i % 26));
        char* keys[] = {const_cast<char*>("k")};
        char* values[] = {const_cast<char*>(v.c_str())};
        size_t kl[] = {1}, vl[] = {v.size()};
        if (log_producer_client_add_log_with_len(client, 1, keys, kl, values, vl, 1) == LOG_PRODUCER_DROP_ERROR) ++refused;
    }
    EXPECT_EQ(refused, 1);
    destroy_log_producer(producer);
}

TEST(LogProducerClient, VariadicAndInvalidCalls) {
    EXPECT_EQ(log_producer_client_add_log(nullptr, 2, "a", "b"), LOG_PRODUCER_INVALID);
    EXPECT_EQ(log_producer_client_add_log_with_len(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), LOG_PRODUCER_INVALID);
    set_http_post_func(&PostRecorder::Post);
    PostRecorder::Get().Reset({200});
    log_producer* producer = create_log_producer(ServiceLikeConfig(), nullptr, nullptr, nullptr);
    ASSERT_NE(producer, nullptr);
    log_producer_client* client = get_log_producer_client(producer, nullptr);
    EXPECT_EQ(log_producer_client_add_log(client, 4, "alpha key", "beta value", "gamma key", "delta value"), LOG_PRODUCER_OK);
    destroy_log_producer(producer);
    set_http_post_func(nullptr);
    const std::vector<RecordedPost> posts = PostRecorder::Get().Posts();
    ASSERT_EQ(posts.size(), 1u);
    const std::string raw = RawBody(posts[0]);
    EXPECT_NE(raw.find("alpha key"), std::string::npos);
    EXPECT_NE(raw.find("delta value"), std::string::npos);
}

}  // namespace

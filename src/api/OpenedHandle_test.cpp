// The connection interface on opened handles: the context builder, message routing to the
// player, the runtime controls and ioctl commands that need a session, destruction.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/ConnHandle.h"
#include "api/McdnContext1.h"
#include "api/MessageRouting.h"
#include "api/ProcessDefaults.h"
#include "api/ZeqNetConnManager.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"
#include "vrio/osal.h"
#include "vrio/version.h"
#include "vrio/zeq_net_api.h"

namespace {

// No network needed: the edge address is given and the handshake is off, so the session is
// connected as soon as it starts.
constexpr const char* kUrl = "zrtc://edge.test/live/s?x=1@sfu_ip=127.0.0.1&sfu_port=9&cookie=no";

// Collects the coded messages the connection posts to the player, guarded by its own mutex because
// they arrive from the connection's threads.
struct Player {
    std::mutex m;
    std::vector<std::pair<int, std::string>> messages;

    // The length passed in counts the terminating zero, so it is one more than strlen.
    static int OnMessage(void* user, int code, const char* text, long long length) {
        auto* self = static_cast<Player*>(user);
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(text) + 1);
        std::lock_guard<std::mutex> guard(self->m);
        self->messages.emplace_back(code, text);
        return 0;
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> guard(m);
        std::vector<int> codes;
        for (auto& msg : messages) codes.push_back(msg.first);
        return codes;
    }
    // Returns the text of the first message with this code, or an empty string when none came.
    std::string TextOf(int code) {
        std::lock_guard<std::mutex> guard(m);
        for (auto& msg : messages)
            if (msg.first == code) return msg.second;
        return "";
    }
};

bool Has(const std::vector<int>& codes, int code) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

class OpenedHandleTest : public testing::Test {
protected:
    // The prefix holds a space, which reaches the help-support identifier as '+'.
    zeq_net_conn* Create() {
        vrio_net_config cfg = zeq_net_get_default_cfg();
        cfg.MessageCallback = &Player::OnMessage;
        cfg.MessageCbParam = &player;
        std::snprintf(cfg.HelpSupportIDPrefix, sizeof(cfg.HelpSupportIDPrefix), "app 1");
        return zeq_net_create_connection(&cfg);
    }
    std::string Table0(zeq_net_conn* h, const char* key) {
        NetBit::DatabaseManager* db = h->ctx->Database();
        NetBit::DbTableLock table0(db, 0, true);
        return db_query(db, table0.get(), key, "<none>");
    }
    Player player;
};

TEST_F(OpenedHandleTest, SubscribeOpenBuildsAStartedSession) {
    zeq_net_conn* h = Create();
    vrio_open_params params{0, kUrl};
    // A subscribe open answers 1, while the publish open in a later test answers 0.
    ASSERT_EQ(zeq_net_subscribe_open(h, &params), 1);
    ASSERT_NE(h->ctx, nullptr);
    EXPECT_EQ(zeq_net_subscribe_open(h, &params), -1) << "a second open fails";
    McdnContext1* ctx = h->ctx;
    // Polls for up to about 3000 ms in 1 ms sleeps.
    for (int i = 0; i < 3000 && ctx->GetConnState() != zeqmcdn::MCdnTransport::CONN_CONNECTED; ++i) osal_sleep_ms(1);
    EXPECT_EQ(ctx->GetConnState(), zeqmcdn::MCdnTransport::CONN_CONNECTED);

    const zeqmcdn::CdnSettings s = ctx->GetSetting();
    EXPECT_TRUE(s.edgeAddressGiven);
    EXPECT_STREQ(s.edgeIp, "127.0.0.1");
    EXPECT_STREQ(s.edgePort, "9");
    EXPECT_FALSE(s.connectHandshake);
    const std::string help = Table0(h, "help_support_id");
    // The identifier starts with the prefix in encoded form, where the space becomes '+' and the
    // dot becomes "%2E", followed by the host and the platform.
    EXPECT_EQ(help.rfind("app+1-edge%2Etest-harmony-", 0), 0u) << help;
    EXPECT_EQ(Table0(h, "vu"), kUrl);
    EXPECT_EQ(Table0(h, "os"), "Harmony");
    EXPECT_EQ(Table0(h, "sdk_version"), VRIO_SDK_VERSION);
    EXPECT_EQ(Table0(h, "zeqplayer_vps"), "app 1");
    // The key only has to exist; its value is not checked.
    EXPECT_NE(Table0(h, "start_up_initlialized_ctx"), "<none>");

    const int64_t before = osal_get_time_ms();
    // Destroy must stop the session and post its last messages within one second.
    EXPECT_EQ(zeq_net_destroy_connection(h), 0);
    const int64_t took = osal_get_time_ms() - before;
    EXPECT_LT(took, 1000) << "destroy must be quick";
    const std::vector<int> codes = player.Codes();
    EXPECT_TRUE(Has(codes, 100));
    // The two finds are equal only when desc begins with "trace:" followed by the help identifier.
    EXPECT_EQ(player.TextOf(100).find("desc=\"trace:" + help + "\""), player.TextOf(100).find("desc=")) << player.TextOf(100);
    EXPECT_TRUE(Has(codes, 120));
    EXPECT_NE(player.TextOf(120).find("entry:all,mode:sub,preconf:{"), std::string::npos);
    // Code 123 is posted when destruction stops the session, and 121 is posted after it.
    EXPECT_TRUE(Has(codes, 123)) << "the stop at destruction";
    ASSERT_TRUE(Has(codes, 121));
    const std::string last = player.TextOf(121);
    // The message text is a comma-separated list of key=value pairs that starts with the code.
    EXPECT_EQ(last.rfind("code=121,when=", 0), 0u);
    EXPECT_NE(last.find(",where=na,who=0,desc=\"\""), std::string::npos);
}

TEST_F(OpenedHandleTest, AnotherSchemeFailsTheOpenAndIsNotForwarded) {
    zeq_net_conn* h = Create();
    // A scheme other than zrtc fails both kinds of open, so no context is built and reload answers
    // -22.
    vrio_open_params params{0, "rtmp://edge.test/live/s"};
    EXPECT_EQ(zeq_net_subscribe_open(h, &params), -1);
    EXPECT_EQ(zeq_net_publish_open(h, &params), -1);
    EXPECT_EQ(h->ctx, nullptr);
    EXPECT_EQ(zeq_net_reload(h), -22) << "still no context";
    EXPECT_EQ(zeq_net_destroy_connection(h), 0);
    // The failed opens must not forward 20003 or 20004 to the player.
    EXPECT_FALSE(Has(player.Codes(), 20003));
    EXPECT_FALSE(Has(player.Codes(), 20004));
}

TEST_F(OpenedHandleTest, ControlsAndIoctlCommandsReachTheSession) {
    zeq_net_conn* h = Create();
    vrio_open_params params{0, kUrl};
    ASSERT_EQ(zeq_net_publish_open(h, &params), 0);
    McdnContext1* ctx = h->ctx;

    // Asking for 5000 ms is clamped to the upper bound of 1000.
    EXPECT_EQ(zeq_net_set_buffer_duration(h, 1, 5000), 0);
    EXPECT_EQ(ctx->GetSetting().subscribe.bufferingDurationMs, 1000) << "clamped to 100..1000";
    // Parameter 2 carries its value in the pointer itself, and 50 is raised to the lower bound of
    // 100.
    EXPECT_EQ(zeq_net_set_param(h, 0, 2, reinterpret_cast<void*>(intptr_t{50})), 0);
    EXPECT_EQ(ctx->GetSetting().subscribe.bufferingDurationMs, 100);
    EXPECT_EQ(zeq_net_set_infocb_invoke_interval(h, 0, 2500), 0);
    EXPECT_EQ(ctx->GetInfoCallbackInterval(), 2500);
    int64_t interval = 700;
    EXPECT_EQ(zeq_net_ioctl(h, 0, "InfoInterval", &interval), 0);
    EXPECT_EQ(ctx->GetInfoCallbackInterval(), 700);
    // Text with no key format is refused with -1.
    EXPECT_EQ(zeq_net_set_aes_key(h, 0, "garbage"), -1);
    // Only stream 0 is accepted, so any other stream answers -22, as the ioctl on stream 3 does
    // below.
    EXPECT_EQ(zeq_net_set_param(h, 2, 3, nullptr), -22) << "stream 2";

    char version[128] = {};
    EXPECT_EQ(zeq_net_ioctl(h, 0, "get_version", version), 0);
    EXPECT_STREQ(version, VRIO_SDK_VERSION);
    // An unknown command answers -19.
    EXPECT_EQ(zeq_net_ioctl(h, 0, "no_such_command", nullptr), -19);
    EXPECT_EQ(zeq_net_ioctl(h, 3, "get_version", version), -22);
    // The value must be a number; a missing argument answers -1 and a non-number answers -22.
    EXPECT_EQ(zeq_net_ioctl(h, 0, "set_key_value", const_cast<char*>("BufferingDuration=300")), 0);
    EXPECT_EQ(ctx->GetSetting().subscribe.bufferingDurationMs, 300);
    EXPECT_EQ(zeq_net_ioctl(h, 0, "set_key_value", const_cast<char*>("BufferingDuration=x")), -22);
    EXPECT_EQ(zeq_net_ioctl(h, 0, "set_key_value", nullptr), -1);
    // This command answers with the session's own flag rather than a status code.
    EXPECT_EQ(zeq_net_ioctl(h, 0, "skip_avformat_find_stream_info", nullptr),
              static_cast<int>(ctx->GetConfigDataCenter()->GetSkipAvformatFindStreamInfo()));

    {
        NetBit::DatabaseManager* db = ctx->Database();
        // Puts a node_info of 5000 characters into the opened user's table, which is longer than
        // the caller's buffer.
        db_create(db, ctx->mOpenedUid);
        NetBit::DbTableLock table(db, ctx->mOpenedUid, true);
        db_update(db, table.get(), "node_info", std::string(5000, 'n'));
    }
    std::vector<char> node(4096, 'x');
    EXPECT_EQ(zeq_net_ioctl(h, 0, "get_node_info", node.data()), 0);
    // 4096 bytes hold 4095 characters and the terminator.
    EXPECT_EQ(std::strlen(node.data()), 4095u) << "cut to the buffer";

    vrio_uid_query query{"zrtc://edge.test/live/other", 0};
    // Querying an unknown stream and unsubscribing from it both answer -1.
    EXPECT_EQ(zeq_net_ioctl(h, 0, "get_uid_value", &query), -1) << "no such stream";
    EXPECT_EQ(zeq_net_unsubscribe(h, "zrtc://edge.test/live/other"), -1);
    EXPECT_EQ(zeq_net_ioctl(h, 0, "reload", nullptr), 0);
    // Waits up to about 3000 ms for the reload command to run after the start command.
    for (int i = 0; i < 3000 && ctx->CommandsRun() < 2; ++i) osal_sleep_ms(1);
    EXPECT_EQ(ctx->CommandsRun(), 2u) << "start, then the reload";

    EXPECT_EQ(zeq_net_destroy_connection(h), 0);
    // Command notes go to telemetry only, so code 170 never reaches the player.
    EXPECT_FALSE(Has(player.Codes(), 170)) << "command notes are for telemetry only";
    EXPECT_NE(player.TextOf(123).find("reason:connectionlost"), std::string::npos);
}

TEST_F(OpenedHandleTest, VersionTwoOpenPostsTheOldEntryNote) {
    // Version 2 of the function table sets options process-wide, before any open.
    const vrio_funcs* f = get_vrio_funcs(2);
    ASSERT_EQ(f->set_option("SigTimeoutMs", "4000"), 0);
    void* obj = f->open(kUrl, "r");
    ASSERT_NE(obj, nullptr);
    char version[128] = {};
    EXPECT_EQ(f->ioctl(obj, "get_version", version), 0);
    f->close(obj);
    // Opening through this table takes and empties the preconf cache.
    EXPECT_TRUE(zeqnet::ProcessDefaults::Get().PreconfCache(false).empty()) << "the old-entry note empties it";
    // The singleton outlives the test, so it is reset to keep the following tests independent.
    zeqnet::ProcessDefaults::Get().ResetForTesting();
}

TEST(TelemetryRecord, ErrorEventsCarryCodeAndUser) {
    NetBit::DatabaseManager db;
    db_create(&db, 0);
    // With no help-support identifier in table 0, the record comes back empty.
    EXPECT_TRUE(zeqnet::BuildTelemetryRecord(&db, 150, 20011, "code=20011,when=5,where=na,who=3,desc=\"cost:12\"")
                    .empty())
        << "no help-support identifier: nothing is reported";
    {
        NetBit::DbTableLock table0(&db, 0, true);
        db_update(&db, table0.get(), "help_support_id", "hid");
        db_update(&db, table0.get(), "vu", "zrtc://e/l/s");
    }
    zeqmcdn::QlogRecord r =
        zeqnet::BuildTelemetryRecord(&db, 150, 20011, "code=20011,when=5,where=na,who=3,desc=\"cost:12\"");
    EXPECT_EQ(r["msgid"], "150");
    EXPECT_EQ(r["hlpid"], "hid");
    EXPECT_EQ(r["vu"], "zrtc://e/l/s");
    EXPECT_EQ(r["tm"], "5");
    EXPECT_EQ(r["dyc"], "-1");
    // The desc pairs become query arguments after the code, with "who" renamed to id and each pair
    // ending in '&'.
    EXPECT_EQ(r["args"], "code=20011&id=3&cost=12&");
    zeqmcdn::QlogRecord info = zeqnet::BuildTelemetryRecord(&db, 100, 0, "code=100,when=7,where=na,who=0,desc=\"\"");
    EXPECT_EQ(info["msgid"], "100");
    // A message with code 0 produces a record with no args entry.
    EXPECT_EQ(info.count("args"), 0u);
}

// Log lines reach the player's callback and the telemetry: a key handed in must never be among them.
struct LogLines {
    std::mutex m;
    std::vector<std::string> lines;
    // Longer lines are cut to 1023 characters.
    static int Take(void* user, int, const char* fmt, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof(text), fmt, args);
        auto* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> guard(self->m);
        self->lines.emplace_back(text);
        return 0;
    }
    bool Mention(const char* what) {
        std::lock_guard<std::mutex> guard(m);
        for (const std::string& line : lines)
            if (line.find(what) != std::string::npos) return true;
        return false;
    }
};

// Sets the log level to 3 so that debug lines are captured as well.
TEST_F(OpenedHandleTest, AesKeysNeverReachTheLog) {
    LogLines log;
    vrio_net_config cfg = zeq_net_get_default_cfg();
    cfg.LogCallback = &LogLines::Take;
    cfg.LogCbParam = &log;
    cfg.LogLevel = 3;  // everything down to debug
    zeq_net_conn* h = zeq_net_create_connection(&cfg);
    vrio_open_params params{0, kUrl};
    ASSERT_EQ(zeq_net_subscribe_open(h, &params), 1);
    // Covers a well-formed key, a bad key id, a missing key id and a bare key; none of their key
    // text may appear in the log.
    const char* texts[] = {
        "Msid:v0;KeyID:3;Plaintext:5ecre7a5ecre7b5ecre7c",   // accepted (or refused by the key manager)
        "Msid:v0;KeyID:x3;Plaintext:5ecre7a5ecre7b5ecre7c",  // bad key id
        "Msid:v0;Plaintext:5ecre7a5ecre7b5ecre7c",           // no key id
        "5ecre7a5ecre7b5ecre7c",                             // a bare key
    };
    for (const char* text : texts) zeq_net_set_aes_key(h, 0, text);
    // The key id is logged, which shows that logging is active.
    EXPECT_TRUE(log.Mention("keyID: 3")) << "that a key was set is logged";
    EXPECT_FALSE(log.Mention("5ecre7"));
    EXPECT_EQ(zeq_net_destroy_connection(h), 0);
}

}  // namespace

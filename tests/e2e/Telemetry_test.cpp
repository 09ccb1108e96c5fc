// Telemetry end to end: the library's records reach the loopback token and log service emulators
// (tools/qlog/qlog_emulator.py) over libcurl, are signed as the services check them, and decode
// (LZ4 undone by python3-lz4, protobuf read by protoc --decode_raw and by the emulator's own
// schema reader) to what was posted.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "PlayerProbe.h"
#include "QlogEmulator.h"
#include "vrio/os_http.h"
#include "vrio/osal.h"
#include "vrio/qlog_sdk.h"
#include "vrio/zeq_net_api.h"

namespace e2e {
namespace {

using vrio_tools::QlogEmulator;

// Generous for a loaded machine under a sanitizer.
constexpr int kWaitMs = 30000;
std::string ProtocDecode(const std::string& path) {
    FILE* p = popen((std::string(VRIO_PROTOC) + " --decode_raw < " + path).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

struct Upload {
    std::map<std::string, bool> checks;
    std::vector<int64_t> times;
    std::vector<std::vector<std::pair<std::string, std::string>>> logs;
    std::vector<std::pair<std::string, std::string>> tags;
    std::string source;
    std::string token;
};

Upload ReadUpload(const QlogEmulator& emu, size_t i) {
    Upload u;
    rapidjson::Document d;
    const std::string text = emu.UploadJson(i);
    d.Parse(text.c_str());
    if (d.HasParseError() || !d.IsObject()) return u;
    for (auto& c : d["checks"].GetObject()) u.checks[c.name.GetString()] = c.value.GetBool();
    if (d["headers"].HasMember("x-acs-security-token")) u.token = d["headers"]["x-acs-security-token"].GetString();
    const rapidjson::Value& g = d["group"];
    if (!g.IsObject()) return u;
    for (auto& log : g["logs"].GetArray()) {
        u.times.push_back(log["time"].GetInt64());
        std::vector<std::pair<std::string, std::string>> contents;
        for (auto& kv : log["contents"].GetArray()) contents.emplace_back(kv[0].GetString(), kv[1].GetString());
        u.logs.push_back(contents);
    }
    for (auto& kv : g["tags"].GetArray()) u.tags.emplace_back(kv[0].GetString(), kv[1].GetString());
    if (g["source"].IsString()) u.source = g["source"].GetString();
    return u;
}

bool AllChecksPass(const Upload& u) {
    if (u.checks.empty()) return false;
    for (const auto& c : u.checks)
        if (!c.second) return false;
    return true;
}

std::string PackPrefix() {
    // MD5("vriosdk"), first 8 bytes upper-case (computed with md5sum outside the library).
    FILE* p = popen("printf vriosdk | md5sum", "r");
    char hex[33] = {0};
    if (p) {
        if (std::fread(hex, 1, 32, p) != 32) hex[0] = 0;
        pclose(p);
    }
    std::string s(hex, 16);
    for (char& c : s) c = static_cast<char>(toupper(c));
    return s;
}

class Telemetry : public testing::Test {
protected:
    void TearDown() override { QlogEmulator::Undeploy(); }
};

// Records posted through the exported client arrive as two groups (ten records, then the rest
// at delete), in order, with their keys, values, times and pack ids; protoc reads the same.
TEST_F(Telemetry, PostedRecordsDecodeToWhatWasPosted) {
    QlogEmulator emu;
    ASSERT_TRUE(emu.Started());
    emu.Deploy();
    const int64_t before = osal_get_time_ms() / 1000;
    void* client = qlog_sdk_create();
    std::vector<std::vector<std::pair<std::string, std::string>>> posted;
    for (int i = 0; i < 12; ++i) {
        const std::string seq = "record " + std::to_string(i);
        const char* kv[] = {"zeta", "last key", "seq", seq.c_str(), "alpha", "first", "alpha", "again", nullptr};
        qlog_sdk_addlog(client, kv);
        // A record is a map: keys in order, the repeated key with its last value.
        posted.push_back({{"alpha", "again"}, {"seq", seq}, {"zeta", "last key"}});
    }
    ASSERT_TRUE(emu.WaitUploads(1, kWaitMs));
    qlog_sdk_delete(client);
    ASSERT_TRUE(emu.WaitUploads(2, kWaitMs));
    const int64_t after = osal_get_time_ms() / 1000;
    ASSERT_EQ(emu.Uploads(), 2u);

    const std::string prefix = PackPrefix();
    size_t record = 0;
    for (size_t i = 0; i < 2; ++i) {
        const Upload u = ReadUpload(emu, i);
        EXPECT_TRUE(AllChecksPass(u)) << emu.UploadJson(i);
        ASSERT_EQ(u.logs.size(), i == 0 ? 10u : 2u);
        EXPECT_EQ(u.source, "undefined");
        ASSERT_EQ(u.tags.size(), 1u);
        EXPECT_EQ(u.tags[0], std::make_pair(std::string("__pack_id__"), prefix + "-" + std::to_string(i)));
        std::string expected;
        for (size_t l = 0; l < u.logs.size(); ++l, ++record) {
            EXPECT_EQ(u.logs[l], posted[record]) << "record " << record;
            EXPECT_GE(u.times[l], before);
            EXPECT_LE(u.times[l], after);
            expected += "1 {\n  1: " + std::to_string(u.times[l]) + "\n";
            for (const auto& kv : posted[record])
                expected += "  2 {\n    1: \"" + kv.first + "\"\n    2: \"" + kv.second + "\"\n  }\n";
            expected += "}\n";
        }
        expected += "4: \"undefined\"\n6 {\n  1: \"__pack_id__\"\n  2: \"" + prefix + "-" + std::to_string(i) + "\"\n}\n";
        EXPECT_EQ(ProtocDecode(emu.RawPath(i)), expected);
    }
    // One token, asked with a correct AuthInfo and a fresh nonce.
    const std::vector<std::string> tokens = emu.TokenLog();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].find("false"), std::string::npos) << tokens[0];
}

// A token service that fails twice and a log service that fails once: the client backs off
// (1 s, 2 s; then 1 s for the upload) and the records still arrive, signed.
TEST_F(Telemetry, OutagesAreRetried) {
    QlogEmulator emu({"--token-fail", "2", "--log-answers", "500,200", "--token-pad", "1500"});
    ASSERT_TRUE(emu.Started());
    emu.Deploy();
    void* client = qlog_sdk_create();
    const char* kv[] = {"k", "v", nullptr};
    for (int i = 0; i < 10; ++i) qlog_sdk_addlog(client, kv);
    ASSERT_TRUE(emu.WaitUploads(2, kWaitMs));
    qlog_sdk_delete(client);
    const Upload failed = ReadUpload(emu, 0);
    const Upload sent = ReadUpload(emu, 1);
    EXPECT_TRUE(AllChecksPass(failed));
    EXPECT_TRUE(AllChecksPass(sent));
    EXPECT_EQ(sent.logs.size(), 10u);
    // Tokens longer than a kilobyte reach the library whole.
    EXPECT_GT(sent.token.size(), 1500u);
    EXPECT_EQ(emu.TokenLog().size(), 3u);
}

// A 401 from the log service makes the client renew its credentials; the buffer is tried once
// more and goes out signed with the new ones.
TEST_F(Telemetry, UnauthorizedUploadRenewsTheTokenAndRetries) {
    QlogEmulator emu({"--log-answers", "401,200"});
    ASSERT_TRUE(emu.Started());
    emu.Deploy();
    void* client = qlog_sdk_create();
    const char* kv[] = {"k", "v", nullptr};
    for (int i = 0; i < 10; ++i) qlog_sdk_addlog(client, kv);
    ASSERT_TRUE(emu.WaitUploads(2, kWaitMs));
    qlog_sdk_delete(client);
    const Upload refused = ReadUpload(emu, 0);
    const Upload sent = ReadUpload(emu, 1);
    EXPECT_TRUE(AllChecksPass(refused));
    EXPECT_TRUE(AllChecksPass(sent));
    EXPECT_NE(refused.token, sent.token);
    EXPECT_EQ(sent.logs.size(), 10u);
    const std::vector<std::string> tokens = emu.TokenLog();
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[1].find("\"signature\": true"), std::string::npos) << tokens[1];
}

// A playing session's records (its information events and the destroy event 121) reach the
// log service, each a record of the library's telemetry keys.
TEST_F(Telemetry, PlayingSessionRecordsReachTheLogService) {
    QlogEmulator emu;
    ASSERT_TRUE(emu.Started());
    emu.Deploy();
    EdgeProcess edge;
    ASSERT_TRUE(edge.Started());
    {
        PlayerProbe player;
        ASSERT_TRUE(player.Open(EdgeUrl(edge.Port())));
        vrio_worker_demux_info info{};
        EXPECT_EQ(player.WaitStreamInfo(&info, kWaitMs), 0);
        ASSERT_TRUE(emu.WaitUploads(1, kWaitMs));
        EXPECT_GE(player.Destroy(), 0);
    }
    const std::set<std::string> keys = {"msgid", "hlpid", "vps", "vu", "ti", "tm", "sdkv", "os", "dyc", "args"};
    bool destroyEvent = false;
    // The destroy event is flushed while the connection goes away.
    for (int waited = 0; waited < kWaitMs && !destroyEvent; waited += 100) {
        destroyEvent = false;
        for (size_t i = 0; i < emu.Uploads(); ++i)
            for (const auto& log : ReadUpload(emu, i).logs)
                for (const auto& kv : log)
                    if (kv.first == "msgid" && kv.second == "121") destroyEvent = true;
        if (!destroyEvent) osal_sleep_ms(100);
    }
    EXPECT_TRUE(destroyEvent);
    size_t records = 0;
    for (size_t i = 0; i < emu.Uploads(); ++i) {
        const Upload u = ReadUpload(emu, i);
        EXPECT_TRUE(AllChecksPass(u)) << emu.UploadJson(i);
        for (const auto& log : u.logs) {
            ++records;
            std::set<std::string> seen;
            for (const auto& kv : log) {
                EXPECT_EQ(keys.count(kv.first), 1u) << kv.first;
                seen.insert(kv.first);
            }
            EXPECT_EQ(seen.count("msgid"), 1u);
            EXPECT_EQ(seen.count("hlpid"), 1u);
        }
    }
    EXPECT_GE(records, 2u);
}

// Crash files in the dump directory the remote configuration names: each reported once (engine
// message 20060, which becomes a telemetry record), renamed without replacing an earlier record,
// and nothing reported by the next session.
TEST_F(Telemetry, CrashFilesAreReportedOnceAcrossSessions) {
    QlogEmulator emu;
    ASSERT_TRUE(emu.Started());
    emu.Deploy();
    char tmpl[] = "/tmp/vrio_dumps_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dumps = tmpl;
    ASSERT_EQ(mkdir((dumps + "/VrioSDK").c_str(), 0755), 0);
    auto write = [&](const std::string& rel, const std::string& text) { std::ofstream(dumps + "/" + rel) << text; };
    auto read = [&](const std::string& rel) {
        std::ifstream f(dumps + "/" + rel);
        std::string line;
        std::getline(f, line);
        return line;
    };
    write("VrioSDK/Crash_1.log", "new crash one");
    write("VrioSDK/Crash_2.log", "new crash two");
    write("VrioSDK/Crash_3.txt", "not a record");
    write("VrioSDK/VrioSDK_1.log", "earlier crash");
    EdgeProcess edge({"--no-media", "--play-config", "{\"cfgs\":[{\"crashEn\":\"1\",\"crashDump\":\"" + dumps + "\"}]}"});
    ASSERT_TRUE(edge.Started());
    for (int session = 1; session <= 2; ++session) {
        PlayerProbe player;
        ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "crash" + std::to_string(session))));
        ASSERT_TRUE(LogSink::WaitCount("get crash stats: dump dir=" + dumps, static_cast<size_t>(session), kWaitMs));
        EXPECT_GE(player.Destroy(), 0);
    }
    EXPECT_EQ(read("VrioSDK/VrioSDK_1.log"), "earlier crash");
    EXPECT_EQ(read("VrioSDK/VrioSDK_1-2.log"), "new crash one");
    EXPECT_EQ(read("VrioSDK/VrioSDK_2.log"), "new crash two");
    EXPECT_EQ(read("VrioSDK/Crash_3.txt"), "not a record");
    EXPECT_EQ(access((dumps + "/VrioSDK/Crash_1.log").c_str(), F_OK), -1);

    // Each file once, across both sessions, in the records that reached the log service.
    std::map<std::string, int> reported;
    auto count = [&] {
        reported.clear();
        for (size_t i = 0; i < emu.Uploads(); ++i)
            for (const auto& log : ReadUpload(emu, i).logs)
                for (const auto& kv : log)
                    if (kv.first == "args" && kv.second.find("code=20060") != std::string::npos) ++reported[kv.second];
        return reported.size();
    };
    for (int waited = 0; waited < kWaitMs && count() < 2; waited += 100) osal_sleep_ms(100);
    ASSERT_EQ(reported.size(), 2u);
    for (const auto& r : reported) {
        EXPECT_EQ(r.second, 1) << r.first;
        EXPECT_TRUE(r.first.find("cf=Crash_1.log") != std::string::npos ||
                    r.first.find("cf=Crash_2.log") != std::string::npos) << r.first;
    }
    EXPECT_EQ(std::system(("rm -rf '" + dumps + "'").c_str()), 0);
}

}  // namespace
}  // namespace e2e

// The edge address from each source in order of precedence, on a clock passed in and with a
// scripted resolver: which source wins, what the resolver is asked, and the fallback.
#include "mcdn/EdgeAddressChooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeqmcdn {
namespace {

using Step = EdgeAddressChooser::Step;

constexpr int64_t kNow = 1700000000000;

CrossSessionCache::Item Cached(const char* ip, const char* port, int64_t expiry) {
    CrossSessionCache::Item item;
    item.ip = ip;
    item.port = port;
    item.dnsExpirationTime = expiry;
    return item;
}

TEST(McdnEdgeAddressChooser, SourcesInOrderOfPrecedence) {
    struct Case {
        const char* name;
        const char* forcedIp;
        const char* forcedPort;
        const char* envIp;
        const char* envPort;
        CrossSessionCache::Item cached;
        int resolverResult;  // -2: the resolver must not be asked
        const char* resolverIp;
        Step step;
        const char* ip;
        const char* port;
        int by;
        int rt;
        int64_t cacheOverTime;
        bool cacheExpired;
    };
    const Case cases[] = {
        {"forced wins over everything", "::1", "20010", "10.0.0.5", "7000", Cached("10.0.0.9", "1106", kNow + 1), -2,
         "", Step::kForced, "::1", "20010", 1, 0, 0, false},
        {"environment needs both variables", "", "", "10.0.0.5", "7000", {}, -2, "", Step::kEnvironment, "10.0.0.5",
         "7000", 5, 0, 0, false},
        {"environment ip alone is not enough", "", "", "10.0.0.5", nullptr, {}, 0, "198.51.100.7", Step::kResolved,
         "198.51.100.7", "1106", 3, 0, 0, false},
        {"cache before its expiry", "", "", nullptr, nullptr, Cached("10.0.0.9", "1107", kNow + 1), -2, "",
         Step::kCached, "10.0.0.9", "1107", 8, 0, 0, false},
        {"cache at its expiry is stale", "", "", nullptr, nullptr, Cached("10.0.0.9", "1107", kNow), 0,
         "198.51.100.7", Step::kResolved, "198.51.100.7", "1106", 3, 0, 0, true},
        {"expired cache counts how long ago", "", "", nullptr, nullptr, Cached("10.0.0.9", "1107", kNow - 2500), 0,
         "198.51.100.7", Step::kResolved, "198.51.100.7", "1106", 3, 0, 2500, true},
        {"cache without a port is no entry", "", "", nullptr, nullptr, Cached("10.0.0.9", "", kNow + 1), 0,
         "198.51.100.7", Step::kResolved, "198.51.100.7", "1106", 3, 0, 0, false},
        {"failed lookup falls back", "", "", nullptr, nullptr, {}, -1, "", Step::kFallback, "203.0.113.1", "20003", 3,
         -1, 0, false},
        {"success without an address falls back", "", "", nullptr, nullptr, {}, 0, "", Step::kFallback, "203.0.113.1",
         "20003", 3, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeAddressChooser::Inputs in;
        in.streamUrl = "  edge.example.test/live/stream extra";
        in.forcedIp = c.forcedIp;
        in.forcedPort = c.forcedPort;
        in.envIp = c.envIp;
        in.envPort = c.envPort;
        in.cached = c.cached;
        in.now = kNow;
        std::vector<std::string> asked;
        auto resolve = [&](const std::string& host, std::string* ip, int* by) {
            asked.push_back(host);
            *ip = c.resolverIp;
            *by = 3;
            return c.resolverResult;
        };
        const EdgeAddressChooser::Choice got = EdgeAddressChooser::Choose(in, resolve, "203.0.113.1");
        EXPECT_EQ(got.step, c.step);
        EXPECT_EQ(got.ip, c.ip);
        EXPECT_EQ(got.port, c.port);
        EXPECT_EQ(got.by, c.by);
        EXPECT_EQ(got.rt, c.rt);
        EXPECT_EQ(got.cacheOverTime, c.cacheOverTime);
        EXPECT_EQ(got.cacheExpired, c.cacheExpired);
        EXPECT_EQ(got.LookedUp(), c.step != Step::kForced && c.step != Step::kEnvironment);
        if (c.resolverResult == -2) {
            EXPECT_TRUE(asked.empty());
        } else {
            EXPECT_EQ(asked, std::vector<std::string>{"edge.example.test/live/stream"});
        }
    }
}

TEST(McdnEdgeAddressChooser, HostAndPortTexts) {
    EXPECT_EQ(EdgeAddressChooser::HostOf("edge.test"), "edge.test");
    EXPECT_EQ(EdgeAddressChooser::HostOf("   edge.test  more"), "edge.test");
    EXPECT_EQ(EdgeAddressChooser::HostOf("    "), "");
    EXPECT_EQ(EdgeAddressChooser::HostOf(""), "");
    const std::pair<const char*, int> ports[] = {{"20003", 20003}, {"0", 0},  {"65535", 65535}, {"65536", 0},
                                                 {"-1", 0},        {"", 0},   {"12a", 0},       {"1106", 1106}};
    for (const auto& p : ports) EXPECT_EQ(EdgeAddressChooser::ParsePort(p.first), p.second) << p.first;
}

}  // namespace
}  // namespace zeqmcdn

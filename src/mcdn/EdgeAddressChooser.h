// Where the edge is: the address forced by the player, else the one of the environment variables
// "SFUIP" and "SFUPORT", else a cached answer still valid, else a DNS lookup of the stream URL's
// host, else the service's fallback address. The choice only; the engine stores statistics,
// updates the cache and reports a failed lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/CrossSessionCache.h"

namespace zeqmcdn {

// Thread safety: stateless.
class EdgeAddressChooser {
public:
    // The port of a looked-up edge, and the one of the fallback address.
    static constexpr const char* kDefaultPort = "1106";
    static constexpr const char* kFallbackPort = "20003";
    // "by" codes of the sources that are not the resolver.
    static constexpr int kByForced = 1;
    static constexpr int kByEnvironment = 5;
    static constexpr int kByCache = 8;

    enum class Step { kForced, kEnvironment, kCached, kResolved, kFallback };

    struct Choice {
        Step step = Step::kFallback;
        std::string ip;
        std::string port;
        int by = 0;  // kBy... or the resolver's code
        int rt = 0;  // 0, or -1 when the lookup failed
        // A cached answer had expired, cacheOverTime ms ago.
        bool cacheExpired = false;
        int64_t cacheOverTime = 0;
        // True for the steps that went through the cache or the resolver.
        bool LookedUp() const { return step != Step::kForced && step != Step::kEnvironment; }
    };

    // Looks `host` up: the address text (empty when none) and the resolver's "by" code; returns
    // the resolver's result (0 = success).
    using Resolver = std::function<int(const std::string& host, std::string* ip, int* by)>;

    struct Inputs {
        std::string streamUrl;
        std::string forcedIp;    // from the player; empty when none
        std::string forcedPort;
        const char* envIp = nullptr;  // "SFUIP" and "SFUPORT", null when unset
        const char* envPort = nullptr;
        CrossSessionCache::Item cached;  // the cache's entry for the stream URL
        int64_t now = 0;
    };

    // Logs "Force ip:%s port:%d @%lld\n", or "Dns request for url %s ... @%lld\n" and, for a cache
    // hit, "use last dns:%s:%s\n". `fallbackIp` is the service's address for a failed lookup.
    static Choice Choose(const Inputs& in, const Resolver& resolve, const std::string& fallbackIp);
    // The host looked up for a stream URL: leading blanks skipped, up to the next blank.
    static std::string HostOf(const std::string& url);
    // A port text in decimal, 0..65535; 0 for anything else.
    static int ParsePort(const std::string& text);
};

}  // namespace zeqmcdn

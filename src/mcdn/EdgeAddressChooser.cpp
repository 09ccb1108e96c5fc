#include "mcdn/EdgeAddressChooser.h"

#include <cstdlib>

#include "osal/LLog.h"

namespace zeqmcdn {

EdgeAddressChooser::Choice EdgeAddressChooser::Choose(const Inputs& in, const Resolver& resolve,
                                                      const std::string& fallbackIp) {
    Choice c;
    if (!in.forcedIp.empty() || (in.envIp && in.envPort)) {
        const bool forced = !in.forcedIp.empty();
        c.step = forced ? Step::kForced : Step::kEnvironment;
        c.ip = forced ? in.forcedIp : in.envIp;
        c.port = forced ? in.forcedPort : in.envPort;
        c.by = forced ? kByForced : kByEnvironment;
        VLOGI("Force ip:%s port:%d @%lld\n", c.ip.c_str(), ParsePort(c.port), static_cast<long long>(in.now));
        return c;
    }
    const std::string host = HostOf(in.streamUrl);
    VLOGI("Dns request for url %s ... @%lld\n", host.c_str(), static_cast<long long>(in.now));
    if (in.cached.DnsUsableAt(in.now)) {
        VLOGI("use last dns:%s:%s\n", in.cached.ip.c_str(), in.cached.port.c_str());
        c.step = Step::kCached;
        c.ip = in.cached.ip;
        c.port = in.cached.port;
        c.by = kByCache;
        return c;
    }
    if (!in.cached.ip.empty() && !in.cached.port.empty()) {
        c.cacheExpired = true;
        c.cacheOverTime = in.now - in.cached.dnsExpirationTime;
    }
    std::string ip;
    int by = 0;
    const int rt = resolve ? resolve(host, &ip, &by) : -1;
    c.by = by;
    if (rt == 0 && !ip.empty()) {
        c.step = Step::kResolved;
        c.ip = ip;
        c.port = kDefaultPort;
    } else {
        c.step = Step::kFallback;
        c.rt = -1;
        c.ip = fallbackIp;
        c.port = kFallbackPort;
    }
    return c;
}

std::string EdgeAddressChooser::HostOf(const std::string& url) {
    const size_t b = url.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    const std::string rest = url.substr(b);
    return rest.substr(0, rest.find(' '));
}

int EdgeAddressChooser::ParsePort(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0 || v > 65535) return 0;
    return static_cast<int>(v);
}

}  // namespace zeqmcdn

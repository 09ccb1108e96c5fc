#include "telemetry/SecureNonce.h"

#include <sys/random.h>

#include <cerrno>

#include "osal/LLog.h"
#include "platform/RandomText.h"

namespace telemetry {

std::string SecureRandomString(int n) {
    if (n < 1) return std::string();
    // Bytes of 248 and more are thrown away: 248 = 4 * 62, so every character is equally likely.
    constexpr unsigned kAcceptBelow = 248;
    std::string out;
    out.reserve(static_cast<size_t>(n));
    unsigned char pool[64];
    while (out.size() < static_cast<size_t>(n)) {
        const ssize_t got = getrandom(pool, sizeof(pool), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            VLOGE("random source failed, errno %d\n", errno);
            return std::string();
        }
        for (ssize_t i = 0; i < got && out.size() < static_cast<size_t>(n); ++i)
            if (pool[i] < kAcceptBelow) out.push_back(NetBit::kAlphabetA62[pool[i] % 62]);
    }
    return out;
}

}  // namespace telemetry

// Temporary upload credentials from the token service: a signed GET whose answer carries them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "osal/Mutex.h"
#include "telemetry/StsAnswer.h"

namespace telemetry {

// Thread safety: RenewSts runs on the service thread; GetCurrentSts from any thread (mLock
// guards mCurrent).
class StsClient {
public:
    using StsInfo = telemetry::StsInfo;

    // `endpoint` is the token service ("http(s)://host[:port]"), `auth_secret` the secret shared with it.
    StsClient(std::string endpoint, std::string auth_secret);

    // 1 new credentials stored, 0 the same as before, -1 failure (logged without secrets).
    int RenewSts(bool qlog_role, int unused);
    void GetCurrentSts(StsInfo& out);

    // The request's parameters for the current credentials, at `now_ms` with `nonce`.
    std::map<std::string, std::string> RequestParams(int64_t now_ms, const std::string& nonce);
    // The signed request URL (signed once a secret is known).
    std::string RequestUrl(int64_t now_ms, const std::string& nonce);

    // Answers are read into a buffer of this size: security tokens run to well over a kilobyte.
    static constexpr int kAnswerBufferBytes = 16384;

private:
    std::string mEndpoint;
    std::string mAuthSecret;
    osal::mutex mLock;
    StsInfo mCurrent;
};

}  // namespace telemetry

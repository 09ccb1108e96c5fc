// An in-process token service for the telemetry tests: a GET function for set_http_get_func that
// checks AuthInfo and nonce reuse and answers credentials with a chosen lifetime on the library
// clock, or fails, or hangs until released.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "osal/ConditionVariable.h"
#include "osal/Mutex.h"
#include "platform/CHMAC_SHA1.h"
#include "platform/MD5.h"
#include "platform/UtcTimeText.h"
#include "vrio/osal.h"

namespace telemetry_test {

inline std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

inline std::map<std::string, std::string> QueryParams(const std::string& url) {
    std::map<std::string, std::string> p;
    const size_t q = url.find('?');
    if (q == std::string::npos) return p;
    size_t pos = q + 1;
    while (pos <= url.size()) {
        size_t amp = url.find('&', pos);
        if (amp == std::string::npos) amp = url.size();
        const std::string item = url.substr(pos, amp - pos);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) p[PercentDecode(item.substr(0, eq))] = PercentDecode(item.substr(eq + 1));
        pos = amp + 1;
    }
    return p;
}

class FakeTokenService {
public:
    static FakeTokenService& Get() {
        static FakeTokenService s;
        return s;
    }
    void Reset(const std::string& secret, int64_t lifetime_s, int fail_first = 0) {
        osal::lock_guard<osal::mutex> g(mLock);
        mSecret = secret;
        mLifetimeS = lifetime_s;
        mFailLeft = fail_first;
        mRequests.clear();
        mNonces.clear();
        mIssued = 0;
        mBadRequests = 0;
        mHang = false;
        mHanging = false;
        mReturned = 0;
    }
    void SetHang(bool hang) {
        osal::lock_guard<osal::mutex> g(mLock);
        mHang = hang;
    }
    std::vector<std::map<std::string, std::string>> Requests() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mRequests;
    }
    size_t Count() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mRequests.size();
    }
    int BadRequests() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mBadRequests;
    }
    bool Hanging() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mHanging;
    }
    int Returned() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mReturned;
    }
    // The credentials of the n-th answer (from 1).
    static std::string KeyId(int n) { return "STS.key" + std::to_string(n); }
    static std::string Secret(int n) { return "secret" + std::to_string(n); }
    static std::string Token(int n) { return "token" + std::to_string(n) + std::string(40, 't'); }

    static int Answer(const char* url, char* response, int size) {
        FakeTokenService& s = Get();
        const auto params = QueryParams(url);
        for (;;) {
            {
                osal::lock_guard<osal::mutex> g(s.mLock);
                if (!s.mHang) break;
                s.mHanging = true;
            }
            osal_sleep_ms(5);
        }
        osal::lock_guard<osal::mutex> g(s.mLock);
        s.mHanging = false;
        s.mRequests.push_back(params);
        auto it = params.find("AuthInfo");
        auto ts = params.find("AuthTimestamp");
        auto nonce = params.find("SignatureNonce");
        if (it == params.end() || ts == params.end() || nonce == params.end() ||
            it->second != ZeqUtils::md5("<phone uuid>|" + s.mSecret + "|" + ts->second) ||
            !s.mNonces.insert(nonce->second).second) {
            ++s.mBadRequests;
            ++s.mReturned;
            return 403;
        }
        ++s.mReturned;
        if (s.mFailLeft > 0) {
            --s.mFailLeft;
            return 500;
        }
        ++s.mIssued;
        const std::string expiration = ZeqUtils::QlogConvertTimeToUTCTimeString(osal_get_time_ms() / 1000 + s.mLifetimeS);
        const std::string inner = "{\"AccessKeyId\":\"" + KeyId(s.mIssued) + "\",\"AccessKeySecret\":\"" + Secret(s.mIssued) +
                                  "\",\"SecurityToken\":\"" + Token(s.mIssued) + "\",\"Expiration\":\"" + expiration + "\"}";
        const std::string body = "{\"QlogAuthResult\":\"" +
                                 ZeqUtils::CHMAC_SHA1::Base64(reinterpret_cast<const uint8_t*>(inner.data()), inner.size()) + "\"}";
        if (static_cast<int>(body.size()) >= size) return 500;
        std::snprintf(response, static_cast<size_t>(size), "%s", body.c_str());
        return 200;
    }

private:
    osal::mutex mLock;
    std::string mSecret;
    int64_t mLifetimeS = 3600;
    int mFailLeft = 0;
    int mIssued = 0;
    int mBadRequests = 0;
    int mReturned = 0;
    bool mHang = false;
    bool mHanging = false;
    std::set<std::string> mNonces;
    std::vector<std::map<std::string, std::string>> mRequests;
};

}  // namespace telemetry_test

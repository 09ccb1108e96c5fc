#include "telemetry/StsClient.h"

#include <cstring>
#include <vector>

#include "http/HttpBridge.h"
#include "osal/LLog.h"
#include "platform/MD5.h"
#include "platform/SignedRequestUrl.h"
#include "platform/UtcTimeText.h"
#include "telemetry/SecureNonce.h"
#include "vrio/os_http.h"

namespace telemetry {
namespace {

// The signature nonce: long enough that the token service never sees one twice.
constexpr int kNonceLength = 64;
// An answer that fills the answer buffer, or the most the HTTP bridge keeps, and does not parse
// was most likely cut.
constexpr size_t kAnswerCut = StsClient::kAnswerBufferBytes - 1 < zeqhttp::kMaxResponseTextBytes
                                  ? StsClient::kAnswerBufferBytes - 1
                                  : zeqhttp::kMaxResponseTextBytes;
constexpr char kClientId[] = "<phone uuid>";

}  // namespace

StsClient::StsClient(std::string endpoint, std::string auth_secret)
    : mEndpoint(std::move(endpoint)), mAuthSecret(std::move(auth_secret)) {}

void StsClient::GetCurrentSts(StsInfo& out) {
    osal::lock_guard<osal::mutex> guard(mLock);
    out = mCurrent;
}

std::map<std::string, std::string> StsClient::RequestParams(int64_t now_ms, const std::string& nonce) {
    StsInfo current;
    GetCurrentSts(current);
    const std::string timestamp = std::to_string(now_ms);
    std::map<std::string, std::string> p;
    p["Action"] = "AssumeQlogRole";
    p["ClientId"] = kClientId;
    p["TerminalType"] = "mac|pad|phone";
    p["DeviceModel"] = "device model";
    p["AppVersion"] = "1.0";
    p["Version"] = "2017-03-14";
    p["AuthTimestamp"] = timestamp;
    p["AuthInfo"] = ZeqUtils::md5(std::string(kClientId) + "|" + mAuthSecret + "|" + timestamp);
    p["Format"] = "JSON";
    p["SignatureMethod"] = "HMAC-SHA1";
    p["SignatureVersion"] = "1.0";
    p["Timestamp"] = ZeqUtils::QlogConvertTimeToUTCTimeString(now_ms / 1000);
    p["SignatureNonce"] = nonce;
    if (!current.AccessKeyId.empty()) p["AccessKeyId"] = current.AccessKeyId;
    if (!current.SecurityToken.empty()) p["SecurityToken"] = current.SecurityToken;
    return p;
}

std::string StsClient::RequestUrl(int64_t now_ms, const std::string& nonce) {
    StsInfo current;
    GetCurrentSts(current);
    return ZeqUtils::GetSignedRequestUrl(mEndpoint, RequestParams(now_ms, nonce), current.AccessKeySecret);
}

int StsClient::RenewSts(bool, int) {
    const std::string nonce = SecureRandomString(kNonceLength);
    if (nonce.empty()) return -1;
    const std::string url = RequestUrl(osal_get_time_ms(), nonce);
    std::vector<char> answer(kAnswerBufferBytes, '\0');
    int status = OS_HttpGet(url.c_str(), answer.data(), kAnswerBufferBytes);
    const size_t len = strnlen(answer.data(), answer.size());
    if (len == 0) status = 400;
    StsInfo info;
    const StsAnswerError error = status == 200 ? ParseStsAnswer(answer.data(), len, info) : StsAnswerError::kNotJson;
    if (status != 200 || error == StsAnswerError::kNotJson || error == StsAnswerError::kNoResult) {
        // The body is not logged: an answer may carry credentials.
        VLOGE("Bad response code=%d content length=%zu\n", status, len);
        if (status == 200 && len == kAnswerCut) VLOGE("token answer cut at %zu bytes\n", len);
        return -1;
    }
    if (error != StsAnswerError::kNone) {
        VLOGE("Parse failed: content length=%zu\n", len);
        if (len == kAnswerCut) VLOGE("token answer cut at %zu bytes\n", len);
        return -1;
    }
    if (info.AccessKeyId.empty() || info.AccessKeySecret.empty() || info.SecurityToken.empty() ||
        info.Expiration.empty()) {
        VLOGE("Auth failed: some field is empty\n");
        return -1;
    }
    osal::lock_guard<osal::mutex> guard(mLock);
    if (info == mCurrent) {
        VLOGI("Auth: no change\n");
        return 0;
    }
    mCurrent = std::move(info);
    return 1;
}

}  // namespace telemetry

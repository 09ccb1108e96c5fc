#include "telemetry/StsAnswer.h"

#include <rapidjson/document.h>

#include "platform/UtcTimeText.h"

namespace telemetry {
namespace {

// The iterative parser keeps deep nesting in outside input from growing the C stack.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool TakeString(const rapidjson::Value& obj, const char* name, std::string& out) {
    auto it = obj.FindMember(name);
    if (it == obj.MemberEnd() || !it->value.IsString()) return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

}  // namespace

std::string Base64DecodePrefix(const char* text, size_t len) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        const int v = Base64Value(text[i]);
        if (v < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

StsAnswerError ParseStsAnswer(const char* body, size_t len, StsInfo& out) {
    if (!body || len == 0) return StsAnswerError::kNotJson;
    rapidjson::Document doc;
    doc.Parse<kParseFlags>(body, len);
    if (doc.HasParseError() || !doc.IsObject()) return StsAnswerError::kNotJson;
    std::string encoded;
    if (!TakeString(doc, "QlogAuthResult", encoded)) return StsAnswerError::kNoResult;
    const std::string decoded = Base64DecodePrefix(encoded.data(), encoded.size());
    rapidjson::Document inner;
    inner.Parse<kParseFlags>(decoded.data(), decoded.size());
    if (inner.HasParseError() || !inner.IsObject()) return StsAnswerError::kBadCredentials;
    StsInfo info;
    if (!TakeString(inner, "SecurityToken", info.SecurityToken) || !TakeString(inner, "AccessKeyId", info.AccessKeyId) ||
        !TakeString(inner, "AccessKeySecret", info.AccessKeySecret) || !TakeString(inner, "Expiration", info.Expiration))
        return StsAnswerError::kBadCredentials;
    TakeString(inner, "Endpoint", info.Endpoint);
    TakeString(inner, "BucketName", info.BucketName);
    info.expiration_s = ZeqUtils::QlogConvertUTCTimeStringToTime(info.Expiration.c_str());
    out = std::move(info);
    return StsAnswerError::kNone;
}

}  // namespace telemetry

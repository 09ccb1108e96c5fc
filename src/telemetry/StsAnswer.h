// The token service's answer: a JSON object whose member "QlogAuthResult" holds, in Base64, a JSON
// object with the temporary credentials.
//
//   {"QlogAuthResult": "<Base64 of {"AccessKeyId": ..., "AccessKeySecret": ...,
//                                   "SecurityToken": ..., "Expiration": "2025-04-01T08:05:09Z"}>"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telemetry {

struct StsInfo {
    std::string AccessKeyId;
    std::string AccessKeySecret;
    std::string SecurityToken;
    std::string Expiration;     // UTC ISO 8601
    int64_t expiration_s = 0;   // Unix seconds of Expiration
    std::string Endpoint;       // kept, not used
    std::string BucketName;     // kept, not used

    bool operator==(const StsInfo& o) const {
        return AccessKeyId == o.AccessKeyId && AccessKeySecret == o.AccessKeySecret &&
               SecurityToken == o.SecurityToken && Expiration == o.Expiration;
    }
};

enum class StsAnswerError { kNone, kNotJson, kNoResult, kBadCredentials };

// Reads an answer body. Never logs the answer (it carries secrets); the caller logs the error kind.
StsAnswerError ParseStsAnswer(const char* body, size_t len, StsInfo& out);

// Base64 (RFC 4648) decoding that stops at the first '=' or at the first character outside the
// alphabet; a trailing partial group gives the bytes it holds in full.
std::string Base64DecodePrefix(const char* text, size_t len);

}  // namespace telemetry

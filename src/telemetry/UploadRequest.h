// The signed POST of one buffer to the log service: URL, headers in their fixed order, and the
// HMAC-SHA1 signature over the request's canonical text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telemetry {

struct UploadTarget {
    std::string endpoint;  // host[:port] of the service, without scheme
    std::string project;
    std::string logstore;
    bool https = false;
    bool lz4 = true;
};

struct UploadRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name:value"
};

// "Tue, 01 Apr 2025 08:05:09 GMT" for Unix seconds `t` (UTC).
std::string Rfc822Date(int64_t t);

// The text the signature covers.
std::string UploadStringToSign(const std::string& content_md5, const std::string& date, const std::string& token,
                               uint64_t raw_len, bool lz4, const std::string& logstore);

// URL and headers of the upload of `body` (the buffer record's bytes), dated `now_s`.
UploadRequest BuildUploadRequest(const UploadTarget& target, const std::string& access_id, const std::string& access_key,
                                 const std::string& token, const std::string& body, uint64_t raw_len, int64_t now_s);

// The upper-case hexadecimal MD5 of `body`.
std::string ContentMd5(const std::string& body);

}  // namespace telemetry

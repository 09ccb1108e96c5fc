#include "telemetry/UploadRequest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "telemetry/TelemetryTestKit.h"

namespace telemetry {
namespace {

std::string OpenSslSignature(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &n);
    unsigned char b64[64];
    const int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
    return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(len));
}

TEST(UploadRequest, DateIsRfc822Utc) {
    EXPECT_EQ(Rfc822Date(1743494709), "Tue, 01 Apr 2025 08:05:09 GMT");
    EXPECT_EQ(Rfc822Date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// The four texts to sign (token or not, LZ4 or not), and the signed headers, checked against
// OpenSSL's HMAC-SHA1 and MD5.
TEST(UploadRequest, HeadersAndSignatureForEveryVariant) {
    const std::string body("\x01\x02payload", 9);
    const std::string hex = telemetry_test::OpenSslMd5Hex(body);
    const std::string date = "Tue, 01 Apr 2025 08:05:09 GMT";
    for (const bool lz4 : {true, false}) {
        for (const std::string& token : {std::string("tok+/="), std::string()}) {
            UploadTarget target{"logs.example.test:8080", "proj", "store", false, lz4};
            const UploadRequest r = BuildUploadRequest(target, "AKID", "secret-key", token, body, 77, 1743494709);
            EXPECT_EQ(r.url, "http://proj.logs.example.test:8080/logstores/store/shards/lb");
            std::string toSign = "POST\n" + hex + "\napplication/x-protobuf\n" + date + "\n" +
                                 (token.empty() ? "" : "x-acs-security-token:" + token + "\n") +
                                 "x-log-apiversion:0.6.0\nx-log-bodyrawsize:77\n" +
                                 (lz4 ? "x-log-compresstype:lz4\n" : "") +
                                 "x-log-signaturemethod:hmac-sha1\n/logstores/store/shards/lb";
            std::vector<std::string> want = {"Content-Type:application/x-protobuf", "x-log-apiversion:0.6.0"};
            if (lz4) want.push_back("x-log-compresstype:lz4");
            if (!token.empty()) want.push_back("x-acs-security-token:" + token);
            want.push_back("x-log-signaturemethod:hmac-sha1");
            want.push_back("Date:" + date);
            want.push_back("Content-MD5:" + hex);
            want.push_back("Content-Length:9");
            want.push_back("x-log-bodyrawsize:77");
            want.push_back("Host:proj.logs.example.test:8080");
            want.push_back("Authorization:LOG AKID:" + OpenSslSignature("secret-key", toSign));
            EXPECT_EQ(r.headers, want) << "lz4=" << lz4 << " token=" << token;
        }
    }
    UploadTarget https{"h.example.test", "p", "s", true, true};
    EXPECT_EQ(BuildUploadRequest(https, "a", "k", "", body, 1, 0).url, "https://p.h.example.test/logstores/s/shards/lb");
}

}  // namespace
}  // namespace telemetry

#include "telemetry/StsClient.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "platform/CHMAC_SHA1.h"
#include "platform/TestLogCapture.h"
#include "telemetry/FakeTokenService.h"
#include "telemetry/SecureNonce.h"
#include "vrio/os_http.h"

namespace telemetry {
namespace {

using telemetry_test::FakeTokenService;

std::string Base64(const std::string& s) {
    return ZeqUtils::CHMAC_SHA1::Base64(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// RFC 3986 percent-encoding, written here apart from the library's.
std::string Encode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string OpenSslHmacBase64(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &n);
    unsigned char b64[64];
    const int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
    return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(len));
}

class StsClientTest : public testing::Test {
protected:
    void SetUp() override {
        set_http_get_func(&FakeTokenService::Answer);
        FakeTokenService::Get().Reset("shared-secret-16", 3600);
    }
    void TearDown() override { set_http_get_func(nullptr); }
};

TEST_F(StsClientTest, FirstRequestUnsignedLaterOnesSignedWithTheCurrentSecret) {
    StsClient sts("http://sts.example.test", "shared-secret-16");
    ASSERT_EQ(sts.RenewSts(true, 0), 1);
    ASSERT_EQ(sts.RenewSts(true, 0), 1);
    const auto requests = FakeTokenService::Get().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(FakeTokenService::Get().BadRequests(), 0);
    for (const char* name : {"AccessKeyId", "SecurityToken", "Signature"}) {
        EXPECT_EQ(requests[0].count(name), 0u) << name;
        EXPECT_EQ(requests[1].count(name), 1u) << name;
    }
    EXPECT_EQ(requests[1].at("AccessKeyId"), FakeTokenService::KeyId(1));
    EXPECT_EQ(requests[1].at("SecurityToken"), FakeTokenService::Token(1));
    EXPECT_EQ(requests[0].at("Action"), "AssumeQlogRole");
    EXPECT_EQ(requests[0].at("Timestamp").size(), 20u);

    // The signature of a request, recomputed from its canonical query with OpenSSL.
    auto params = requests[1];
    const std::string signature = params.at("Signature");
    params.erase("Signature");
    std::string query;
    for (const auto& kv : params) query += (query.empty() ? "" : "&") + Encode(kv.first) + "=" + Encode(kv.second);
    EXPECT_EQ(signature, OpenSslHmacBase64(FakeTokenService::Secret(1) + "&", "GET&%2F&" + Encode(query)));

    StsInfo info;
    sts.GetCurrentSts(info);
    EXPECT_EQ(info.AccessKeyId, FakeTokenService::KeyId(2));
    EXPECT_GT(info.expiration_s, osal_get_time_ms() / 1000 + 3500);
}

// Nonces come from the OS: every request has its own, within one second, and the C library's
// generator is neither reseeded nor drawn from.
TEST_F(StsClientTest, NonceIsFreshAndLeavesRandAlone) {
    StsClient sts("http://sts.example.test", "shared-secret-16");
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    for (int i = 0; i < 5; ++i) ASSERT_GE(sts.RenewSts(true, 0), 0);
    EXPECT_EQ(std::rand(), expected);
    std::set<std::string> nonces;
    for (const auto& r : FakeTokenService::Get().Requests()) {
        const std::string& n = r.at("SignatureNonce");
        EXPECT_EQ(n.size(), 64u);
        EXPECT_EQ(n.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos);
        nonces.insert(n);
    }
    EXPECT_EQ(nonces.size(), 5u);
    EXPECT_EQ(FakeTokenService::Get().BadRequests(), 0);
    EXPECT_EQ(SecureRandomString(0), "");
}

struct Scripted {
    int status;
    std::string body;
};
Scripted gScript;
int ScriptedGet(const char*, char* response, int size) {
    std::snprintf(response, static_cast<size_t>(size), "%s", gScript.body.c_str());
    return gScript.status;
}

std::string Creds(const std::string& id, const std::string& secret, const std::string& token, const std::string& exp) {
    std::string s = "{";
    s += "\"AccessKeyId\":\"" + id + "\",";
    s += "\"AccessKeySecret\":\"" + secret + "\",\"SecurityToken\":\"" + token + "\"";
    if (!exp.empty()) s += ",\"Expiration\":\"" + exp + "\"";
    return s + "}";
}

// Answers that fail, with what is logged: never the secret or the token.
TEST(StsClientAnswers, TableOfAnswers) {
    set_http_get_func(&ScriptedGet);
    const std::string good = Creds("AK", "TOP-SECRET-KEY", "TOP-SECRET-TOKEN", "2030-01-01T00:00:00Z");
    struct Case {
        const char* name;
        Scripted answer;
        int result;
        const char* logged;
    } cases[] = {
        {"good", {200, "{\"QlogAuthResult\":\"" + Base64(good) + "\"}"}, 1, nullptr},
        {"same again", {200, "{\"QlogAuthResult\":\"" + Base64(good) + "\"}"}, 0, "Auth: no change"},
        {"404", {404, "not found"}, -1, "Bad response code=404"},
        {"empty body", {200, ""}, -1, "Bad response code=400"},
        {"not json", {200, "<html>TOP-SECRET-KEY</html>"}, -1, "Bad response code=200"},
        {"no result member", {200, "{\"other\":\"TOP-SECRET-KEY\"}"}, -1, "Bad response code=200"},
        {"result not a string", {200, "{\"QlogAuthResult\":5}"}, -1, "Bad response code=200"},
        {"no expiration", {200, "{\"QlogAuthResult\":\"" + Base64(Creds("AK", "TOP-SECRET-KEY", "TOP-SECRET-TOKEN", "")) + "\"}"}, -1, "Parse failed"},
        {"garbage inside", {200, "{\"QlogAuthResult\":\"" + Base64("TOP-SECRET-KEY") + "\"}"}, -1, "Parse failed"},
        {"empty field", {200, "{\"QlogAuthResult\":\"" + Base64(Creds("", "TOP-SECRET-KEY", "TOP-SECRET-TOKEN", "2030-01-01T00:00:00Z")) + "\"}"}, -1, "Auth failed: some field is empty"},
    };
    StsClient sts("http://sts.example.test", "s");
    for (const Case& c : cases) {
        platform_test::LogCapture log;
        gScript = c.answer;
        EXPECT_EQ(sts.RenewSts(true, 0), c.result) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << c.name;
        }
        for (const std::string& line : log.Lines()) {
            EXPECT_EQ(line.find("TOP-SECRET"), std::string::npos) << c.name << ": " << line;
            EXPECT_EQ(line.find(Base64(good).substr(0, 20)), std::string::npos) << c.name << ": " << line;
        }
    }
    StsInfo info;
    sts.GetCurrentSts(info);
    EXPECT_EQ(info.AccessKeySecret, "TOP-SECRET-KEY");
    EXPECT_EQ(info.expiration_s, 1893456000);
    set_http_get_func(nullptr);
}

TEST(StsAnswer, Base64DecodingStopsAtPaddingOrOutsideTheAlphabet) {
    EXPECT_EQ(Base64DecodePrefix("aGVsbG8=", 8), "hello");
    EXPECT_EQ(Base64DecodePrefix("aGVsbG8=ignored", 15), "hello");
    EXPECT_EQ(Base64DecodePrefix("aGVs bG8", 8), "hel");
    EXPECT_EQ(Base64DecodePrefix("", 0), "");
}

}  // namespace
}  // namespace telemetry

#include "telemetry/UploadRequest.h"

#include <ctime>

#include "platform/CHMAC_SHA1.h"
#include "platform/MD5.h"

namespace telemetry {

std::string Rfc822Date(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (!gmtime_r(&tt, &tm)) return std::string();
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string ContentMd5(const std::string& body) {
    std::string hex = ZeqUtils::MD5(body).hexdigest();
    for (char& c : hex)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return hex;
}

std::string UploadStringToSign(const std::string& content_md5, const std::string& date, const std::string& token,
                               uint64_t raw_len, bool lz4, const std::string& logstore) {
    std::string s = "POST\n" + content_md5 + "\napplication/x-protobuf\n" + date + "\n";
    if (!token.empty()) s += "x-acs-security-token:" + token + "\n";
    s += "x-log-apiversion:0.6.0\n";
    s += "x-log-bodyrawsize:" + std::to_string(raw_len) + "\n";
    if (lz4) s += "x-log-compresstype:lz4\n";
    s += "x-log-signaturemethod:hmac-sha1\n";
    s += "/logstores/" + logstore + "/shards/lb";
    return s;
}

UploadRequest BuildUploadRequest(const UploadTarget& target, const std::string& access_id, const std::string& access_key,
                                 const std::string& token, const std::string& body, uint64_t raw_len, int64_t now_s) {
    UploadRequest r;
    r.url = std::string(target.https ? "https://" : "http://") + target.project + "." + target.endpoint +
            "/logstores/" + target.logstore + "/shards/lb";
    const std::string md5 = ContentMd5(body);
    const std::string date = Rfc822Date(now_s);
    const std::string to_sign = UploadStringToSign(md5, date, token, raw_len, target.lz4, target.logstore);
    uint8_t digest[ZeqUtils::CHMAC_SHA1::kDigestSize];
    ZeqUtils::CHMAC_SHA1().HMAC_SHA1(reinterpret_cast<const uint8_t*>(to_sign.data()), to_sign.size(),
                                     reinterpret_cast<const uint8_t*>(access_key.data()), access_key.size(), digest);
    const std::string signature = ZeqUtils::CHMAC_SHA1::Base64(digest, sizeof(digest));

    r.headers.push_back("Content-Type:application/x-protobuf");
    r.headers.push_back("x-log-apiversion:0.6.0");
    if (target.lz4) r.headers.push_back("x-log-compresstype:lz4");
    if (!token.empty()) r.headers.push_back("x-acs-security-token:" + token);
    r.headers.push_back("x-log-signaturemethod:hmac-sha1");
    r.headers.push_back("Date:" + date);
    r.headers.push_back("Content-MD5:" + md5);
    r.headers.push_back("Content-Length:" + std::to_string(body.size()));
    r.headers.push_back("x-log-bodyrawsize:" + std::to_string(raw_len));
    r.headers.push_back("Host:" + target.project + "." + target.endpoint);
    r.headers.push_back("Authorization:LOG " + access_id + ":" + signature);
    return r;
}

}  // namespace telemetry

// Test helpers of the telemetry tests: protoc --decode_raw over bytes, and a POST function that
// records every upload and answers what the test scripts.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "osal/Mutex.h"

namespace telemetry_test {

// protoc --decode_raw of `bytes`; empty when protoc is not available or refuses them.
inline std::string DecodeRaw(const std::string& bytes) {
#ifdef VRIO_PROTOC
    char path[] = "/tmp/vrio_pb_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::string();
    FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::string cmd = std::string(VRIO_PROTOC) + " --decode_raw < " + path + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    const int rc = p ? pclose(p) : -1;
    std::remove(path);
    return rc == 0 ? out : std::string();
#else
    (void)bytes;
    return std::string();
#endif
}

inline bool HaveProtoc() {
#ifdef VRIO_PROTOC
    return true;
#else
    return false;
#endif
}

// The upper-case hexadecimal MD5 of `bytes` (OpenSSL), the first `n` digest bytes.
inline std::string OpenSslMd5Hex(const std::string& bytes, size_t n = 16) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
    std::string out;
    char two[3];
    for (size_t i = 0; i < n && i < len; ++i) {
        std::snprintf(two, sizeof(two), "%02X", md[i]);
        out += two;
    }
    return out;
}

struct RecordedPost {
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

// A POST function for set_http_post_func: records each request and answers the next scripted
// status (the last one repeats). Thread safety: any thread.
class PostRecorder {
public:
    static PostRecorder& Get() {
        static PostRecorder r;
        return r;
    }
    void Reset(std::deque<int> statuses) {
        osal::lock_guard<osal::mutex> g(mLock);
        mStatuses = std::move(statuses);
        mPosts.clear();
    }
    std::vector<RecordedPost> Posts() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mPosts;
    }
    size_t Count() {
        osal::lock_guard<osal::mutex> g(mLock);
        return mPosts.size();
    }
    static int Post(const char* url, const char** headers, int header_count, const void* body, int body_len, char*,
                    int) {
        PostRecorder& r = Get();
        RecordedPost p;
        p.url = url;
        for (int i = 0; i < header_count; ++i) p.headers.push_back(headers[i]);
        p.body.assign(static_cast<const char*>(body), static_cast<size_t>(body_len));
        osal::lock_guard<osal::mutex> g(r.mLock);
        r.mPosts.push_back(p);
        int status = 200;
        if (!r.mStatuses.empty()) {
            status = r.mStatuses.front();
            if (r.mStatuses.size() > 1) r.mStatuses.pop_front();
        }
        return status;
    }

private:
    osal::mutex mLock;
    std::deque<int> mStatuses;
    std::vector<RecordedPost> mPosts;
};

}  // namespace telemetry_test

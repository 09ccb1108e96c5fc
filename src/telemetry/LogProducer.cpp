#include "telemetry/LogProducer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/MD5.h"
#include "telemetry/ProducerLog.h"
#include "telemetry/SendBackoff.h"
#include "telemetry/UploadRequest.h"
#include "vrio/os_http.h"

namespace telemetry {
namespace {

constexpr uint32_t kSendParamMagic = 0x1B35487A;
// An idle thread waits this long at most before looking again: long enough not to count as a
// poll (a fraction of a wake-up a second), short enough that a lost wake-up costs little.
constexpr int kIdleWaitMs = 10000;
// A buffer older than this gets fresh log times before it is sent: the service refuses log
// times far in the past.
constexpr int64_t kStaleBufferSeconds = 600;
// After a first 401 the buffer is tried once more after this wait, so that credentials renewed
// in the meantime (the client renews when it sees the result) still carry it.
constexpr int64_t kUnauthorizedRetryMs = 3000;
// Fewer queue slots than this are rounded up: a small buffer limit still allows some batching.
constexpr size_t kMinFlusherQueue = 32;
constexpr size_t kMinQueueFraction = 22;
// A very large buffer limit does not make the queues grow without end.
constexpr size_t kMaxFlusherQueueBase = 1014;
constexpr size_t kFlusherQueueSlack = 10;

int64_t NowMs() { return osal_get_time_ms(); }
int64_t NowS() { return osal_get_time_ms() / 1000; }

std::string UpperHex(const uint8_t* bytes, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
    return out;
}

std::string PackPrefix(const std::string& logstore) {
    ZeqUtils::MD5 md5(logstore);
    uint8_t digest[16];
    if (md5.digest(digest)) return UpperHex(digest, 8);
    std::string digits;
    for (int i = 0; i < 16; ++i) digits.push_back(static_cast<char>('0' + osal_rand() % 10));
    return digits;
}

}  // namespace

LogProducer* LogProducer::Create(log_producer_config* config, on_log_producer_send_done_function callback,
                                 void* user_data) {
    if (!log_producer_config_is_valid(config)) {
        destroy_log_producer_config(config);
        return nullptr;
    }
    auto* producer = new LogProducer(config, callback, user_data);
    if (!producer->Start()) {
        delete producer;
        return nullptr;
    }
    return producer;
}

LogProducer::LogProducer(log_producer_config* config, on_log_producer_send_done_function callback, void* user_data)
    : mConfig(config),
      mCallback(callback),
      mUserData(user_data),
      mSource(config->source.empty() ? "undefined" : config->source),
      mPackPrefix(PackPrefix(config->logstore)),
      mFlushCond(osal_cond_create(nullptr)),
      mIdleCond(osal_cond_create(nullptr)),
      mSendCond(osal_cond_create(nullptr)) {
    const size_t q = static_cast<size_t>(config->max_buffer_limit) / (static_cast<size_t>(config->packet_log_bytes) + 1);
    mFlusherCap = q < kMinQueueFraction ? kMinFlusherQueue : std::min(q, kMaxFlusherQueueBase) + kFlusherQueueSlack;
    mRingCap = 2 * mFlusherCap;
    mSendCap = 2 * mFlusherCap;
}

bool LogProducer::Start() {
    // The senders first: the flush thread hands buffers to them from its first pass on.
    mSenders.reserve(static_cast<size_t>(mConfig->send_thread_count));
    for (int i = 0; i < mConfig->send_thread_count; ++i) {
        mSenders.emplace_back(&LogProducer::SenderMain, this);
        if (!mSenders.back().joinable()) return false;
    }
    mFlushThread = osal::thread(&LogProducer::FlushMain, this);
    return mFlushThread.joinable();
}

LogProducer::~LogProducer() {
    mDestroying.store(true);
    {
        osal::lock_guard<osal::mutex> guard(mLock);
        CloseFillingLocked();
        osal_cond_signal(mFlushCond);
        // The flush thread serialises what is queued and the senders upload it; wait for both
        // within the configured waits.
        const int64_t deadline =
            NowMs() + 1000LL * (mConfig->destroy_flusher_wait_sec + mConfig->destroy_sender_wait_sec);
        while (!DrainedLocked()) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) break;
            osal_cond_timedwait_interval(mIdleCond, mLock.get_native_handler(), static_cast<int>(std::min<int64_t>(left, kIdleWaitMs)));
        }
        if (DrainedLocked()) {
            PLOGI("flush out producer loggroup success");
        } else {
            osal::lock_guard<osal::mutex> sendGuard(mSendLock);
            PLOGW("try flush out producer loggroup error, force exit, now loggroup %d",
                  static_cast<int>(mFlusherQueue.size() + mRing.size() + mSendQueue.size()));
        }
    }
    mShutdown.store(true);
    {
        osal::lock_guard<osal::mutex> guard(mLock);
        osal_cond_broadcast(mFlushCond);
    }
    {
        osal::lock_guard<osal::mutex> guard(mSendLock);
        osal_cond_broadcast(mSendCond);
    }
    if (mFlushThread.joinable()) mFlushThread.join();
    for (osal::thread& t : mSenders)
        if (t.joinable()) t.join();
    // Threads are gone: what is left is reported as not sent.
    for (SendParam& p : mRing) SendOne(p);
    for (SendParam& p : mSendQueue) SendOne(p);
    mRing.clear();
    mSendQueue.clear();
    mFlusherQueue.clear();
    mFilling.reset();
    osal_cond_destroy(mFlushCond);
    osal_cond_destroy(mIdleCond);
    osal_cond_destroy(mSendCond);
    destroy_log_producer_config(mConfig);
}

bool LogProducer::DrainedLocked() {
    if (!mFlusherQueue.empty() || !mRing.empty()) return false;
    osal::lock_guard<osal::mutex> guard(mSendLock);
    return mSendQueue.empty() && mInTransit == 0;
}

void LogProducer::CloseFillingLocked() {
    if (!mFilling) return;
    std::unique_ptr<Group> group = std::move(mFilling);
    if (mFlusherQueue.size() >= mFlusherCap) {
        PLOGE("try push loggroup to flusher failed, force drop this log group, error code : %d", LOG_PRODUCER_DROP_ERROR);
        return;
    }
    mBufferedBytes += static_cast<int64_t>(group->Size());
    mFlusherQueue.push_back(std::move(group));
    osal_cond_signal(mFlushCond);
}

bool LogProducer::FillingDueLocked(int64_t now_s) const {
    return mFilling && now_s - mFilling->created_s > mConfig->packet_timeout / 1000;
}

log_producer_result LogProducer::AddLog(size_t count, char** keys, size_t* key_lens, char** values,
                                        size_t* value_lens, bool flush) {
    if (mDestroying.load()) return LOG_PRODUCER_INVALID;
    if (mBufferedBytes.load() > mConfig->max_buffer_limit) return LOG_PRODUCER_DROP_ERROR;
    const int64_t now_s = NowS();
    osal::lock_guard<osal::mutex> guard(mLock);
    if (!mFilling) {
        if (mFlusherQueue.size() >= mFlusherCap) return LOG_PRODUCER_DROP_ERROR;
        mFilling.reset(new Group());
        mFilling->created_s = now_s;
        // The flush thread now has a deadline to wait for.
        osal_cond_signal(mFlushCond);
    }
    mFilling->encoder.AddLog(now_s, count, keys, key_lens, values, value_lens);
    if (flush || mFilling->Size() >= static_cast<size_t>(mConfig->packet_log_bytes) ||
        now_s - mFilling->created_s >= mConfig->packet_timeout / 1000 ||
        mFilling->encoder.LogCount() >= static_cast<size_t>(mConfig->packet_log_count)) {
        CloseFillingLocked();
    }
    return LOG_PRODUCER_OK;
}

log_producer_result LogProducer::AddRawBuffer(size_t raw_length, size_t length, const unsigned char* bytes) {
    if (mDestroying.load() || !bytes || length == 0) return LOG_PRODUCER_INVALID;
    if (mBufferedBytes.load() > mConfig->max_buffer_limit) return LOG_PRODUCER_DROP_ERROR;
    SendParam p;
    p.magic = kSendParamMagic;
    p.buffer.reset(new SendBuffer());
    p.buffer->compressed_len = length;
    p.buffer->raw_len = raw_length;
    p.buffer->bytes.assign(reinterpret_cast<const char*>(bytes), length);
    p.created_s = NowS();
    osal::lock_guard<osal::mutex> guard(mLock);
    if (mRing.size() >= mRingCap) return LOG_PRODUCER_DROP_ERROR;
    mBufferedBytes += static_cast<int64_t>(length);
    mRing.push_back(std::move(p));
    osal_cond_signal(mFlushCond);
    return LOG_PRODUCER_OK;
}

void LogProducer::NetworkRecover() {
    mNetworkRecover.store(true);
    osal::lock_guard<osal::mutex> guard(mSendLock);
    osal_cond_broadcast(mSendCond);
}

void LogProducer::FlushMain(void* self) {
    osal::SetCurrentThreadName("LogFlushThr");
    static_cast<LogProducer*>(self)->FlushLoop();
}

void LogProducer::SenderMain(void* self) {
    osal::SetCurrentThreadName("LogSendThr");
    static_cast<LogProducer*>(self)->SenderLoop();
}

bool LogProducer::Serialize(Group& group, SendParam& out) {
    LogTags tags = mConfig->tags;
    char counter[32];
    std::snprintf(counter, sizeof(counter), "%llX", static_cast<unsigned long long>(mPackCounter++));
    tags.emplace_back("__pack_id__", mPackPrefix + "-" + counter);
    std::string raw = group.encoder.Serialize(mConfig->topic, mSource, tags);
    std::unique_ptr<SendBuffer> buffer(new SendBuffer());
    if (mConfig->compress_type == 1) {
        if (!Lz4Compress(raw, *buffer)) {
            PLOGE("serialize loggroup to proto buf with lz4 failed");
            return false;
        }
    } else {
        *buffer = PlainBuffer(std::move(raw));
    }
    out.magic = kSendParamMagic;
    out.buffer = std::move(buffer);
    out.created_s = group.created_s;
    return true;
}

void LogProducer::FlushLoop() {
    mLock.lock();
    while (!mShutdown.load()) {
        // Serialise queued groups while the ring has room.
        while (mRing.size() < mRingCap && !mFlusherQueue.empty()) {
            std::unique_ptr<Group> group = std::move(mFlusherQueue.front());
            mFlusherQueue.pop_front();
            mBufferedBytes -= static_cast<int64_t>(group->Size());
            mLock.unlock();
            SendParam param;
            const bool ok = Serialize(*group, param);
            mLock.lock();
            if (!ok) continue;
            mBufferedBytes += static_cast<int64_t>(param.buffer->compressed_len);
            mRing.push_back(std::move(param));
        }
        const int64_t now_ms = NowMs();
        if (FillingDueLocked(now_ms / 1000)) {
            CloseFillingLocked();
            continue;
        }
        // Hand serialised buffers on.
        if (mConfig->send_thread_count > 0) {
            osal::lock_guard<osal::mutex> guard(mSendLock);
            while (!mRing.empty() && mSendQueue.size() < mSendCap) {
                mSendQueue.push_back(std::move(mRing.front()));
                mRing.pop_front();
                osal_cond_signal(mSendCond);
            }
        } else if (!mRing.empty()) {
            SendParam param = std::move(mRing.front());
            mRing.pop_front();
            mLock.unlock();
            SendOne(param);
            mLock.lock();
            osal_cond_broadcast(mIdleCond);
            continue;
        }
        osal_cond_broadcast(mIdleCond);
        if (!mFlusherQueue.empty() && mRing.size() < mRingCap) continue;
        // Sleep until a group arrives, the filling group falls due, a sender frees queue room,
        // or shutdown.
        int64_t wait = kIdleWaitMs;
        if (mFilling) {
            const int64_t due_ms = (mFilling->created_s + mConfig->packet_timeout / 1000 + 1) * 1000;
            wait = std::max<int64_t>(1, std::min<int64_t>(wait, due_ms - now_ms));
        }
        osal_cond_timedwait_interval(mFlushCond, mLock.get_native_handler(), static_cast<int>(wait));
    }
    mLock.unlock();
}

void LogProducer::SenderLoop() {
    while (!mShutdown.load()) {
        SendParam param;
        {
            osal::lock_guard<osal::mutex> guard(mSendLock);
            while (mSendQueue.empty() && !mShutdown.load())
                osal_cond_timedwait_interval(mSendCond, mSendLock.get_native_handler(), kIdleWaitMs);
            if (mSendQueue.empty()) break;
            param = std::move(mSendQueue.front());
            mSendQueue.pop_front();
            ++mInTransit;
        }
        {
            // Room in the sender queue: the flush thread may hand on more; destroy may be waiting.
            osal::lock_guard<osal::mutex> guard(mLock);
            osal_cond_signal(mFlushCond);
            osal_cond_broadcast(mIdleCond);
        }
        SendOne(param);
        osal::lock_guard<osal::mutex> guard(mLock);
        {
            osal::lock_guard<osal::mutex> sendGuard(mSendLock);
            --mInTransit;
        }
        osal_cond_broadcast(mIdleCond);
    }
}

void LogProducer::ReportResult(log_producer_result result, const SendBuffer& buffer, const char* error_message) {
    if (!mCallback) return;
    mCallback(mConfig->logstore.c_str(), result, static_cast<size_t>(buffer.raw_len),
              static_cast<size_t>(buffer.compressed_len), "", error_message,
              reinterpret_cast<const unsigned char*>(buffer.bytes.data()), mUserData);
}

void LogProducer::BackoffWait(int64_t ms) {
    const int64_t deadline = NowMs() + ms;
    osal::lock_guard<osal::mutex> guard(mSendLock);
    while (!mShutdown.load()) {
        if (mNetworkRecover.exchange(false)) return;
        const int64_t left = deadline - NowMs();
        if (left <= 0) return;
        osal_cond_timedwait_interval(mSendCond, mSendLock.get_native_handler(),
                                     static_cast<int>(std::min<int64_t>(left, kIdleWaitMs)));
    }
}

void LogProducer::SendOne(SendParam& param) {
    if (param.magic != kSendParamMagic) {
        PLOGE("invalid send param, magic num not found, num 0x%x", param.magic);
        return;
    }
    if (!param.buffer) {
        PLOGI("receive producer destroy event, project : %s, logstore : %s", mConfig->project.c_str(),
              mConfig->logstore.c_str());
        return;
    }
    SendBuffer& buffer = *param.buffer;
    const bool lz4 = mConfig->compress_type == 1;
    UploadTarget target{mConfig->endpoint, mConfig->project, mConfig->logstore, mConfig->using_https != 0, lz4};
    SendBackoff backoff;
    SendOutcome last = SendOutcome::kOk;
    bool unauthorizedOnce = false;
    const char* kErrorMessage = "n/a";
    for (;;) {
        if (mShutdown.load()) {
            ReportResult(LOG_PRODUCER_SEND_EXIT_BUFFERED, buffer,
                         "producer is being destroyed, producer has no time to send this buffer out");
            return;
        }
        const int64_t now_s = NowS();
        if (now_s - param.created_s > kStaleBufferSeconds || param.created_s > now_s ||
            last == SendOutcome::kTimeError) {
            std::string raw;
            if (!lz4) {
                if (RewriteLogTimes(reinterpret_cast<uint8_t*>(&buffer.bytes[0]), buffer.bytes.size(), now_s)) {
                    param.created_s = now_s;
                } else {
                    PLOGW("rewrite log time failed, buffer len : %d", static_cast<int>(buffer.bytes.size()));
                }
            } else if (Lz4Decompress(buffer, raw)) {
                if (!RewriteLogTimes(reinterpret_cast<uint8_t*>(&raw[0]), raw.size(), now_s)) {
                    PLOGW("rewrite log time failed, raw len : %d", static_cast<int>(raw.size()));
                    raw.clear();
                }
            }
            if (lz4 && !raw.empty()) {
                SendBuffer fresh;
                if (Lz4Compress(raw, fresh)) {
                    mBufferedBytes += static_cast<int64_t>(fresh.compressed_len) - static_cast<int64_t>(buffer.compressed_len);
                    buffer = std::move(fresh);
                    param.created_s = now_s;
                }
            }
        }
        const log_producer_credentials cred = log_producer_config_get_credentials(mConfig);
        const UploadRequest request =
            BuildUploadRequest(target, cred.access_id, cred.access_key, cred.security_token, buffer.bytes, buffer.raw_len, now_s);
        std::vector<const char*> headers;
        for (const std::string& h : request.headers) headers.push_back(h.c_str());
        const int status = OS_HttpPost(request.url.c_str(), headers.data(), static_cast<int>(headers.size()),
                                       buffer.bytes.data(), static_cast<int>(buffer.bytes.size()), nullptr, 0);
        const SendOutcome outcome = ClassifySendStatus(status, kErrorMessage);
        ReportResult(SendResultCode(outcome), buffer, kErrorMessage);
        last = outcome;
        int64_t wait = 0;
        if (outcome == SendOutcome::kUnauthorized && status == 401 && !unauthorizedOnce) {
            unauthorizedOnce = true;
            wait = kUnauthorizedRetryMs;
        } else if (outcome == SendOutcome::kOk || outcome == SendOutcome::kUnauthorized ||
                   outcome == SendOutcome::kDiscard) {
            mBufferedBytes -= static_cast<int64_t>(buffer.compressed_len);
            if (outcome == SendOutcome::kOk) {
                PLOGD("send success, project : %s, logstore : %s, buffer len : %d, raw len : %d, total buffer : %d, code : %d, error msg : %s",
                      mConfig->project.c_str(), mConfig->logstore.c_str(), static_cast<int>(buffer.compressed_len),
                      static_cast<int>(buffer.raw_len), static_cast<int>(mBufferedBytes.load()), status, kErrorMessage);
            } else {
                PLOGW("send fail, discard data, project : %s, logstore : %s, buffer len : %d, raw len : %d, total buffer : %d, code : %d, error msg : %s",
                      mConfig->project.c_str(), mConfig->logstore.c_str(), static_cast<int>(buffer.compressed_len),
                      static_cast<int>(buffer.raw_len), static_cast<int>(mBufferedBytes.load()), status, kErrorMessage);
            }
            return;
        } else {
            wait = backoff.Next(outcome);
            if (outcome == SendOutcome::kQuotaError) {
                PLOGW("send quota error, project : %s, logstore : %s, buffer len : %d, raw len : %d, code : %d, error msg : %s",
                      mConfig->project.c_str(), mConfig->logstore.c_str(), static_cast<int>(buffer.compressed_len),
                      static_cast<int>(buffer.raw_len), status, kErrorMessage);
            } else {
                PLOGW("send network error, project : %s, logstore : %s, buffer len : %d, raw len : %d, code : %d, error msg : %s",
                      mConfig->project.c_str(), mConfig->logstore.c_str(), static_cast<int>(buffer.compressed_len),
                      static_cast<int>(buffer.raw_len), status, kErrorMessage);
            }
        }
        BackoffWait(wait);
    }
}

}  // namespace telemetry

// ---- C-style interface ----

struct log_producer {
    telemetry::LogProducer* impl;
};
struct log_producer_client {
    telemetry::LogProducer* impl;
};

namespace {
// The client handle is the producer handle seen through its other type: both hold the one
// pointer, so get_log_producer_client allocates nothing.
static_assert(sizeof(log_producer) == sizeof(log_producer_client), "one handle, two views");
}  // namespace

log_producer* create_log_producer(log_producer_config* config, on_log_producer_send_done_function callback,
                                  void*, void* user_data) {
    telemetry::LogProducer* impl = telemetry::LogProducer::Create(config, callback, user_data);
    if (!impl) return nullptr;
    return new log_producer{impl};
}

void destroy_log_producer(log_producer* producer) {
    if (!producer) return;
    delete producer->impl;
    delete producer;
}

log_producer_client* get_log_producer_client(log_producer* producer, const char*) {
    return producer ? reinterpret_cast<log_producer_client*>(producer) : nullptr;
}

log_producer_result log_producer_client_add_log_with_len(log_producer_client* client, int32_t count, char** keys,
                                                         size_t* key_lens, char** values, size_t* value_lens,
                                                         int flush) {
    if (!client || !client->impl || count < 0 || (count > 0 && (!keys || !key_lens || !values || !value_lens)))
        return LOG_PRODUCER_INVALID;
    return client->impl->AddLog(static_cast<size_t>(count), keys, key_lens, values, value_lens, flush != 0);
}

log_producer_result log_producer_client_add_log(log_producer_client* client, int32_t count, ...) {
    if (!client || !client->impl || count < 0) return LOG_PRODUCER_INVALID;
    const size_t pairs = static_cast<size_t>(count) / 2;
    std::vector<char*> keys(pairs), values(pairs);
    std::vector<size_t> key_lens(pairs), value_lens(pairs);
    va_list args;
    va_start(args, count);
    for (size_t i = 0; i < pairs; ++i) {
        keys[i] = va_arg(args, char*);
        values[i] = va_arg(args, char*);
        if (!keys[i] || !values[i]) {
            va_end(args);
            return LOG_PRODUCER_INVALID;
        }
        key_lens[i] = std::strlen(keys[i]);
        value_lens[i] = std::strlen(values[i]);
    }
    va_end(args);
    return client->impl->AddLog(pairs, keys.data(), key_lens.data(), values.data(), value_lens.data(), false);
}

log_producer_result log_producer_client_add_raw_log_buffer(log_producer_client* client, size_t raw_length,
                                                           size_t length, const unsigned char* bytes) {
    if (!client || !client->impl) return LOG_PRODUCER_INVALID;
    return client->impl->AddRawBuffer(raw_length, length, bytes);
}

void log_producer_client_network_recover(log_producer_client* client) {
    if (client && client->impl) client->impl->NetworkRecover();
}

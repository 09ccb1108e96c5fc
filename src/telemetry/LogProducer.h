// The producer behind log_producer.h: the group being filled, the flusher queue, the ring of
// serialised buffers, the sender queue and the threads that move records along them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "osal/Mutex.h"
#include "osal/Thread.h"
#include "telemetry/LogGroupEncoder.h"
#include "telemetry/Lz4Buffer.h"
#include "telemetry/log_producer.h"

namespace telemetry {

// Thread safety: AddLog, AddRawBuffer and NetworkRecover from any thread.
//  - mLock (the producer lock) guards mFilling, mFlusherQueue and mRing; mIdleCond and mFlushCond
//    wait on it. The flush thread is the only consumer of mFlusherQueue and mRing.
//  - mSendLock guards mSendQueue and mInTransit (buffers taken by a sender and not finished); mSendCond waits on it. Lock order: mLock before
//    mSendLock.
//  - mShutdown, mNetworkRecover and mBufferedBytes are atomics read without a lock.
class LogProducer {
public:
    // Null (and `config` freed) for an invalid configuration.
    static LogProducer* Create(log_producer_config* config, on_log_producer_send_done_function callback,
                               void* user_data);
    ~LogProducer();
    LogProducer(const LogProducer&) = delete;
    LogProducer& operator=(const LogProducer&) = delete;

    log_producer_result AddLog(size_t count, char** keys, size_t* key_lens, char** values, size_t* value_lens,
                               bool flush);
    log_producer_result AddRawBuffer(size_t raw_length, size_t length, const unsigned char* bytes);
    void NetworkRecover();

    int64_t BufferedBytes() const { return mBufferedBytes.load(); }
    // Queue sizes derived from the configuration.
    size_t FlusherQueueCapacity() const { return mFlusherCap; }
    const std::string& PackIdPrefix() const { return mPackPrefix; }

private:
    struct Group {
        LogGroupEncoder encoder;
        int64_t created_s = 0;
        size_t Size() const { return sizeof(Group) + encoder.EncodedBytes(); }
    };
    struct SendParam {
        uint32_t magic = 0;
        std::unique_ptr<SendBuffer> buffer;  // null: a destroy event
        int64_t created_s = 0;
    };

    explicit LogProducer(log_producer_config* config, on_log_producer_send_done_function callback, void* user_data);
    bool Start();

    // Under mLock: closes the group being filled (to the flusher queue, or dropped when full).
    void CloseFillingLocked();
    bool FillingDueLocked(int64_t now_s) const;
    static void FlushMain(void* self);
    static void SenderMain(void* self);
    void FlushLoop();
    void SenderLoop();
    // Serialises one group into a send parameter; false when it cannot be serialised.
    bool Serialize(Group& group, SendParam& out);
    void SendOne(SendParam& param);
    // Waits up to `ms` on the library clock; ends early on shutdown or network recovery.
    void BackoffWait(int64_t ms);
    void ReportResult(log_producer_result result, const SendBuffer& buffer, const char* error_message);
    bool DrainedLocked();

    log_producer_config* mConfig;
    on_log_producer_send_done_function mCallback;
    void* mUserData;
    std::string mSource;
    std::string mPackPrefix;
    uint64_t mPackCounter = 0;  // flush thread only

    size_t mFlusherCap = 0;
    size_t mRingCap = 0;
    size_t mSendCap = 0;

    osal::mutex mLock;
    osal_cond_t* mFlushCond;
    osal_cond_t* mIdleCond;
    std::unique_ptr<Group> mFilling;
    std::deque<std::unique_ptr<Group>> mFlusherQueue;
    std::deque<SendParam> mRing;

    osal::mutex mSendLock;
    osal_cond_t* mSendCond;
    std::deque<SendParam> mSendQueue;
    int mInTransit = 0;

    std::atomic<bool> mShutdown{false};
    std::atomic<bool> mNetworkRecover{false};
    std::atomic<bool> mDestroying{false};
    std::atomic<int64_t> mBufferedBytes{0};

    osal::thread mFlushThread;
    std::vector<osal::thread> mSenders;
};

}  // namespace telemetry

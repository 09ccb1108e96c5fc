#include "telemetry/QlogService.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "osal/LLog.h"
#include "osal/Mutex.h"
#include "osal/Thread.h"
#include "platform/NtpTimeImpl.h"
#include "telemetry/StsClient.h"
#include "telemetry/TokenSchedule.h"
#include "telemetry/log_producer.h"
#include "vrio/os_http.h"

namespace telemetry {
namespace {

// An idle service thread looks again after this long at most: a bound on every wait, long enough
// not to count as a poll.
constexpr int kIdleWaitMs = 10000;
constexpr char kDefaultLogstore[] = "vriosdk";
std::atomic<int> gLiveThreads{0};

// Producer settings of the service: small groups (10 records or 10 KiB, 2 s), a 64 KiB buffer,
// one sender, LZ4, and 1 s each to flush at stop.
constexpr int32_t kPacketLogBytes = 10240;
constexpr int32_t kPacketLogCount = 10;
constexpr int32_t kPacketTimeoutMs = 2000;
constexpr int32_t kMaxBufferLimit = 65536;
constexpr int32_t kSendThreads = 1;
constexpr int32_t kNetTimeoutSec = 4;
constexpr int32_t kDestroyWaitSec = 1;

}  // namespace

// Everything the service thread uses. Thread safety: mLock guards mState, mStopping, mWantStart,
// mDisabled, mThreadDone and mQueue; mCond (on mLock) wakes the service thread and the
// destructor. mRenewNow is an atomic set by the producer's sender thread.
class QlogServiceCore : public std::enable_shared_from_this<QlogServiceCore> {
public:
    QlogServiceCore(std::string logstore, QlogDeployment deployment, QlogService::NtpOffsetSource ntp)
        : mLogstore(std::move(logstore)),
          mDeployment(std::move(deployment)),
          mNtp(std::move(ntp)),
          mSts(mDeployment.sts_endpoint, mDeployment.auth_secret),
          mCond(osal_cond_create(nullptr)) {}
    ~QlogServiceCore() { osal_cond_destroy(mCond); }

    void PostCommand(int cmd) {
        osal::lock_guard<osal::mutex> guard(mLock);
        mStopFlag = cmd == QlogService::kStop;
        if (cmd == QlogService::kStop) {
            mWantStart = false;
            if (mState == 1) mState = 2;
            osal_cond_broadcast(mCond);
            return;
        }
        mWantStart = true;
        // A thread told to stop that has not ended yet sees the stop flag cleared and goes on.
        if (mState == 2) mState = 1;
        StartLocked();
    }

    void AddLog(const QlogService::Record& record) {
        osal::lock_guard<osal::mutex> guard(mLock);
        if (mDisabled) return;
        mQueue.push_back(record);
        if (mQueue.size() > QlogService::kMaxQueued) {
            mQueue.pop_front();
            VLOGW("drop log due to overflow\n");
        }
        if (mWantStart && mState == 0) StartLocked();
        osal_cond_broadcast(mCond);
    }

    // Stop, then wait for the thread a bounded time; detach it when it does not end in time.
    void Shutdown() {
        PostCommand(QlogService::kStop);
        osal::thread thread;
        {
            osal::lock_guard<osal::mutex> guard(mLock);
            const int64_t deadline = osal_get_time_ms() + QlogService::kStopWaitMs;
            while (mState != 0) {
                const int64_t left = deadline - osal_get_time_ms();
                if (left <= 0) break;
                osal_cond_timedwait_interval(mCond, mLock.get_native_handler(), static_cast<int>(left));
            }
            thread = std::move(mThread);
            if (mState != 0) {
                VLOGW("qlog service thread still busy at destroy, leaving it to finish\n");
                thread.detach();
            }
            for (size_t i = 0; i < mQueue.size(); ++i) VLOGD("drop log\n");
            mQueue.clear();
        }
        if (thread.joinable()) thread.join();
    }

    size_t Queued() {
        osal::lock_guard<osal::mutex> guard(mLock);
        return mQueue.size();
    }
    int State() {
        osal::lock_guard<osal::mutex> guard(mLock);
        return mState;
    }
    bool Disabled() {
        osal::lock_guard<osal::mutex> guard(mLock);
        return mDisabled;
    }
    int64_t RenewAtMs() const { return mRenewAtMs.load(); }

private:
    void StartLocked() {
        if (mState != 0 || mDisabled) return;
        if (!mDeployment.Complete()) {
            // Nothing to upload to in this build: no thread, no queue.
            VLOGI("qlog telemetry off: no log service deployment values in this build\n");
            mDisabled = true;
            mQueue.clear();
            return;
        }
        if (!check_http_os_func()) return;  // no HTTP yet: a later AddLog starts the thread
        if (mThread.joinable()) mThread.join();  // a finished earlier run
        mSelf = shared_from_this();
        ++gLiveThreads;
        mThread = osal::thread(&QlogServiceCore::Main, this);
        if (mThread.joinable()) {
            mState = 1;
        } else {
            mSelf.reset();
            --gLiveThreads;
        }
    }

    static void Main(void* arg) {
        osal::SetCurrentThreadName("QlogServiceThr");
        QlogServiceCore* core = static_cast<QlogServiceCore*>(arg);
        std::shared_ptr<QlogServiceCore> keep;
        {
            osal::lock_guard<osal::mutex> guard(core->mLock);
            keep = std::move(core->mSelf);
        }
        core->Run();
        keep.reset();
        --gLiveThreads;
    }

    // Waits until `deadline_ms` (library clock), a record, a renewal request or a stop.
    void WaitLocked(int64_t deadline_ms, bool forRecords) {
        const int64_t left = deadline_ms - osal_get_time_ms();
        if (left <= 0) return;
        if (mStopFlag || (forRecords && !mQueue.empty()) || mRenewNow.load()) return;
        osal_cond_timedwait_interval(mCond, mLock.get_native_handler(), static_cast<int>(std::min<int64_t>(left, kIdleWaitMs)));
    }

    // Asks for credentials until one answer is good or a stop; false on stop. A client stopped
    // before its first request with records queued (a short-lived client, a session closed at
    // once) still asks once, so those records can go out.
    bool FirstToken() {
        RetryBackoff backoff;
        bool asked = false;
        for (;;) {
            {
                osal::lock_guard<osal::mutex> guard(mLock);
                if (mStopFlag && (asked || mQueue.empty())) return false;
            }
            asked = true;
            if (mSts.RenewSts(true, 0) >= 0) return true;
            const int64_t until = osal_get_time_ms() + backoff.Next();
            osal::lock_guard<osal::mutex> guard(mLock);
            while (!mStopFlag && osal_get_time_ms() < until) WaitLocked(until, false);
        }
    }

    void Finish(bool disable) {
        osal::lock_guard<osal::mutex> guard(mLock);
        if (disable) {
            mDisabled = true;
            for (size_t i = 0; i < mQueue.size(); ++i) VLOGD("drop log\n");
            mQueue.clear();
        }
        mState = 0;
        osal_cond_broadcast(mCond);
    }

    static void OnSent(const char*, log_producer_result result, size_t raw_bytes, size_t compressed_bytes,
                       const char* request_id, const char* error_message, const unsigned char*, void* user) {
        if (result == LOG_PRODUCER_OK) return;
        VLOGE("send fail, config : %s, result : %d, log bytes : %d, compressed bytes : %d, request id : %s, error message : %s\n",
              "qlog", result, static_cast<int>(raw_bytes), static_cast<int>(compressed_bytes), request_id, error_message);
        if (result == LOG_PRODUCER_SEND_UNAUTHORIZED) {
            QlogServiceCore* core = static_cast<QlogServiceCore*>(user);
            core->mRenewNow.store(true);
            osal::lock_guard<osal::mutex> guard(core->mLock);
            osal_cond_broadcast(core->mCond);
        }
    }

    log_producer_config* BuildConfig() {
        StsInfo sts;
        mSts.GetCurrentSts(sts);
        log_producer_config* c = create_log_producer_config();
        log_producer_config_set_endpoint(c, mDeployment.log_endpoint.c_str());
        log_producer_config_set_project(c, mDeployment.project.c_str());
        log_producer_config_set_logstore(c, mLogstore.c_str());
        log_producer_config_reset_security_token(c, sts.AccessKeyId.c_str(), sts.AccessKeySecret.c_str(),
                                                 sts.SecurityToken.c_str());
        log_producer_config_set_packet_log_bytes(c, kPacketLogBytes);
        log_producer_config_set_packet_log_count(c, kPacketLogCount);
        log_producer_config_set_packet_timeout(c, kPacketTimeoutMs);
        log_producer_config_set_max_buffer_limit(c, kMaxBufferLimit);
        log_producer_config_set_send_thread_count(c, kSendThreads);
        log_producer_config_set_compress_type(c, 1);
        log_producer_config_set_connect_timeout_sec(c, kNetTimeoutSec);
        log_producer_config_set_send_timeout_sec(c, kNetTimeoutSec);
        log_producer_config_set_destroy_flusher_wait_sec(c, kDestroyWaitSec);
        log_producer_config_set_destroy_sender_wait_sec(c, kDestroyWaitSec);
        return c;
    }

    void SetTiming(TokenSchedule& schedule) {
        StsInfo sts;
        mSts.GetCurrentSts(sts);
        schedule.OnToken(osal_get_time_ms(), sts.expiration_s, mNtpOffsetMs);
        mRenewAtMs.store(schedule.RenewAtMs());
        VLOGI("qlog token lifetime %lld s, renew in %lld s\n", static_cast<long long>(schedule.LifetimeS()),
              static_cast<long long>((schedule.RenewAtMs() - osal_get_time_ms()) / 1000));
    }

    static void Send(log_producer_client* client, const QlogService::Record& record) {
        std::vector<char*> keys, values;
        std::vector<size_t> key_lens, value_lens;
        for (const auto& kv : record) {
            keys.push_back(const_cast<char*>(kv.first.c_str()));
            key_lens.push_back(kv.first.size());
            values.push_back(const_cast<char*>(kv.second.c_str()));
            value_lens.push_back(kv.second.size());
        }
        const int r = log_producer_client_add_log_with_len(client, static_cast<int32_t>(keys.size()), keys.data(),
                                                           key_lens.data(), values.data(), value_lens.data(), 0);
        if (r != LOG_PRODUCER_OK) VLOGW("add log error %d \n", r);
    }

    void Run() {
        if (!mDeployment.Complete()) {
            VLOGW("qlog telemetry off: no log service deployment values in this build\n");
            Finish(true);
            return;
        }
        if (!FirstToken()) {
            Finish(false);
            return;
        }
        mNtpOffsetMs = mNtp ? mNtp() : 0;
        // Owned by the producer from here on; kept to hand it renewed credentials.
        log_producer_config* config = BuildConfig();
        log_producer* producer = create_log_producer(config, &QlogServiceCore::OnSent, nullptr, this);
        if (!producer) {
            // The deployment values do not make a valid producer: asking again cannot help.
            VLOGE("qlog telemetry off: invalid log service configuration\n");
            Finish(true);
            return;
        }
        log_producer_client* client = get_log_producer_client(producer, nullptr);
        TokenSchedule schedule;
        SetTiming(schedule);
        RetryBackoff renewBackoff;
        std::deque<QlogService::Record> batch;
        bool stopping = false;
        for (;;) {
            {
                osal::lock_guard<osal::mutex> guard(mLock);
                while (!mStopFlag && mQueue.empty() && !mRenewNow.load() && !schedule.Due(osal_get_time_ms()))
                    WaitLocked(schedule.RenewAtMs(), true);
                batch.swap(mQueue);
                stopping = mStopFlag;
            }
            if (stopping) {
                // What was queued before the stop (the session's last events) goes to the
                // producer, which flushes it within its destroy waits.
                for (const QlogService::Record& record : batch) Send(client, record);
                break;
            }
            if (mRenewNow.exchange(false) || schedule.Due(osal_get_time_ms())) {
                const int r = mSts.RenewSts(true, 0);
                if (r > 0) {
                    StsInfo sts;
                    mSts.GetCurrentSts(sts);
                    log_producer_config_reset_security_token(config, sts.AccessKeyId.c_str(),
                                                             sts.AccessKeySecret.c_str(), sts.SecurityToken.c_str());
                    SetTiming(schedule);
                    renewBackoff.Reset();
                } else {
                    // Keep sending with the current credentials; ask again after the back-off.
                    schedule.RetryAt(osal_get_time_ms() + renewBackoff.Next());
                    mRenewAtMs.store(schedule.RenewAtMs());
                }
            }
            for (const QlogService::Record& record : batch) Send(client, record);
            batch.clear();
        }
        destroy_log_producer(producer);
        Finish(false);
    }

    const std::string mLogstore;
    const QlogDeployment mDeployment;
    const QlogService::NtpOffsetSource mNtp;
    StsClient mSts;
    int64_t mNtpOffsetMs = 0;  // service thread only

    osal::mutex mLock;
    osal_cond_t* mCond;
    int mState = 0;
    bool mStopFlag = true;
    bool mWantStart = false;
    bool mDisabled = false;
    std::deque<QlogService::Record> mQueue;
    osal::thread mThread;
    std::shared_ptr<QlogServiceCore> mSelf;  // handed to the thread at its start
    std::atomic<bool> mRenewNow{false};
    std::atomic<int64_t> mRenewAtMs{0};  // written by the service thread
};

}  // namespace telemetry

namespace telemetry {

QlogService::QlogService(std::string logstore, QlogDeployment deployment, NtpOffsetSource ntp) {
    if (logstore.empty()) logstore = kDefaultLogstore;
    if (!ntp && deployment.ntp) ntp = [] { return static_cast<int64_t>(ZeqUtils::NtpTimeImpl::GetInstance()->GetNtpTimeOffset()); };
    mCore = std::make_shared<QlogServiceCore>(std::move(logstore), std::move(deployment), std::move(ntp));
}

QlogService::~QlogService() { mCore->Shutdown(); }

void QlogService::PostCommand(int cmd) { mCore->PostCommand(cmd); }

void QlogService::AddLog(const Record& record) { mCore->AddLog(record); }

int QlogService::LiveThreads() { return gLiveThreads.load(); }

size_t QlogService::QueuedRecords() const { return mCore->Queued(); }

int QlogService::State() const { return mCore->State(); }

int64_t QlogService::RenewAtMs() const { return mCore->RenewAtMs(); }

bool QlogService::Disabled() const { return mCore->Disabled(); }

}  // namespace telemetry

// The log service client's service: a queue of records and the thread that obtains credentials,
// runs a log producer with them, renews them before they expire, and feeds the producer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "telemetry/QlogDeployment.h"

namespace telemetry {

class QlogServiceCore;

// Thread safety: PostCommand and AddLog from any thread. The service thread keeps what it uses
// (queue, credentials, producer) alive itself, so destruction may leave a thread that is stuck in
// a blocking HTTP request to finish on its own.
class QlogService {
public:
    using Record = std::map<std::string, std::string>;
    // NTP minus library clock in ms; measured when the service thread starts.
    using NtpOffsetSource = std::function<int64_t()>;

    QlogService(std::string logstore, QlogDeployment deployment, NtpOffsetSource ntp = nullptr);
    // Stops the thread; waits for it a bounded time (kStopWaitMs), then leaves it to finish alone.
    ~QlogService();
    QlogService(const QlogService&) = delete;
    QlogService& operator=(const QlogService&) = delete;

    static constexpr int kStart = 0;
    static constexpr int kStop = 1;
    // A start with no HTTP functions installed is kept and acted on by the first AddLog that finds
    // them installed.
    void PostCommand(int cmd);
    void AddLog(const Record& record);

    // For tests and figures.
    size_t QueuedRecords() const;
    int State() const;  // 0 idle, 1 running, 2 stopping
    bool Disabled() const;  // an invalid deployment: final
    // Library clock ms at which the credentials are renewed next (0 before the first ones).
    int64_t RenewAtMs() const;

    // Service threads of every service in the process that have not ended yet.
    static int LiveThreads();

    // Destruction waits this long for the thread: the producer flushes for up to 2 s at stop.
    static constexpr int kStopWaitMs = 3000;
    // The queue keeps at most this many records.
    static constexpr size_t kMaxQueued = 99;

private:
    std::shared_ptr<QlogServiceCore> mCore;
};

}  // namespace telemetry

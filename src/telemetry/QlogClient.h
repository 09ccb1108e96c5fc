// The engine context's client of the remote log service: records handed to it are queued and
// uploaded by its service (QlogService) with temporary credentials from the token service.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace telemetry {
class QlogService;
}

// Thread safety: AddLog from any thread; Init/DeInit/destruction by the owner.
class QlogClient {
public:
    QlogClient();
    // A name of 128 characters or more is replaced by the default logstore "vriosdk".
    explicit QlogClient(const char* logstore);
    virtual ~QlogClient();
    QlogClient(const QlogClient&) = delete;
    QlogClient& operator=(const QlogClient&) = delete;

    void Init();
    void DeInit();
    // Copies the record into the upload queue.
    void AddLog(std::map<std::string, std::string> record);
    // Whether the HTTP functions an upload needs are installed.
    bool CheckQlogFunc();

    const std::string& Logstore() const { return mLogstore; }
    telemetry::QlogService& Service() { return *mService; }

private:
    std::string mLogstore;
    std::unique_ptr<telemetry::QlogService> mService;
};

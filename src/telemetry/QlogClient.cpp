#include "telemetry/QlogClient.h"

#include <cstring>

#include "telemetry/QlogService.h"
#include "vrio/os_http.h"

namespace {
constexpr char kDefaultLogstore[] = "vriosdk";
// Names of 128 characters or more do not fit the service's logstore field.
constexpr size_t kMaxLogstore = 127;
}  // namespace

QlogClient::QlogClient() : QlogClient(kDefaultLogstore) {}

QlogClient::QlogClient(const char* logstore)
    : mLogstore(logstore && std::strlen(logstore) <= kMaxLogstore ? logstore : kDefaultLogstore),
      mService(new telemetry::QlogService(mLogstore, telemetry::QlogDeployment::FromBuild())) {}

QlogClient::~QlogClient() = default;

void QlogClient::Init() { mService->PostCommand(telemetry::QlogService::kStart); }

void QlogClient::DeInit() { mService->PostCommand(telemetry::QlogService::kStop); }

void QlogClient::AddLog(std::map<std::string, std::string> record) { mService->AddLog(record); }

bool QlogClient::CheckQlogFunc() { return check_http_os_func() != 0; }

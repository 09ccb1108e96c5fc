#include "api/McdnContext1.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "api/CrashFileReport.h"
#include "api/SessionReports.h"
#include "api/StreamInfo.h"
#include "engine/EngineService.h"
#include "engine/KeyInfoRouting.h"
#include "mcdn/ZeqMediaCdnInternal.h"
#include "osal/CrashLog.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"
#include "vrio/osal.h"

using zeqmcdn::EngineService;
using zeqmcdn::MCdnTransport;
using zeqmcdn::ReconnectPolicy;

namespace {

// The command thread sleeps until a command, a connection-state change, the Connect time-out, the
// end of the reconnect hold-off or the next statistics collection; at the latest after this long,
// which is how late a stuck stream (a media stall of seconds) may be noticed.
constexpr int64_t kMaxCommandWaitMs = 500;
// A player may ask for statistics as often as it likes (even every 0 ms): passes for them stay at
// least this far apart, the pace the thread had when it polled.
constexpr int64_t kMinCollectGapMs = 30;
// The destructor gives queued commands 10 x 10 ms to run before it stops the thread.
constexpr int kDrainPolls = 10;
constexpr int kDrainPollMs = 10;
// Local (publishing) users have ids 1..9; remote users the ids above.
constexpr uint32_t kLastLocalUid = 9;
// Crash modules handed to the crash handler at most.
constexpr size_t kMaxCrashModules = 10;

void FreeText(void* text) { std::free(text); }

void DeleteDatabase(void* db) { delete static_cast<NetBit::DatabaseManager*>(db); }

struct WaitState {
    std::deque<kcommand_t>* commands;
    bool* unlockNotice;
    bool* wakeNotice;
    std::atomic<bool>* quit;
};
osal_bool_t NothingToDo(void* arg) {
    auto* self = static_cast<WaitState*>(arg);
    return self->commands->empty() && !*self->unlockNotice && !*self->wakeNotice &&
                   !self->quit->load(std::memory_order_acquire)
               ? 1
               : 0;
}

const char* ReasonText(int32_t kind) {
    switch (kind) {
        case McdnContext1::kStart: return "restart";
        case McdnContext1::kStop: return "stop";
        default: return "connectionlost";
    }
}

// The crash handler's log lines go to the library log.
void CrashLogSink(CrashHandler::CrashHandlerLogLevel level, const char* tag, const char* file, int line, char* message) {
    osal::crash_log_callback(static_cast<int>(level), tag, file, line, message);
}

}  // namespace

McdnContext1::McdnContext1(const char* name)
    : zeqmcdn::McdnContext0(name), zeqnet::ConfigureObserver("McdnContext1", nullptr) {
    // Sessions build the real media edge engine; installed once per process.
    static const bool factoryInstalled = (zeqmcdn::InstallMediaCdnFactory(), true);
    (void)factoryInstalled;

    std::printf("[%s:%d] ", "McdnContext1", 45);
    std::printf("create mcdn ctx=%p, cfg center=%p\n", static_cast<void*>(this),
                static_cast<void*>(&mConfigureCenter));
    std::fflush(stdout);

    auto* engineCtx = static_cast<zeqmcdn::EngineServiceContext*>(this);
    mConfigureCenter.SetReportContext(engineCtx);
    SetName("McdnContext1");
    SetUserContext(engineCtx);
    SetConfigureHandle(&mConfigureCenter);
    mConfigureCenter.Register(this, "lloglevel");
    mConfigDataCenter.SetContext(engineCtx);
    EngineServiceContext::SetConfigDataCenter(&mConfigDataCenter);

    auto* db = new NetBit::DatabaseManager();
    SetUserData(db, DeleteDatabase);
    db_create(db, 0);

    mController = std::make_unique<zeqmcdn::SessionController>(engineCtx, 0);
    mThread = osal::thread(CommandThreadEntry, this);
}

McdnContext1::~McdnContext1() {
    mConfigureCenter.DeRegister(this, "lloglevel");
    if (zeqmcdn::KeyInfoSink* keys = zeqmcdn::GetKeyInfoSink()) keys->ClearAllKeys();
    Stop();
    for (int i = 0; i < kDrainPolls; ++i) {
        {
            osal::lock_guard<osal::mutex> guard(mCommandLock);
            if (mCommands.empty()) break;
        }
        osal_sleep_ms(kDrainPollMs);
    }
    mQuit.store(true, std::memory_order_release);
    {
        osal::lock_guard<osal::mutex> guard(mCommandLock);
        mCommandCond.notify_one();
    }
    if (mThread.joinable()) mThread.join();
    {
        // Commands the thread did not reach are discarded.
        osal::lock_guard<osal::mutex> guard(mCommandLock);
        for (kcommand_t& command : mCommands) {
            if (command.release) command.release(command.text);
        }
        mCommands.clear();
    }
    StopInternal();
    // The data center stays published until the session has stopped: the engine and the transport
    // read it from their own threads until then.
    mConfigDataCenter.SetContext(nullptr);
    EngineServiceContext::SetConfigDataCenter(nullptr);
    // Everything the stopped session posted reaches the player before the session goes.
    ShutdownMessageThread();
    mController.reset();
    SetConfigureHandle(nullptr);
}

void McdnContext1::CommandThreadEntry(void* self) { static_cast<McdnContext1*>(self)->CommandLoop(); }

void McdnContext1::CommandLoop() {
    osal::SetCurrentThreadName("McdnContext1CommandWorkerThr");
    VLOGI("Command queue thread running\n");
    ReconnectPolicy reconnect(osal_get_time_ms());
    while (!mQuit.load(std::memory_order_acquire)) {
        kcommand_t command;
        if (WaitForCommand(&command, CommandWaitMs(reconnect.BaseMs()))) {
            stateChangeOnCommand(command);
            if (command.release) command.release(command.text);
            mCommandsRun.fetch_add(1, std::memory_order_acq_rel);
        }
        if (mQuit.load(std::memory_order_acquire)) break;
        ReconnectCheck(&reconnect);
        DrainConnState();
        collectAndProcessProfilingData();
        mPasses.fetch_add(1, std::memory_order_acq_rel);
    }
    VLOGI("Command queue thread stopped\n");
}

int McdnContext1::CommandWaitMs(int64_t baseMs) const {
    const int64_t now = osal_get_time_ms();
    int64_t due = now + kMaxCommandWaitMs;
    // The first pass records the collection time; later ones collect once per interval.
    due = std::min(due, mLastCollectMs == 0 ? now
                                            : mLastCollectMs + std::max(GetInfoCallbackInterval(), kMinCollectGapMs));
    due = std::min(due, mController->NextReconnectCheck());
    if (baseMs + ReconnectPolicy::kHoldOffMs > now) due = std::min(due, baseMs + ReconnectPolicy::kHoldOffMs);
    return static_cast<int>(std::clamp<int64_t>(due - now, 0, kMaxCommandWaitMs));
}

bool McdnContext1::WaitForCommand(kcommand_t* out, int waitMs) {
    osal::lock_guard<osal::mutex> guard(mCommandLock);
    WaitState what{&mCommands, &mUnlockNotice, &mWakeNotice, &mQuit};
    if (waitMs > 0) mCommandCond.wait_for(&mCommandLock, waitMs, NothingToDo, &what);
    mUnlockNotice = false;
    mWakeNotice = false;
    if (mCommands.empty()) return false;
    *out = mCommands.front();
    mCommands.pop_front();
    return true;
}

void McdnContext1::ReconnectCheck(ReconnectPolicy* policy) {
    const int64_t now = osal_get_time_ms();
    bool immediate = false;
    const bool need = mController->NeedReconnect(immediate);
    bool autoReconnect = false;
    {
        osal::lock_guard<osal::mutex> guard(mSettingsLock);
        autoReconnect = mSettings.autoReconnect;
    }
    const ReconnectPolicy::Decision d =
        policy->Check(now, need, immediate, autoReconnect, [this] { return mController->IsStreamBroken(); });
    if (d.reason) VLOGW("Reconnecting: %s @%lld\n", d.reason, static_cast<long long>(now));
    if (d.action == ReconnectPolicy::Action::kReload) {
        PushCommand(kcommand_t{kReload, nullptr, nullptr});
    } else if (d.action == ReconnectPolicy::Action::kNotifyConnLost) {
        PushCommand(kcommand_t{kNotifyConnLost, nullptr, nullptr});
    }
}

void McdnContext1::DrainConnState() {
    MCdnTransport::ConnState state;
    if (mController->RetrieveConnStateChangeMsg(state)) {
        if (state == MCdnTransport::CONN_STOPPING) {
            mController->OnSessionBroken();
            // The participants have stopped: nothing of the stopped session can arrive any more.
            ReopenRemovedUsers();
        } else if (state == MCdnTransport::CONN_CONNECTED) {
            // A stop without a running session left no session to break.
            ReopenRemovedUsers();
            mController->OnSessionStarted();
        }
        mConnState = state;
    }
    mController->BroadcastConnState(mConnState);
}

void McdnContext1::stateChangeOnCommand(const kcommand_t& command) {
    VLOGI("Process command %d\n", command.kind);
    if (command.kind < kStart || command.kind > kNotifyConnLost) {
        std::printf("ASSERT FAIL %s:%d\n", "stateChangeOnCommand", __LINE__);
        std::fflush(stdout);
        return;
    }
    char reason[32];
    if (mState.load(std::memory_order_relaxed) == kIdle) {
        if (command.kind != kStart) return;  // nothing runs: stop, reload and lost are moot
        StoreUrl(command.text);
        StartInternal(mUrl.c_str());
        mState.store(kStarted, std::memory_order_release);
        return;
    }
    switch (command.kind) {
        case kStart:
        case kStop:
        case kReload:
            snprintf(reason, sizeof(reason), "reason:%s", ReasonText(command.kind));
            EngineService::PostEngineMessage(static_cast<zeqmcdn::EngineServiceContext*>(this), 123, nullptr, 0,
                                             reason);
            StopInternal();
            if (command.kind == kStop) {
                mState.store(kIdle, std::memory_order_release);
                return;
            }
            if (command.kind == kStart) StoreUrl(command.text);
            StartInternal(mUrl.c_str());
            mState.store(kStarted, std::memory_order_release);
            return;
        default:
            NotifyConnLost();
            return;
    }
}

void McdnContext1::StoreUrl(const char* url) { mUrl = url ? url : ""; }

void McdnContext1::StartInternal(const char* url) {
    zeqmcdn::CdnSettings settings = GetSetting();
    VLOGI("sigTimeoutMs:%lld\n", static_cast<long long>(settings.signallingTimeoutMs));
    zeqmcdn::MCdnTransportConfig config;
    config.connectHandshake = settings.connectHandshake;
    config.signallingTimeoutMs = settings.signallingTimeoutMs;
    const bool given = settings.edgeAddressGiven;
    mController->StartSession(url, given ? settings.edgeIp : nullptr, given ? settings.edgePort : nullptr, config);
}

void McdnContext1::StopInternal() {
    mController->StopSession();
    RemoveAllUserMediaData();
}

void McdnContext1::NotifyUnlock() {
    osal::lock_guard<osal::mutex> guard(mCommandLock);
    mUnlockNotice = true;
    mCommandCond.notify_one();
}

void McdnContext1::NotifyStateChanged() {
    osal::lock_guard<osal::mutex> guard(mCommandLock);
    mWakeNotice = true;
    mCommandCond.notify_one();
}

int McdnContext1::Parse(std::string key, std::string value) {
    if (key == "lloglevel") ApplyLogLevelOverride(value.c_str());
    return 0;
}

void McdnContext1::OnAllConfigurePosted() {
    VLOGI("context1 on all configure posted\n");
    SetUpCrashReporting();
}

void McdnContext1::SetUpCrashReporting() {
    osal::lock_guard<osal::mutex> guard(mCrashLock);
    if (!mConfigDataCenter.GetCrashEnable()) {
        mCrashProxy.reset();
        return;
    }
    if (mCrashProxy) {
        VLOGW("already created crash proxy\n");
    } else {
        mCrashProxy.reset(CrashHandler::CrashHandlerProxy::CreateCrashHandler());
    }
    mCrashProxy->SetDebugLogSinkCallback(&CrashLogSink);
    std::vector<std::string> modules = mConfigDataCenter.GetCrashModule();
    if (modules.size() > kMaxCrashModules) modules.resize(kMaxCrashModules);
    if (modules.empty()) modules.emplace_back("VrioSDK");
    std::vector<const char*> names;
    for (const std::string& m : modules) names.push_back(m.c_str());
    CrashHandler::CrashHandlerConfig config;
    config.output_log_to_console = false;
    config.flag2 = true;
    config.flag3 = true;
    config.filter_module_names = names.data();
    config.filter_module_count = static_cast<uint32_t>(names.size());
    mCrashProxy->UpdateCrashHandlerConfig(config);
    const std::string dir = mConfigDataCenter.GetCrashDumpDir();
    VLOGI("set crash dump dir=%s\n", dir.c_str());
    if (!dir.empty()) mCrashProxy->SetCrashDumpDirPath(dir.c_str());
    mCrashProxy->InstallCrashHandler();
    const std::string dumpDir = mCrashProxy->GetCrashDumpDirPath();
    VLOGI("get crash stats: dump dir=%s\n", dumpDir.c_str());
    void* ctx = static_cast<zeqmcdn::EngineServiceContext*>(this);
    zeqnet::ReportCrashFiles(dumpDir, [ctx](unsigned code, const std::string& text) {
        EngineService::PostEngineMessage(ctx, code, nullptr, 0, text.c_str());
    });
}

void McdnContext1::Start(const char* url) {
    SetParameter("dns_query_cancel", "0");
    SetHighInterleaveDelay(GetSetting().highInterleaveDelay);
    char* copy = url ? strdup(url) : nullptr;
    PushCommand(kcommand_t{kStart, copy, copy ? FreeText : nullptr});
}

void McdnContext1::Start(const char* url, const zeqmcdn::CdnSettings& settings) {
    SetSetting(settings);
    Start(url);
}

void McdnContext1::Stop() {
    SetParameter("dns_query_cancel", "1");
    PushCommand(kcommand_t{kStop, nullptr, nullptr});
    osal::lock_guard<osal::mutex> guard(mCrashLock);
    mCrashProxy.reset();
}

void McdnContext1::ReLoad() {
    VLOGI("McdnContext1 interface call reload %lld\n", static_cast<long long>(osal_get_time_ms()));
    PushCommand(kcommand_t{kReload, nullptr, nullptr});
}

void McdnContext1::PushCommand(const kcommand_t& command) {
    osal::lock_guard<osal::mutex> guard(mCommandLock);
    mCommands.push_back(command);
    mCommandCond.notify_one();
}

uint32_t McdnContext1::AddRemoteParticipant(const char* url) {
    const zeqmcdn::CdnSettings settings = GetSetting();
    return mController->AddRemoteParticipant(url ? url : "", this, settings.subscribe);
}

uint32_t McdnContext1::AddLocalParticipant(const char* msid) {
    const zeqmcdn::CdnSettings settings = GetSetting();
    return mController->AddLocalParticipant(msid ? msid : "", this, settings.publish);
}

int McdnContext1::Subscribe(uint32_t uid, bool audio, bool video) {
    const int result = mController->Subscribe(uid, audio, video);
    if (!audio && !video) {
        mController->RemoveRemoteParticipant(uid);
        RemoveUserMediaData(uid);
    }
    return result;
}

int McdnContext1::Publish(bool audio, bool video) { return mController->Publish(audio, video); }
int64_t McdnContext1::GetUid(const char* url) { return mController->GetUid(url ? url : ""); }
uint32_t McdnContext1::GetUserCount() { return mController->GetUserCount(); }
int McdnContext1::RemoteParticipantSendPLI(uint32_t uid) { return mController->RemoteParticipantSendPLI(uid); }
int McdnContext1::SetLocalParticipantInputBitrate(int bps) { return mController->SetLocalParticipantInputBitrate(bps); }
MCdnTransport::ConnState McdnContext1::GetConnState() { return mController->GetConnState(); }

zeqmcdn::CdnSettings McdnContext1::GetSetting() {
    osal::lock_guard<osal::mutex> guard(mSettingsLock);
    return mSettings;
}

void McdnContext1::SetSetting(const zeqmcdn::CdnSettings& settings) {
    osal::lock_guard<osal::mutex> guard(mSettingsLock);
    mSettings = settings;
}

void McdnContext1::SetBufferingDuration(int64_t ms) {
    osal::lock_guard<osal::mutex> guard(mSettingsLock);
    mSettings.subscribe.bufferingDurationMs = ms;
}

void McdnContext1::SetPlayerDelay(uint32_t uid, int64_t a, int64_t b, int64_t c, int64_t d) {
    if (zeqmcdn::UserMediaData* user = LockUser(uid, false)) {
        user->SetPlayerDelay(a, b, c, d);
        UnlockUser(user);
    }
}

int McdnContext1::SetAesKey(const char* msid, int keyId, const char* key) {
    // The key itself never reaches the log: log lines go to the player's callback and to telemetry.
    VLOGI("McdnContext1 set aes key msid: %s keyID: %d length: %d %lld\n", msid ? msid : "", keyId,
          key ? static_cast<int>(std::strlen(key)) : 0, static_cast<long long>(osal_get_time_ms()));
    zeqmcdn::KeyInfoSink* keys = zeqmcdn::GetKeyInfoSink();
    if (!keys) {
        VLOGE("no stream key manager: key %d of %s dropped\n", keyId, msid ? msid : "");
        return -1;
    }
    return keys->SetKey(msid ? msid : "", keyId, key ? key : "");
}

void McdnContext1::NotifyConnLost() {
    VLOGD("NotifyConnLost\n");
    EngineService::PostEngineMessage(static_cast<zeqmcdn::EngineServiceContext*>(this), 20055, nullptr, 0, "");
}

void McdnContext1::NotifyDisconnect(const char* reason) {
    char text[256];
    snprintf(text, sizeof(text), "reason:%s", reason ? reason : "");
    EngineService::PostEngineMessage(static_cast<zeqmcdn::EngineServiceContext*>(this), 123, nullptr, 0, text);
}

NetBit::DatabaseManager* McdnContext1::Database() { return static_cast<NetBit::DatabaseManager*>(GetUserData()); }

void McdnContext1::collectAndProcessProfilingData() {
    const int64_t now = osal_get_time_ms();
    if (mLastCollectMs == 0) {
        mLastCollectMs = now;
        return;
    }
    const int64_t elapsed = now - mLastCollectMs;
    if (elapsed < GetInfoCallbackInterval()) return;
    mController->ProfileData();
    NetBit::DatabaseManager* db = Database();
    {
        NetBit::DbTableLock table0(db, 0, false);
        db_reset(db, table0.get());
    }
    std::vector<uint32_t> users;
    mController->GetUserList(users);
    for (uint32_t uid : users) {
        if (uid >= 1 && uid <= kLastLocalUid) {
            ReportPublisher(uid, elapsed);
        } else {
            ReportSubscriber(uid, elapsed, now);
        }
    }
    mLastCollectMs = now;
}

void McdnContext1::ReportPublisher(uint32_t uid, int64_t elapsedMs) {
    const std::string report = zeqnet::BuildPublishReport(Database(), uid, elapsedMs, mLastCollectMs);
    void* ctx = static_cast<zeqmcdn::EngineServiceContext*>(this);
    EngineService::PostEngineMessage(ctx, 141, nullptr, uid, report.c_str());
    VLOGI("publish statistics %s\n", report.c_str());
    EngineService::PostEngineMessage(ctx, 105, nullptr, uid, report.c_str());
}

void McdnContext1::ReportSubscriber(uint32_t uid, int64_t elapsedMs, int64_t now) {
    zeqnet::UserQueueFigures figures;
    if (zeqmcdn::UserMediaData* user = LockUser(uid, false)) {
        figures.jankMs = user->GetJankTime(true);
        figures.jankTimes = user->GetJankTimes(true);
        figures.audioQueueMs = user->GetAudioQueueLengthMs();
        figures.videoQueueMs = user->GetVideoQueueLengthMs();
        UnlockUser(user);
    }
    const bool dynamic = GetSetting().subscribe.dynamicJitterBuffer;
    std::string longForm;
    std::string shortForm;
    zeqnet::BuildSubscribeReports(Database(), uid, figures, elapsedMs, now, mLastCollectMs, dynamic, &longForm,
                                  &shortForm);
    void* ctx = static_cast<zeqmcdn::EngineServiceContext*>(this);
    VLOGI("statistics %s\n", longForm.c_str());
    EngineService::PostEngineMessage(ctx, 105, nullptr, uid, longForm.c_str());
    EngineService::PostEngineMessage(ctx, 142, nullptr, uid, shortForm.c_str());
}

NetBit::StreamFrameBase* McdnContext1::GetFrameRoundRobin() {
    const uint32_t uid = GetUidOfNthUser(mReadCounter.fetch_add(1, std::memory_order_relaxed));
    if (uid == 0) return nullptr;
    int64_t ts = 0;
    NetBit::StreamFrameBase* frame = GetFrame(uid, &ts);  // takes and releases the user lock
    if (!frame) return nullptr;
    if (frame->mUid != uid) osal::SysLogAssert("GetFrame", __LINE__);
    // Outside the user lock: the participant manager's lock comes first when a user is removed.
    if (frame->GetFormat() == NetBit::kStreamFormatPcm) mController->Participants()->SetCurMediaTime(uid, frame->mDts);
    return frame;
}

int McdnContext1::GetStreamInfo(uint32_t uid, vrio_worker_demux_info* info) {
    if (GetConnState() != MCdnTransport::CONN_CONNECTED) return -107;
    zeqmcdn::UserMediaData* user = LockUser(uid, false);
    if (!user) {
        std::memset(info, 0, offsetof(vrio_worker_demux_info, sequence_header));
        info->sequence_header_len = 0;
        return -11;
    }
    const int rc = zeqnet::FillStreamInfo(user, static_cast<zeqmcdn::EngineServiceContext*>(this), osal_get_time_ms(), info);
    UnlockUser(user);
    return rc;
}

int64_t McdnContext1::GetVideoCache(uint32_t uid, bool flag) {
    zeqmcdn::UserMediaData* user = LockUser(uid, false);
    if (!user) return -1;
    const int64_t queued = user->GetCacheFrameDuration();
    UnlockUser(user);
    // Outside the user lock (lock order: participants before users).
    const int64_t buffered = mController->Participants()->GetRemoteCacheDuration(uid, flag);
    const int64_t sum = queued + buffered;
    if (sum < 1 || sum > 2000) {
        VLOGD("jitterbufferDuration %lld userDataDuration %lld\n", static_cast<long long>(buffered),
              static_cast<long long>(queued));
    }
    return sum;
}

int64_t McdnContext1::GetState(uint32_t uid, int kind, int64_t def) {
    switch (kind) {
        case 1: return GetVideoCache(uid, false);
        case 5: return GetVideoCache(uid, true);
        case 6: return mController->Participants()->GetRemoteCacheDuration(uid, true);
        case 7: {
            zeqmcdn::UserMediaData* user = LockUser(uid, false);
            if (!user) return def;
            const int64_t ms = user->GetCacheFrameDuration();
            UnlockUser(user);
            return ms;
        }
        default:
            // Kind 4 once meant the edge address, which a number cannot carry: it answers `def` too.
            return def;
    }
}

#include "mcdn/ZeqMediaCdnInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/ConfigDataCenter.h"
#include "engine/EngineService.h"
#include "engine/EngineServiceContext.h"
#include "store/SessionTable.h"
#include "http/dns_resolver.h"
#include "mcdn/AnswerConverter.h"
#include "mcdn/EdgeAddressChooser.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "platform/RandomText.h"
#include "platform/UrlText.h"
#include "signalling/MessageBodies.h"
#include "store/CrossSessionCache.h"
#include "vrio/osal.h"

#ifndef VRIO_MCDN_FALLBACK_IP
#define VRIO_MCDN_FALLBACK_IP "192.0.2.1"
#endif

namespace zeqmcdn {
namespace {

std::string Text(const dive::DiveBuffer& b) { return b.ToString(); }

int DnsCancelled(void* ctx) {
    auto* context = static_cast<EngineServiceContext*>(ctx);
    if (!context) return 0;
    char value[8] = {};
    if (context->GetParameter("dns_query_cancel", value, sizeof(value)) <= 0) return 0;
    return std::strcmp(value, "1") == 0 ? 1 : 0;
}

}  // namespace

ZeqMediaCdnInternal::ZeqMediaCdnInternal(EngineServiceContext* context, ZeqMediaCdnListener* listener,
                                         const SfuUrl& url)
    : SignallingRtcpApp(context), mStreamUrl(url.url.c_str()), mListener(listener) {
    // A missing count reads as -1, so the first engine of a session stores 0.
    StoreSessionNumber(context, "start_up_retry_times", QuerySessionNumber(context, "start_up_retry_times", -1) + 1);
    ChooseAddress(url);
    GetRtcpApp().RegisterHandler(this);
    SetReady(true);

    CrossSessionCache* cache = CrossSessionCache::Inst();
    const int64_t now = osal_get_time_ms();
    CrossSessionCache::Item item = cache->GetCache(mStreamUrl);
    const bool cookieUsable = item.CookieUsableAt(now);
    if (!item.cookie.empty() && cookieUsable) {
        VLOGI("use last cookie\n");
        SetCookie(std::string(), item.cookie);
        StoreSessionNumber(context, "start_up_cookie_used", 1);
    } else if (!item.cookie.empty()) {
        StoreSessionNumber(context, "start_up_cookie_over_time", now - item.cookieExpirationTime);
    }
    if (item.socket == -1 || !cookieUsable) {
        cache->CloseLastSocket();
        CreateSoket(-1);
        cache->UpdateSocket(mStreamUrl, GetSocket().GetFd());
    } else {
        VLOGI("use last socket:%d\n", item.socket);
        CreateSoket(item.socket);
    }
    mMsgIdKey = NetBit::GetDomainName(mStreamUrl);
    mThread = osal::thread(&ZeqMediaCdnInternal::ThreadMain, this);
}

ZeqMediaCdnInternal::~ZeqMediaCdnInternal() {
    // Without a cookie lifetime the edge forgets this client at once: the socket is not worth keeping.
    if (EngineServiceContext* context = GetContext()) {
        auto* dataCenter = context->GetConfigDataCenter();
        if (dataCenter && dataCenter->GetCookieExpirationTime() == 0) GetSocket().SetNeedClose(true);
    }
    // No heartbeat may go out through a socket already handed on to the next engine.
    mLinkEstablished = false;
    {
        osal::lock_guard<osal::mutex> lock(mListenerLock);
        mListener = nullptr;
    }
    // What is queued (the transport's Stop above all) goes out while the socket is still ours: the
    // command thread sends the rest of the queue, for at most kDrainMs, and then ends.
    {
        osal::lock_guard<osal::mutex> lock(mQueueLock);
        mDrainDeadline = osal_get_time_ms() + kDrainMs;
        mQuit = true;
    }
    mQueueCond.notify_one();
    if (mThread.joinable()) mThread.join();
    {
        osal::lock_guard<osal::mutex> lock(mQueueLock);
        if (!mQueue.empty()) VLOGW("ZeqMediaCdnInternal throw %d msg", static_cast<int>(mQueue.size()));
        for (SigCmdParam* cmd : mQueue) delete cmd;
        mQueue.clear();
    }
    DestorySocket();
    if (GetSocket().GetFd() != -1) CrossSessionCache::Inst()->UpdateLastSocket(GetSocket());
    GetRtcpApp().DeRegisterHandler();
}

void ZeqMediaCdnInternal::ChooseAddress(const SfuUrl& url) {
    CrossSessionCache* cache = CrossSessionCache::Inst();
    EdgeAddressChooser::Inputs in;
    in.now = osal_get_time_ms();
    in.streamUrl = mStreamUrl;
    in.forcedIp = url.sfuIp.c_str();
    in.forcedPort = url.sfuPort.c_str();
    in.envIp = std::getenv("SFUIP");
    in.envPort = std::getenv("SFUPORT");
    in.cached = cache->GetCache(mStreamUrl);
    const int64_t start = in.now;
    StoreSessionNumber(GetContext(), "start_up_dns_request", start);
    auto resolve = [this](const std::string& host, std::string* ip, int* by) {
        int64_t dnsType = QuerySessionNumber(GetContext(), "dnsType", 0);
        if (dnsType < 0 || dnsType > 2) dnsType = 0;
        const std::string customDns = QuerySessionValue(GetContext(), "customDns", "");
        char ipText[46] = {};
        char name[1024] = {};
        const int rt = resolve_ip_cancellable(host.c_str(), ipText, sizeof(ipText), by, name, sizeof(name),
                                              kDnsTimeoutMs, static_cast<int>(dnsType), customDns.c_str(),
                                              &DnsCancelled, GetContext(), GetIpv6Forced());
        *ip = ipText;
        return rt;
    };
    const EdgeAddressChooser::Choice choice = EdgeAddressChooser::Choose(in, resolve, VRIO_MCDN_FALLBACK_IP);
    mBy = choice.by;
    if (choice.cacheExpired) {
        StoreSessionNumber(GetContext(), "start_up_dns_cache_over_time", choice.cacheOverTime);
    }
    switch (choice.step) {
    case EdgeAddressChooser::Step::kForced:
    case EdgeAddressChooser::Step::kEnvironment:
        cache->UpdateDns(mStreamUrl, choice.ip, choice.port);
        break;
    case EdgeAddressChooser::Step::kCached:
        StoreSessionNumber(GetContext(), "start_up_dns_cache_used", 1);
        break;
    case EdgeAddressChooser::Step::kResolved:
        cache->UpdateDns(mStreamUrl, choice.ip, choice.port);
        StoreSessionNumber(GetContext(), "start_up_dns_cache_update", 1);
        break;
    case EdgeAddressChooser::Step::kFallback: {
        MsgErrorWarning warn(String("0-na-0-0"));
        warn.mCategory = MsgErrorWarning::kCategoryDns;
        warn.mSubCode = MsgErrorWarning::kSubDnsFailed;
        Deliver(warn);
        break;
    }
    }
    if (choice.LookedUp()) {
        VLOGI("Dns return %d, cost:%lld, @%lld\n", choice.rt, static_cast<long long>(osal_get_time_ms() - start),
              static_cast<long long>(osal_get_time_ms()));
    }
    const int64_t end = osal_get_time_ms();
    StoreSessionNumber(GetContext(), "start_up_dns_return", end);
    SetServerIp(choice.ip);
    SetSfuAddrFamily();
    SetServerPort(EdgeAddressChooser::ParsePort(choice.port));
    const std::string desc = "rt:" + std::to_string(choice.rt) + ",ip:" + choice.ip + ",by:" + std::to_string(mBy) +
                             ",ct:" + std::to_string(end - start);
    EngineService::PostEngineMessage(GetContext(), 130, nullptr, 0, desc.c_str());
}

bool ZeqMediaCdnInternal::QueueCommand(const SigCmdParam* cmd) {
    bool stored = false;
    {
        osal::lock_guard<osal::mutex> lock(mQueueLock);
        // A stopping engine takes nothing new: its queue is being sent out for the last time.
        if (cmd && !mQuit && mQueue.size() < kMaxPendingCommands) {
            SigCmdParam* copy = cmd->Duplicate();
            copy->mSeq = String(std::to_string(mCmdCounter++).c_str());
            mQueue.push_back(copy);
            stored = true;
        }
    }
    mQueueCond.notify_one();
    return stored;
}

int ZeqMediaCdnInternal::QueueRtpPacket(const uint8_t* data, int len) {
    if (mLinkEstablished && data && len > 0) SendData(data, len);
    return 0;
}

int ZeqMediaCdnInternal::GetProperty(const char* name, char* buffer, int size) {
    if (!name || !buffer || size < 2) return 0;
    std::string value;
    if (std::strcmp(name, "sfu_ip") == 0) {
        value = GetServerIp();
    } else if (std::strcmp(name, "sfu_port") == 0) {
        value = std::to_string(GetServerPort());
    } else if (std::strcmp(name, "ip_version") == 0) {
        value = GetAddrFamily() == AF_INET ? "ipv4" : "ipv6";
    } else {
        return 0;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str());
    return 1;
}

osal_bool_t ZeqMediaCdnInternal::NothingQueued(void* self) {
    auto* engine = static_cast<ZeqMediaCdnInternal*>(self);
    return engine->mQueue.empty() && !engine->mQuit ? 1 : 0;
}

void ZeqMediaCdnInternal::ThreadMain(void* self) {
    osal::SetCurrentThreadName("Api0CmdQueueThr");
    static_cast<ZeqMediaCdnInternal*>(self)->ThreadLoop();
}

void ZeqMediaCdnInternal::ThreadLoop() {
    while (true) {
        SigCmdParam* cmd = nullptr;
        {
            osal::lock_guard<osal::mutex> lock(mQueueLock);
            // Wakes for a command or for the quit flag, and when the next heartbeat is due.
            const int waitMs = CommandWaitMs();
            if (!mQuit && mQueue.empty() && waitMs > 0)
                mQueueCond.wait_for(&mQueueLock, waitMs, &NothingQueued, this);
            // Quitting: what is still queued goes out until the queue is empty or the drain time is
            // over (QueueCommand refuses new commands by then, so the queue only shrinks).
            if (mQuit && (mQueue.empty() || osal_get_time_ms() >= mDrainDeadline)) break;
            if (!mQueue.empty()) {
                cmd = mQueue.front();
                mQueue.pop_front();
            }
        }
        if (cmd) {
            Dispatch(*cmd);
            delete cmd;
        }
        KeepAlive();
    }
}

int ZeqMediaCdnInternal::CommandWaitMs() const {
    // Without a link only commands wake the thread; it still looks once a second.
    constexpr int64_t kMaxWaitMs = 1000;
    if (!mLinkEstablished || mLastAlive == 0) return static_cast<int>(kMaxWaitMs);
    const int64_t due = mLastHeartBeat + kHeartBeatIntervalMs - osal_get_time_ms();
    return static_cast<int>(std::clamp<int64_t>(due, 0, kMaxWaitMs));
}

void ZeqMediaCdnInternal::KeepAlive() {
    if (!mLinkEstablished || mLastAlive == 0) return;
    const int64_t now = osal_get_time_ms();
    if (now - mLastAlive > kDeadLinkMs) {
        mLinkEstablished = false;
        OnRtcpAppError(kDeadLinkCode);
        return;
    }
    if (now - mLastHeartBeat >= kHeartBeatIntervalMs) {
        // The beat time moves on even when no beat can go out (no domain to draw message ids
        // from): the command thread's wait is measured from it and would otherwise stay at zero.
        mLastHeartBeat = now;
        if (mMsgIdKey.empty()) return;
        dive::RtcpAppMsg msg;
        msg.msgId = CrossSessionCache::Inst()->GetThenIncMsgId(mMsgIdKey, 1);
        msg.type = dive::kRtcpAppHeartBeat;
        msg.kind = dive::kRtcpAppRequest;
        SendMessage(msg);
    }
}

bool ZeqMediaCdnInternal::TakeRecord(uint16_t msgId, const char* kind, CommandRecord* out) {
    const int64_t now = osal_get_time_ms();
    if (mRecords.Take(msgId, now, out)) return true;
    VLOGW("Late or repeated response. (%s msgid %u) @%lld\n", kind, msgId, static_cast<long long>(now));
    return false;
}

void ZeqMediaCdnInternal::SendRequest(const SigCmdParam& cmd, RequestBuilder::Request* request) {
    const std::string invoke = RequestBuilder::InvokeId(
        request->kind, cmd, NetBit::randomString(reinterpret_cast<uintptr_t>(this), 12, request->url));
    dive::RtcpAppMsg msg;
    msg.kind = dive::kRtcpAppRequest;
    msg.msgId = CrossSessionCache::Inst()->GetThenIncMsgId(mMsgIdKey, 1);
    const int64_t now = osal_get_time_ms();
    mRecords.Add(msg.msgId, CommandRecord{invoke, request->url, now}, now);
    msg.type = request->type;
    msg.body = request->Body();
    VLOGI("Send command %s msgid=%u @%lld\n", request->name, msg.msgId, static_cast<long long>(osal_get_time_ms()));
    SendMessage(msg);
}

void ZeqMediaCdnInternal::Dispatch(const SigCmdParam& cmd) {
    RequestBuilder::Request request;
    if (RequestBuilder::Build(cmd, Cookie(), mStreamUrl, &request)) SendRequest(cmd, &request);
}

ZeqMediaCdnListener* ZeqMediaCdnInternal::Listener() {
    osal::lock_guard<osal::mutex> lock(mListenerLock);
    return mListener;
}

// Results and datagrams reach the listener without the listener lock held: a listener may take
// its own locks (the transport's engine lock among them) while the destructor clears the
// listener. The listener outlives every delivery, as the destructor joins the threads that
// deliver before the engine is gone.
void ZeqMediaCdnInternal::Deliver(const MsgParam& msg) {
    if (ZeqMediaCdnListener* listener = Listener()) listener->OnMessage(&msg);
}

std::string ZeqMediaCdnInternal::Cookie() {
    osal::lock_guard<osal::mutex> lock(mCookieLock);
    return mCookie;
}

void ZeqMediaCdnInternal::SetCookie(const std::string& url, const std::string& cookie) {
    {
        osal::lock_guard<osal::mutex> lock(mCookieLock);
        mCookie = cookie;
    }
    if (!url.empty()) CrossSessionCache::Inst()->UpdateCookie(url, cookie);
}

void ZeqMediaCdnInternal::OnConnectResult(const dive::RtcpAppMsg& msg) {
    CommandRecord rec;
    if (!TakeRecord(msg.msgId, "connect", &rec)) return;
    const auto* rsp = static_cast<const dive::RtcpAppRspConnect*>(msg.body);
    if (!rsp) return;
    if (rsp->resultCode == 200) mLastAlive = osal_get_time_ms();
    mLinkEstablished = rsp->resultCode == 200;
    VLOGI("%s: code %d invokeid %s\n", "OnConnectResult", rsp->resultCode, rec.invokeId.c_str());
    SetCookie(rec.streamUrl, Text(rsp->sessionParams.cookie));
    StoreSessionNumber(GetContext(), "start_up_cookie_update", 1);
    MsgConnResult out(String(rec.invokeId.c_str()));
    AnswerConverter::Convert(*rsp, &out);
    Deliver(out);
}

void ZeqMediaCdnInternal::GrantSuccess(uint16_t code) {
    if (code == 200 && !mLinkEstablished) {
        mLastAlive = osal_get_time_ms();
        mLinkEstablished = true;
    }
}

void ZeqMediaCdnInternal::AdoptCookie(const std::string& url, const dive::DiveBuffer& cookie) {
    if (cookie.Empty()) return;
    SetCookie(url, cookie.ToString());
    StoreSessionNumber(GetContext(), "start_up_cookie_update", 1);
}

void ZeqMediaCdnInternal::OnPublishResult(const dive::RtcpAppMsg& msg) {
    CommandRecord rec;
    if (!TakeRecord(msg.msgId, "publish", &rec)) return;
    const auto* rsp = static_cast<const dive::RtcpAppRspPublish*>(msg.body);
    if (!rsp) return;
    GrantSuccess(rsp->resultCode);
    MsgPubResult out(String(rec.invokeId.c_str()));
    AnswerConverter::Convert(*rsp, &out);
    AdoptCookie(rec.streamUrl, rsp->sessionParams.cookie);
    Deliver(out);
}

void ZeqMediaCdnInternal::OnSubscribeResult(const dive::RtcpAppMsg& msg) {
    CommandRecord rec;
    if (!TakeRecord(msg.msgId, "subscribe", &rec)) return;
    const auto* rsp = static_cast<const dive::RtcpAppRspSubscribe*>(msg.body);
    if (!rsp) return;
    GrantSuccess(rsp->resultCode);
    MsgSubResult out(String(rec.invokeId.c_str()));
    AnswerConverter::Convert(*rsp, &out);
    AdoptCookie(rec.streamUrl, rsp->sessionParams.cookie);
    Deliver(out);
}

void ZeqMediaCdnInternal::OnSubscribeUpdateResult(const dive::RtcpAppMsg& msg) {
    CommandRecord rec;
    if (!TakeRecord(msg.msgId, "subupdate", &rec)) return;
    const auto* rsp = static_cast<const dive::RtcpAppRspUpdate*>(msg.body);
    if (!rsp) return;
    GrantSuccess(rsp->resultCode);
    MsgSubUpdateResult out(String(rec.invokeId.c_str()));
    AnswerConverter::Convert(*rsp, rec.streamUrl, &out);
    Deliver(out);
}

void ZeqMediaCdnInternal::OnStopRequestResult(const dive::RtcpAppMsg& msg) {
    CommandRecord rec;
    if (!TakeRecord(msg.msgId, "stop", &rec)) return;
    MsgStopResult out(String(rec.invokeId.c_str()));
    AnswerConverter::Convert(static_cast<const dive::RtcpAppRspResult*>(msg.body), &out);
    Deliver(out);
}

void ZeqMediaCdnInternal::OnDisconnectResult(const dive::RtcpAppMsg& msg) {
    CommandRecord rec;
    if (!TakeRecord(msg.msgId, "disconnect", &rec)) return;
    MsgDisconnResult out(String(rec.invokeId.c_str()));
    AnswerConverter::Convert(static_cast<const dive::RtcpAppRspResult*>(msg.body), &out);
    Deliver(out);
}

void ZeqMediaCdnInternal::OnHeartbeatResult(const dive::RtcpAppMsg& msg) {
    const auto* rsp = static_cast<const dive::RtcpAppRspResult*>(msg.body);
    if (!rsp || rsp->resultCode != 200) osal::SysLog(osal::SysLogLevel::kWarn, "mcdn", "Keep alive failed once\n");
    mLastAlive = osal_get_time_ms();
}

void ZeqMediaCdnInternal::OnNetInfoNotify(const dive::RtcpAppReqNotify* notify) {
    if (!notify || (notify->notifyType != 2 && notify->notifyType != 6)) return;
    if (notify->data.Length() > ParamBlob::kMax) {
        VLOGW("RtcpAppCallBack %s : The message was discarded because the data was too large(%d)\n",
              "OnNetInfoNotify", static_cast<int>(notify->data.Length()));
        return;
    }
    if (notify->notifyType == 2) {
        MsgNotifyUpstreamInfo out(String("0"));
        out.mInfo.Set(notify->data.Data(), notify->data.Length());
        out.mValue = notify->subValue;
        Deliver(out);
    } else {
        MsgNotifyKeyInfo out(String("0"));
        out.mInfo.Set(notify->data.Data(), notify->data.Length());
        Deliver(out);
    }
}

void ZeqMediaCdnInternal::OnStreamStop(std::string url, int code, const std::string& reason) {
    MsgOnStreamStop out(String("0"));
    out.mStreamUrl = url.c_str();
    out.mReason = reason.c_str();
    out.mCode = code;
    Deliver(out);
}

void ZeqMediaCdnInternal::OnStreamDisconnect(std::string reason, int code) {
    MsgOnStreamDisconnect out(String("0"));
    out.mDescription = reason.c_str();
    out.mCode = code;
    Deliver(out);
}

void ZeqMediaCdnInternal::OnRtcpAppError(int code) {
    MsgErrorWarning out(String("0-rtcpapp-0-0"));
    out.mCategory = MsgErrorWarning::kCategoryChannel;
    out.mSubCode = static_cast<uint32_t>(code);
    Deliver(out);
}

void ZeqMediaCdnInternal::onTraceIDChanged(std::string command, std::string stage, std::string trace_id) {
    const std::string key = command + "+" + stage;
    {
        osal::lock_guard<osal::mutex> lock(mTraceLock);
        auto it = mTraceIds.find(key);
        if (it != mTraceIds.end() && it->second == trace_id) {
            VLOGD("ignore repeated traceid:%s, req:%s, type:%s\n", trace_id.c_str(), command.c_str(), stage.c_str());
            return;
        }
        mTraceIds[key] = trace_id;
    }
    MsgTraceIDChanged out(String("0"));
    out.mCommand = command.c_str();
    out.mResponseKind = stage.c_str();
    out.mTraceId = trace_id.c_str();
    Deliver(out);
}

void ZeqMediaCdnInternal::OnWanIpPortSwitched() {
    MsgErrorWarning out(String("0-rtcpapp-0-0"));
    out.mCategory = MsgErrorWarning::kCategoryChannel;
    out.mSubCode = MsgErrorWarning::kSubWanSwitch;
    Deliver(out);
}

void ZeqMediaCdnInternal::OnReceiveData(const uint8_t* data, size_t len) {
    mLastAlive = osal_get_time_ms();
    if (ZeqMediaCdnListener* listener = Listener()) listener->OnRtpRtcpPacket(data, static_cast<int>(len));
}

ZeqMediaCdn* CreateMediaCdnInternal(void* context, ZeqMediaCdnListener* listener, const SfuUrl& url) {
    if (!listener) return nullptr;
    return new ZeqMediaCdnInternal(static_cast<EngineServiceContext*>(context), listener, url);
}

ZeqMediaCdn::Factory InstallMediaCdnFactory() { return ZeqMediaCdn::SetFactory(&CreateMediaCdnInternal); }

}  // namespace zeqmcdn

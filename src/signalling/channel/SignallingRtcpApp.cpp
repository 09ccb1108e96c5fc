/*
 * Runs the datagram signalling channel to one server. A reader thread receives datagrams, drops
 * any not from the server, and classifies the rest. Between receives it drives the resend schedule
 * and the expiry of server requests. Sending builds a datagram, sends it, records it for resends
 * and wakes the reader. Responses stop the resends of their message id and go to per-type
 * handlers, and server requests are deduplicated, reported and answered. Address fields sit under
 * mAddrMutex, and socket create, send and close under mSocketMutex. CreateSoket starts the reader
 * and DestorySocket stops it before closing the socket.
 */
#include "signalling/channel/SignallingRtcpApp.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "engine/EngineServiceContext.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "signalling/channel/DatagramClass.h"
#include "vrio/osal.h"

namespace zeqmcdn {

namespace {
// While the server address is unknown the reader only checks, this often, whether it may start.
constexpr int kNotReadySleepMs = 30;
// An idle reader blocks in poll() until a datagram, a send, the quit signal or its next schedule
// deadline. This bound keeps the wait finite when nothing is scheduled (a test clock that jumps is
// noticed within it too); one wake-up a second is nothing next to the heartbeats.
constexpr int kMaxIdleWaitMs = 1000;
// Without an event descriptor a send cannot wake the reader: resends are then late by this much.
constexpr int kNoWakeWaitMs = 10;
// A final response carrying this code is a conflict answer the engine never sees.
constexpr uint16_t kConflictCode = 409;
constexpr uint16_t kOkCode = 200;

// Milliseconds as long long so they match the %lld used in the log lines.
long long Now() { return static_cast<long long>(osal_get_time_ms()); }

template <typename Body>
const Body* BodyOf(const dive::RtcpAppMsg& msg) {
    // An unchecked cast: callers pick Body from msg.type, and the result is null when the message
    // has no body.
    return static_cast<const Body*>(msg.body);
}

// Null for types without trace reporting; ProcessTempResponse then reports nothing.
const char* TraceCommand(dive::DiveRtcpAppSubType type) {
    switch (type) {
        case dive::kRtcpAppConnect: return "connect";
        case dive::kRtcpAppPublish: return "publish";
        case dive::kRtcpAppSubscribe: return "subscribe";
        default: return nullptr;
    }
}
}  // namespace

// Resends a due datagram from inside the list's scan.
class SignallingRtcpApp::Resender : public RetransmissionList::Sender {
public:
    // Lives on the reader's stack, so the owner outlives it.
    explicit Resender(SignallingRtcpApp* owner) : mOwner(owner) {}
    void Resend(const uint8_t* datagram, size_t len) override {
        // Runs inside Scan with the list's mutex held; SendRaw then takes mAddrMutex and
        // mSocketMutex, never the list's mutex.
        mOwner->SendRaw(datagram, static_cast<int>(len));
    }

private:
    SignallingRtcpApp* mOwner;
};

SignallingRtcpApp::SignallingRtcpApp(EngineServiceContext* context)
    : mSocket(false, false), mContext(context) {}

SignallingRtcpApp::~SignallingRtcpApp() {
    // Still joinable only when DestorySocket was not called first.
    if (mReader.joinable()) {
        // The owner must stop the reader before its own part is gone; stop it here at the latest.
        OSAL_ASSERT(!mReader.joinable());
        // No wake signal is sent here, so the join can wait until the reader's current poll times
        // out, up to kMaxIdleWaitMs.
        mQuit.store(true, std::memory_order_release);
        mReader.join();
    }
    // Done after the join, so the reader is no longer parsing through mRtcpApp.
    mRtcpApp.DeRegisterHandler();
}

// --- socket and reader -------------------------------------------------------------------------

int SignallingRtcpApp::CreateSoket(int fd) {
    // Only one reader may use the socket, so the running one is stopped and its socket closed
    // before the new one is made.
    if (mReader.joinable()) {
        VLOGW("CreateSoket: the reader is running, stopping it first\n");
        DestorySocket();
    }
    int rc;
    {
        // Senders on other threads take this mutex around SendTo.
        osal::lock_guard<osal::mutex> guard(mSocketMutex);
        rc = mSocket.Create(fd, GetAddrFamily());
    }
    if (rc != 0) {
        VLOGE("CreateSoket: no socket (fd %d) @%lld\n", fd, Now());
        return -1;
    }
    // Cleared because an earlier DestorySocket left it set.
    mQuit.store(false, std::memory_order_release);
    mReader = osal::thread(&SignallingRtcpApp::ReaderMain, this);
    return 0;
}

void SignallingRtcpApp::DestorySocket() {
    // The flag is set before the signal, so a reader woken by it sees the flag at the top of its
    // loop.
    mQuit.store(true, std::memory_order_release);
    mWake.Signal();
    if (mReader.joinable()) mReader.join();
    // Closed only after the join, so the reader never receives on a closed descriptor.
    osal::lock_guard<osal::mutex> guard(mSocketMutex);
    mSocket.Close();
}

void SignallingRtcpApp::ReaderMain(void* self) {
    osal::SetCurrentThreadName("SocketReaderThr");
    static_cast<SignallingRtcpApp*>(self)->ReaderLoop();
}

void SignallingRtcpApp::ReaderLoop() {
    uint8_t buffer[kMaxReceiveSize];
    Resender resender(this);
    while (!mQuit.load(std::memory_order_acquire)) {
        // Until IsReady holds, the reader neither receives nor runs the schedules.
        if (!IsReady()) {
            WaitForWork(kNotReadySleepMs);
            continue;
        }
        sockaddr_storage from;
        const int n = mSocket.RecvFrom(&from, buffer, static_cast<int>(sizeof(buffer)));
        // A result below 1 ends this receive burst and moves on to the schedules.
        if (n >= 1) {
            // Only datagrams whose source matches the current destination address and port are
            // processed.
            if (FromServer(from)) {
                OnReadPacket(buffer, static_cast<size_t>(n));
            } else {
                DropForeign(from);
            }
            continue;
        }
        // Nothing pending (or a receive error): time for the schedules.
        const int64_t now = osal_get_time_ms();
        // Each pass does at most one resend and one expiry and then returns to receiving, so
        // incoming datagrams are interleaved with schedule work.
        const bool resent = mRetransList.Scan(now, &resender) == RetransmissionList::ScanResult::kResent;
        const bool expired = mServerRequests.ExpireOne(now);
        if (resent || expired) continue;
        // Example: at now 5000 with NextDue 5200 and no server requests, the wait is 200 ms. With
        // due 4999 it clamps to 1, and with both lists empty it is 1000.
        const int64_t due = std::min(mRetransList.NextDue(), mServerRequests.NextExpiry());
        // At least 1 ms: a deadline that has just passed is served by the next scan, not by a spin.
        const int64_t wait = std::clamp<int64_t>(due - now, 1, kMaxIdleWaitMs);
        WaitForWork(static_cast<int>(wait));
    }
    VLOGI("SocketReaderThread quit @%lld\n", Now());
}

void SignallingRtcpApp::WaitForWork(int timeoutMs) {
    // Without a wake descriptor a new send goes unnoticed until the timeout, so waits are capped
    // at 10 ms.
    if (mWake.Fd() < 0) timeoutMs = std::min(timeoutMs, kNoWakeWaitMs);
    pollfd fds[2];
    nfds_t count = 0;
    // The socket is polled only while ready, matching the receive step in ReaderLoop.
    const int fd = IsReady() ? mSocket.GetFd() : -1;
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    // The wake descriptor is added last, so when present it is fds[count - 1].
    if (mWake.Fd() >= 0) fds[count++] = pollfd{mWake.Fd(), POLLIN, 0};
    if (count == 0) {
        osal_sleep_ms(timeoutMs);
        return;
    }
    // An interrupted or failed poll only ends this wait early; the loop looks at everything again.
    const int ready = poll(fds, count, timeoutMs);
    // Draining resets the counter; otherwise the next poll would return at once.
    if (ready > 0 && mWake.Fd() >= 0 && (fds[count - 1].revents & POLLIN)) mWake.Drain();
    // A socket in error keeps poll() returning at once; the receive that follows consumes the
    // error, but a descriptor that stays broken must not turn the loop into a spin.
    if (ready > 0 && fd >= 0 && (fds[0].revents & (POLLERR | POLLNVAL)) && !(fds[0].revents & POLLIN))
        osal_sleep_ms(kNoWakeWaitMs);
}

// --- sending -----------------------------------------------------------------------------------

bool SignallingRtcpApp::SendMessage(const dive::RtcpAppMsg& msg) {
    // When not ready, nothing is sent or recorded for resends.
    if (!IsReady()) return false;
    uint8_t datagram[kMaxBuildSize];
    const size_t len = mRtcpApp.BuildRtcpApp(msg, datagram, sizeof(datagram));
    if (len == 0) return false;
    // The send result is ignored: the datagram is recorded for resends either way.
    SendRaw(datagram, static_cast<int>(len));  // a lost send is covered by the schedule
    const bool heartBeat = msg.type == dive::kRtcpAppHeartBeat;
    // Heartbeats use their own send count and interval; every other message uses kMaxSends and
    // kIntervalMs.
    mRetransList.Add(msg.msgId, osal_get_time_ms(), heartBeat ? kHeartBeatMaxSends : kMaxSends,
                     heartBeat ? kHeartBeatIntervalMs : kIntervalMs, datagram, len);
    // The signal comes after Add, so the woken reader's NextDue already includes the new record.
    mWake.Signal();  // the reader may be waiting past this record's first resend
    return true;
}

int SignallingRtcpApp::SendData(const void* data, int len) {
    // Raw data goes out once and is not recorded for resends.
    if (!IsReady() || !data || len <= 0) return -1;
    return SendRaw(data, len);
}

int SignallingRtcpApp::SendRaw(const void* data, int len) {
    sockaddr_storage to;
    // mAddrMutex is released before mSocketMutex is taken, so this path never holds both.
    if (!Destination(&to)) return -1;
    osal::lock_guard<osal::mutex> guard(mSocketMutex);
    return mSocket.SendTo(&to, data, len);
}

void SignallingRtcpApp::stopRetryMessage(uint16_t id) { mRetransList.StopRetry(id); }

// --- addressing --------------------------------------------------------------------------------

bool SignallingRtcpApp::GetIpv6Forced() const { return mContext && mContext->GetForceIpv6(); }

// IPv4 text is tried first. Text that parses as neither family leaves mAddrFamily unchanged.
bool SignallingRtcpApp::SetSfuAddrFamily() {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, mServerIp.c_str(), &v4) == 1) {
        mAddrFamily = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, mServerIp.c_str(), &v6) == 1) {
        mAddrFamily = AF_INET6;
        return true;
    }
    VLOGW("Invalid IP Address: %s\n", mServerIp.c_str());
    return false;
}

bool SignallingRtcpApp::FillStorageLocked(sockaddr_storage* to) const {
    std::memset(to, 0, sizeof(*to));
    // The port is written in network byte order.
    const uint16_t port = htons(static_cast<uint16_t>(mServerPort));
    if (mAddrFamily == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(to);
        a->sin6_family = AF_INET6;
        a->sin6_port = port;
        // On a false return the storage still holds the family and port, with a zero address.
        return inet_pton(AF_INET6, mServerIp.c_str(), &a->sin6_addr) == 1;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(to);
    a->sin_family = AF_INET;
    a->sin_port = port;
    return inet_pton(AF_INET, mServerIp.c_str(), &a->sin_addr) == 1;
}

bool SignallingRtcpApp::SetPeerSockAddrStorage(sockaddr_storage& storage) {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    return FillStorageLocked(&storage);
}

bool SignallingRtcpApp::Destination(sockaddr_storage* to) {
    // Read before taking mAddrMutex, since it goes through the engine context.
    const bool forced = GetIpv6Forced();
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    // A port that does not fit 16 bits would be sent somewhere else after truncation.
    if (mServerPort <= 0 || mServerPort > 0xFFFF) return false;
    if (forced) return FillStorageLocked(to);
    // Without the forced flag every destination is IPv4: an IPv6 text reaches nobody.
    std::memset(to, 0, sizeof(*to));
    auto* a = reinterpret_cast<sockaddr_in*>(to);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(mServerPort));
    return inet_pton(AF_INET, mServerIp.c_str(), &a->sin_addr) == 1;
}

bool SignallingRtcpApp::FromServer(const sockaddr_storage& from) {
    sockaddr_storage server;
    // Family, port and address are compared; other fields such as the IPv6 scope id are not.
    if (!Destination(&server) || from.ss_family != server.ss_family) return false;
    if (from.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&from);
        const auto* b = reinterpret_cast<const sockaddr_in*>(&server);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (from.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&from);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(&server);
        return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}

void SignallingRtcpApp::DropForeign(const sockaddr_storage& from) {
    // The first and then every 100th: a stray sender must not flood the log.
    constexpr uint64_t kLogEvery = 100;
    // Post-increment: drop 0 logs, drops 1 to 99 do not, and drop 100 logs. The count printed is
    // the value after the increment, so the first line says 1.
    if (mForeignDrops++ % kLogEvery != 0) return;
    char text[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (from.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&from);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (from.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&from);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    VLOGW("SocketReaderThread: datagram from %s port %u dropped, not the server (%llu so far)\n", text,
          static_cast<unsigned>(port), static_cast<unsigned long long>(mForeignDrops));
}

void SignallingRtcpApp::SetServerIp(const std::string& ip) {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    mServerIp = ip;
}

std::string SignallingRtcpApp::GetServerIp() const {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    return mServerIp;
}

void SignallingRtcpApp::SetServerPort(int port) {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    mServerPort = port;
}

int SignallingRtcpApp::GetServerPort() const {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    return mServerPort;
}

int SignallingRtcpApp::GetAddrFamily() const {
    osal::lock_guard<osal::mutex> guard(mAddrMutex);
    return mAddrFamily;
}

// --- receiving ---------------------------------------------------------------------------------

void SignallingRtcpApp::OnReadPacket(const uint8_t* data, size_t len) {
    // Signalling goes to the parser, whose callbacks below run on this reader thread.
    switch (ClassifyDatagram(data, len)) {
        case DatagramClass::kSignalling: mRtcpApp.ParseRtcpApp(data, len); break;
        case DatagramClass::kMedia: OnReceiveData(data, len); break;
        case DatagramClass::kDropped: break;
    }
}

void SignallingRtcpApp::OnFinalResponse(dive::RtcpAppMsg& msg) { ProcessClientData(msg); }

void SignallingRtcpApp::OnTempResponse(dive::RtcpAppMsg& msg) { ProcessClientData(msg); }

void SignallingRtcpApp::ProcessClientData(dive::RtcpAppMsg& msg) {
    // Debug builds assert; release builds ignore anything that is not a response.
    const bool response = msg.kind == dive::kRtcpAppFinalRsp || msg.kind == dive::kRtcpAppTempRsp;
    OSAL_ASSERT(response);
    if (!response) return;
    // A temporary response already ends the resends of its request id, just as a final one does.
    stopRetryMessage(msg.msgId);
    if (msg.kind == dive::kRtcpAppTempRsp)
        ProcessTempResponse(msg);
    else
        ProcessFinalResponse(msg);
}

void SignallingRtcpApp::ProcessTempResponse(const dive::RtcpAppMsg& msg) {
    const char* command = TraceCommand(msg.type);
    if (!command) return;
    const dive::DiveBuffer* traceId = BodyOf<dive::DiveBuffer>(msg);
    // An empty trace id is reported when the message has no body.
    onTraceIDChanged(command, "temp", traceId ? traceId->ToString() : std::string());
}

void SignallingRtcpApp::SendFinalResponseAck(const dive::RtcpAppMsg& msg) {
    dive::RtcpAppMsg ack;
    ack.msgId = msg.msgId;
    ack.type = msg.type;
    ack.kind = dive::kRtcpAppFinalRspAck;
    // Sent through SendMessage, so the ack is also recorded for resends, and it is dropped without
    // notice when not ready.
    SendMessage(ack);
}

void SignallingRtcpApp::ProcessFinalResponse(const dive::RtcpAppMsg& msg) {
    // Every parsed final response carries its body; one without is not ours to interpret.
    if (!msg.body && msg.type != dive::kRtcpAppMtuDetect && msg.type != dive::kRtcpAppMtuDetectEnd) {
        VLOGW("Final response type %d msgid=%u without body @%lld\n", static_cast<int>(msg.type),
              static_cast<unsigned>(msg.msgId), Now());
        return;
    }
    switch (msg.type) {
        case dive::kRtcpAppConnect: {
            const auto* rsp = BodyOf<dive::RtcpAppRspConnect>(msg);
            onTraceIDChanged("connect", "final", rsp->traceId.ToString());
            // For connect the result is handled before the ack; for publish and subscribe the ack
            // goes first. A conflict answer is still traced and acked.
            if (rsp->resultCode != kConflictCode) OnConnectResult(msg);
            SendFinalResponseAck(msg);
            break;
        }
        case dive::kRtcpAppPublish: {
            const auto* rsp = BodyOf<dive::RtcpAppRspPublish>(msg);
            onTraceIDChanged("publish", "final", rsp->traceId.ToString());
            SendFinalResponseAck(msg);
            if (rsp->resultCode != kConflictCode) OnPublishResult(msg);
            break;
        }
        case dive::kRtcpAppSubscribe: {
            const auto* rsp = BodyOf<dive::RtcpAppRspSubscribe>(msg);
            onTraceIDChanged("subscribe", "final", rsp->traceId.ToString());
            SendFinalResponseAck(msg);
            if (rsp->resultCode != kConflictCode) OnSubscribeResult(msg);
            break;
        }
        // Update, stop and disconnect responses are handled without an ack.
        case dive::kRtcpAppPublishUpdate:
            if (BodyOf<dive::RtcpAppRspUpdate>(msg)->resultCode != kConflictCode) OnPublishUpdateResult(msg);
            break;
        case dive::kRtcpAppSubscribeUpdate:
            if (BodyOf<dive::RtcpAppRspUpdate>(msg)->resultCode != kConflictCode) OnSubscribeUpdateResult(msg);
            break;
        case dive::kRtcpAppStop:
            if (BodyOf<dive::RtcpAppRspResult>(msg)->resultCode != kConflictCode) OnStopRequestResult(msg);
            break;
        case dive::kRtcpAppDisconnect:
            if (BodyOf<dive::RtcpAppRspResult>(msg)->resultCode != kConflictCode) OnDisconnectResult(msg);
            break;
        // Heartbeat results are passed on whatever their code.
        case dive::kRtcpAppHeartBeat: OnHeartbeatResult(msg); break;
        case dive::kRtcpAppMtuDetect:
        case dive::kRtcpAppMtuDetectEnd: break;
        default:
            VLOGW("Unsupported final response type %d @%lld\n", static_cast<int>(msg.type), Now());
            break;
    }
}

void SignallingRtcpApp::SendServerRequestAnswer(const dive::RtcpAppMsg& msg) {
    // The body points at this stack object, which stays valid because SendMessage builds the
    // datagram before returning.
    dive::RtcpAppRspResult result;
    result.resultCode = kOkCode;
    dive::RtcpAppMsg answer;
    answer.msgId = msg.msgId;
    answer.type = msg.type;
    answer.kind = dive::kRtcpAppFinalRsp;
    answer.body = &result;
    SendMessage(answer);
}

void SignallingRtcpApp::OnRequest(dive::RtcpAppMsg& msg) {
    const bool handled = msg.type == dive::kRtcpAppNotify || msg.type == dive::kRtcpAppDisconnect ||
                         msg.type == dive::kRtcpAppStop;
    // This logs on every copy, before deduplication.
    if (!handled)
        VLOGW("Neglect server notification %u @%lld\n", static_cast<unsigned>(msg.type), Now());
    // A server resends its request until answered: only the first copy is reported and answered.
    if (!mServerRequests.Note(msg.msgId, osal_get_time_ms())) return;
    if (!handled) return;

    switch (msg.type) {
        case dive::kRtcpAppDisconnect: {
            VLOGW("Neglect server notification disconnect @%lld\n", Now());
            const auto* req = BodyOf<dive::RtcpAppRspResult>(msg);
            // Without a body, an empty reason and code 0 are reported.
            OnStreamDisconnect(req ? req->reason.ToString() : std::string(), req ? req->resultCode : 0);
            break;
        }
        case dive::kRtcpAppStop: {
            VLOGW("stop req Neglect server notification stop @%lld\n", Now());
            const auto* req = BodyOf<dive::RtcpAppReqStop>(msg);
            if (req) OnStreamStop(req->url.ToString(), req->reasonCode, req->reason.ToString());
            else OnStreamStop(std::string(), 0, std::string());
            // Stop is answered after it is reported; disconnect gets no answer.
            SendServerRequestAnswer(msg);
            break;
        }
        // Only notify can reach this branch, because handled has already limited the types to
        // three.
        default: {  // Notify
            const auto* notify = BodyOf<dive::RtcpAppReqNotify>(msg);
            if (notify) OnNetInfoNotify(notify);
            SendServerRequestAnswer(msg);
            break;
        }
    }
}

void SignallingRtcpApp::OnMobility() {
    VLOGW("Receive WanIpPortSwitched from server @%lld\n", Now());
    OnWanIpPortSwitched();
}

}  // namespace zeqmcdn

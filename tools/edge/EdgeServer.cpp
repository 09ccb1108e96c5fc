#include "EdgeServer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include "ControlCommand.h"
#include "EdgeLog.h"
#include "EmulatedPath.h"
#include "RtcpReader.h"
#include "netem/LinkProfileText.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {

namespace {

// Large enough for any datagram a client sends (its own limit is 4096 for signalling).
constexpr size_t kMaxDatagram = 65536;
// A port taken on IPv4 may be busy on IPv6; a few fresh tries find one free on both.
constexpr int kPortTries = 20;
// Receive buffer of the data sockets: several seconds of a publisher's Mbit/s, so datagrams wait in
// the socket while the loop is held up instead of being lost before the emulated link sees them
// (the kernel caps it at net.core.rmem_max).
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

uint16_t BoundPort(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

}  // namespace

std::string PeerText(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof(host));
        return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
    }
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof(host));
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
}

std::unique_ptr<LinkPath> MakeLinkPath(const std::string& text, uint64_t stream, std::string* error) {
    if (text.empty()) return std::make_unique<DirectPath>();
    netem::LinkProfile profile;
    if (!netem::ParseLinkProfile(text, &profile, error)) return nullptr;
    return std::make_unique<EmulatedPath>(profile, stream);
}

int64_t EdgeServer::UplinkCapacityBps(const std::string& peer) const {
    const auto it = mClients.find(peer);
    return it == mClients.end() ? 0 : it->second->up->CapacityBps();
}

void EdgeServer::Client::SendToClient(const uint8_t* data, size_t len) {
    down->Push(Bytes(data, data + len), osal_get_time_ms() * 1000);
}

EdgeServer::EdgeServer(EdgeOptions options, MediaHooks* hooks) : mOptions(std::move(options)), mHooks(hooks) {}

EdgeServer::~EdgeServer() {
    for (int fd : {mFd4, mFd6, mControlFd})
        if (fd >= 0) close(fd);
    for (const MirrorPort& m : mMirrors)
        if (m.fd >= 0) close(m.fd);
}

bool EdgeServer::OpenMirror(const std::string& text, std::string* error) {
    // HOST:PORT, or [IPV6]:PORT.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        *error = "bad mirror '" + text + "' (HOST:PORT)";
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), text.c_str() + colon + 1, &hints, &found) != 0 || found == nullptr) {
        *error = "bad mirror '" + text + "' (HOST:PORT)";
        return false;
    }
    MirrorPort m;
    std::memcpy(&m.addr, found->ai_addr, found->ai_addrlen);
    m.len = found->ai_addrlen;
    m.fd = socket(found->ai_family, SOCK_DGRAM, 0);
    freeaddrinfo(found);
    if (m.fd >= 0) mMirrors.push_back(m);
    if (m.fd < 0 || !SetNonBlocking(m.fd)) {
        *error = std::string("mirror socket: ") + std::strerror(errno);
        return false;
    }
    EdgeLog("mirroring delivered RTP to %s", PeerText(m.addr).c_str());
    return true;
}

void EdgeServer::Mirror(const Bytes& d) {
    if (mMirrors.empty() || d.size() < 12 || (d[0] >> 6) != 2 || LooksLikeRtcp(d.data(), d.size())) return;
    // A receiver that is not reading loses the copy, as it would lose the datagram itself.
    for (const MirrorPort& m : mMirrors)
        if (sendto(m.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&m.addr), m.len) ==
            static_cast<ssize_t>(d.size()))
            ++mMirrored;
}

bool EdgeServer::BindData(int family, uint16_t port, int* fd, std::string* error) {
    *fd = socket(family, SOCK_DGRAM, 0);
    if (*fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(mOptions.anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        len = sizeof(*a);
    } else {
        const int one = 1;
        setsockopt(*fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = mOptions.anyAddress ? in6addr_any : in6addr_loopback;
        len = sizeof(*a);
    }
    setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof(kReceiveBufferBytes));
    if (bind(*fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || !SetNonBlocking(*fd)) {
        *error = std::string(family == AF_INET ? "IPv4" : "IPv6") + " port " + std::to_string(port) + ": " +
                 std::strerror(errno);
        close(*fd);
        *fd = -1;
        return false;
    }
    return true;
}

bool EdgeServer::Open(std::string* error) {
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        if (!BindData(AF_INET, mOptions.port, &mFd4, error)) return false;
        mPort = BoundPort(mFd4);
        std::string why6;
        if (BindData(AF_INET6, mPort, &mFd6, &why6)) break;
        if (errno == EADDRINUSE && mOptions.port == 0) {
            close(mFd4);
            mFd4 = -1;
            continue;  // that port is busy on IPv6: draw another
        }
        EdgeLog("no IPv6 (%s); serving IPv4 only", why6.c_str());
        break;
    }
    if (mFd4 < 0) {
        *error = "no port free on both IPv4 and IPv6";
        return false;
    }
    if (mOptions.controlGiven) {
        mControlFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(mOptions.controlPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (mControlFd < 0 || bind(mControlFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            !SetNonBlocking(mControlFd)) {
            *error = "control port " + std::to_string(mOptions.controlPort) + ": " + std::strerror(errno);
            return false;
        }
        mControlPort = BoundPort(mControlFd);
    }
    // Fail now, not at the first client, when a link description cannot be served.
    std::string linkError;
    if (!MakeLinkPath(mOptions.linkUp, 0, &linkError) || !MakeLinkPath(mOptions.linkDown, 1, &linkError)) {
        *error = "bad link description: " + linkError;
        return false;
    }
    if (!mOptions.scenario.empty()) {
        if (!netem::LoadLinkScenario(mOptions.scenario, &mScenario, error)) return false;
        EdgeLog("scenario %s: %zu steps", mOptions.scenario.c_str(), mScenario.steps.size());
    }
    if (!mOptions.pcap.empty() && !mPcap.Open(mOptions.pcap, error)) return false;
    for (const std::string& m : mOptions.mirrors)
        if (!OpenMirror(m, error)) return false;
    return true;
}

EdgeServer::Client* EdgeServer::FindOrCreate(int fd, const sockaddr_storage& addr, socklen_t len, int64_t nowMs) {
    const std::string peer = PeerText(addr);
    auto it = mClients.find(peer);
    if (it != mClients.end()) return it->second.get();
    auto c = std::make_unique<Client>();
    c->server = this;
    c->fd = fd;
    c->addr = addr;
    c->addrLen = len;
    std::string error;
    // Checked at Open: the texts parse.
    c->up = MakeLinkPath(mOptions.linkUp, 2 * uint64_t{mNextIndex}, &error);
    c->down = MakeLinkPath(mOptions.linkDown, 2 * uint64_t{mNextIndex} + 1, &error);
    c->session = std::make_unique<EdgeSession>(peer, mNextIndex++, &mOptions.catalogue, mOptions.session,
                                               mOptions.switches, c.get(), mHooks, nowMs);
    c->startMs = nowMs;
    ApplyScenario(c.get(), nowMs);
    EdgeLog("session %s started%s%s", peer.c_str(), mOptions.switches.ToString().empty() ? "" : ", switches ",
            mOptions.switches.ToString().c_str());
    Client* raw = c.get();
    mClients[peer] = std::move(c);
    return raw;
}

void EdgeServer::ReceiveAll(int fd, int64_t nowMs) {
    mRxBuffer.resize(kMaxDatagram);
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n =
            recvfrom(fd, mRxBuffer.data(), mRxBuffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) return;  // drained (or a transient error; the next poll tells)
        Client* c = FindOrCreate(fd, from, fromLen, nowMs);
        if (mHooks != nullptr) mHooks->OnClientSent(c->session->Peer(), mRxBuffer.data(), static_cast<size_t>(n), nowMs);
        c->up->Push(Bytes(mRxBuffer.begin(), mRxBuffer.begin() + n), nowMs * 1000);
    }
}

void EdgeServer::ApplyScenario(Client* c, int64_t nowMs) {
    while (c->scenarioNext < mScenario.steps.size()) {
        const netem::ScenarioStep& step = mScenario.steps[c->scenarioNext];
        if (c->startMs + step.atUs / 1000 > nowMs) return;
        ++c->scenarioNext;
        std::string error;
        const bool ok = ChangeLink(c, step.up, step.text, nowMs, &error);
        EdgeLog("scenario %s at %lld ms: %s %s%s%s", c->session->Peer().c_str(), static_cast<long long>(step.atUs / 1000),
                step.up ? "up" : "down", step.text.c_str(), ok ? "" : ": ", ok ? "" : error.c_str());
    }
}

void EdgeServer::Pump(Client* c, int64_t nowMs) {
    std::vector<Bytes> in;
    c->up->Release(nowMs * 1000, &in);
    for (const Bytes& d : in) {
        mPcap.Write(c->addr, mPort, false, d, osal_get_time_ms() * 1000);
        c->session->OnDatagram(d.data(), d.size(), nowMs);
    }
    c->session->Poll(nowMs);
    std::vector<Bytes> out;
    c->down->Release(nowMs * 1000, &out);
    for (const Bytes& d : out) {
        sendto(c->fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&c->addr), c->addrLen);
        Mirror(d);
        mPcap.Write(c->addr, mPort, true, d, osal_get_time_ms() * 1000);
        if (mHooks != nullptr) mHooks->OnDelivered(c->session->Peer(), d.data(), d.size());
    }
}

void EdgeServer::EndSession(const std::string& peer, const std::string& why) {
    const auto it = mClients.find(peer);
    if (it == mClients.end()) return;
    Client& c = *it->second;
    if (mHooks != nullptr) mHooks->OnSessionEnding(peer);
    const std::string link = "up " + c.up->StatsLine() + "; down " + c.down->StatsLine();
    const std::string media = mHooks != nullptr ? mHooks->SummaryLine(peer) : "";
    EdgeLog("%s%s%s", c.session->Summary(why, link).c_str(), media.empty() ? "" : " media: ", media.c_str());
    std::string json = c.session->SummaryJson(
        why, "{\"up\":" + c.up->StatsJson() + ",\"down\":" + c.down->StatsJson() + "}");
    const std::string mediaJson = mHooks != nullptr ? mHooks->SummaryJson(peer) : "";
    if (!mediaJson.empty()) json.insert(json.size() - 1, ",\"media\":" + mediaJson);
    mEndedJson.push_back(json);
    if (mHooks != nullptr) mHooks->OnSessionEnded(peer);
    mClients.erase(it);
}

bool EdgeServer::ChangeLink(Client* c, bool up, const std::string& text, int64_t nowMs, std::string* error) {
    error->clear();
    Pump(c, nowMs);  // what the old path holds leaves first
    std::unique_ptr<LinkPath>& path = up ? c->up : c->down;
    if (!text.empty() && path->Reconfigure(text, nowMs * 1000, error)) return true;
    if (!error->empty()) return false;
    std::unique_ptr<LinkPath> fresh = MakeLinkPath(text, mNextLinkStream++, error);
    if (!fresh) return false;
    path = std::move(fresh);
    return true;
}

std::string EdgeServer::Execute(const std::string& line, int64_t nowMs) {
    ControlCommand cmd;
    std::string error;
    if (!ParseControlCommand(line, &cmd, &error)) return "error " + error;
    using V = ControlCommand::Verb;
    if (cmd.verb == V::kHelp) return std::string("ok ") + ControlHelp();
    if (cmd.verb == V::kSessions) {
        std::string out = "ok";
        for (const auto& kv : mClients) out += " " + kv.first;
        return out;
    }
    if (cmd.verb == V::kSet && (cmd.target == "new" || cmd.target == "*")) {
        if (!mOptions.switches.Apply(cmd.switches, &error)) return "error " + error;
        if (cmd.target == "new") return "ok new sessions: " + mOptions.switches.ToString();
    }
    if (cmd.verb == V::kLink && (cmd.target == "new" || cmd.target == "*")) {
        if (!MakeLinkPath(cmd.linkText, 0, &error)) return "error " + error;
        (cmd.linkUp ? mOptions.linkUp : mOptions.linkDown) = cmd.linkText;
        if (cmd.target == "new") return "ok new sessions";
    }
    std::vector<std::string> peers;
    for (const auto& kv : mClients)
        if (cmd.target == "*" || kv.first == cmd.target) peers.push_back(kv.first);
    if (peers.empty() && cmd.target != "*") return "error no session " + cmd.target;
    for (const std::string& peer : peers) {
        EdgeSession& s = *mClients[peer]->session;
        switch (cmd.verb) {
            case V::kSet:
                if (!s.Switches().Apply(cmd.switches, &error)) return "error " + error;
                break;
            case V::kStop: s.SendStop(cmd.code, cmd.reason, nowMs); break;
            case V::kDisconnect: s.SendDisconnect(cmd.code, cmd.reason, nowMs); break;
            case V::kNotify: s.SendNotify(cmd.notifyType, cmd.notifySub, cmd.notifyData, nowMs); break;
            case V::kMobility: s.SendMobility(); break;
            case V::kRestart: s.Restart(); break;
            case V::kDrop: EndSession(peer, "dropped"); continue;
            case V::kLink:
                if (!ChangeLink(mClients[peer].get(), cmd.linkUp, cmd.linkText, nowMs, &error)) return "error " + error;
                break;
            case V::kMedia: {
                if (mHooks == nullptr) return "error no media served";
                error = mHooks->Control(peer, cmd.mediaWords, nowMs);
                if (!error.empty()) return "error " + error;
                break;
            }
            default: break;
        }
        Pump(mClients[peer].get(), nowMs);
    }
    return "ok " + std::to_string(peers.size()) + " session(s)";
}

void EdgeServer::ServeControl() {
    char buf[2048];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n = recvfrom(mControlFd, buf, sizeof(buf) - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) return;
        std::string line(buf, static_cast<size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::string reply = Execute(line, osal_get_time_ms());
        EdgeLog("control '%s': %s", line.c_str(), reply.c_str());
        sendto(mControlFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

int EdgeServer::NextTimeoutMs(int64_t nowMs) const {
    int64_t next = nowMs + kMaxPollMs;
    if (mHooks != nullptr) next = std::min(next, mHooks->NextWakeMs());
    for (const auto& kv : mClients) {
        next = std::min(next, kv.second->session->NextWakeMs());
        if (kv.second->scenarioNext < mScenario.steps.size())
            next = std::min(next, kv.second->startMs + mScenario.steps[kv.second->scenarioNext].atUs / 1000);
        for (const LinkPath* p : {kv.second->up.get(), kv.second->down.get()}) {
            const int64_t us = p->NextReleaseUs();
            if (us != std::numeric_limits<int64_t>::max()) next = std::min(next, (us + 999) / 1000);
        }
    }
    return static_cast<int>(std::max<int64_t>(0, next - nowMs));
}

void EdgeServer::Run(const volatile std::sig_atomic_t* quit) {
    while (*quit == 0) {
        pollfd fds[3];
        nfds_t n = 0;
        for (int fd : {mFd4, mFd6, mControlFd})
            if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
        poll(fds, n, NextTimeoutMs(osal_get_time_ms()));
        const int64_t now = osal_get_time_ms();
        for (nfds_t i = 0; i < n; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            if (fds[i].fd == mControlFd)
                ServeControl();
            else
                ReceiveAll(fds[i].fd, now);
        }
        if (mHooks != nullptr) mHooks->Poll(now);
        std::vector<std::string> ended;
        for (auto& kv : mClients) {
            ApplyScenario(kv.second.get(), now);
            Pump(kv.second.get(), now);
            std::string why;
            if (kv.second->session->Ended(now, &why)) ended.push_back(kv.first + "\n" + why);
        }
        for (const std::string& e : ended) {
            const size_t nl = e.find('\n');
            EndSession(e.substr(0, nl), e.substr(nl + 1));
        }
    }
    std::vector<std::string> peers;
    for (const auto& kv : mClients) peers.push_back(kv.first);
    for (const std::string& p : peers) EndSession(p, "edge exit");
    if (!mMirrors.empty()) EdgeLog("mirrored %" PRIu64 " RTP packets", mMirrored);
    WriteStats();
}

void EdgeServer::WriteStats() const {
    if (mOptions.statsJson.empty()) return;
    FILE* f = std::fopen(mOptions.statsJson.c_str(), "w");
    if (f == nullptr) {
        EdgeLog("cannot write %s: %s", mOptions.statsJson.c_str(), std::strerror(errno));
        return;
    }
    std::fprintf(f, "{\"port\":%u,", mPort);
    if (!mMirrors.empty()) std::fprintf(f, "\"mirrored\":%" PRIu64 ",", mMirrored);
    std::fprintf(f, "\"sessions\":[");
    for (size_t i = 0; i < mEndedJson.size(); ++i) std::fprintf(f, "%s%s", i ? "," : "", mEndedJson[i].c_str());
    std::fprintf(f, "]}\n");
    std::fclose(f);
}

}  // namespace edge
}  // namespace zrtc

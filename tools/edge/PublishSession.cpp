#include "PublishSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include "EdgeLog.h"
#include "RtcpReader.h"

namespace zrtc {
namespace edge {

namespace {

constexpr uint8_t kTransportSeqType = 1;

uint8_t TransportId(const PublishGrant& g) {
    for (size_t i = 0; i + 1 < g.extensions.size(); i += 2)
        if (g.extensions[i] == kTransportSeqType) return g.extensions[i + 1];
    return 0;
}

const char* AudioName(PublishAudioCodec c) {
    switch (c) {
        case PublishAudioCodec::kOpus: return "opus";
        case PublishAudioCodec::kAac: return "aac";
        case PublishAudioCodec::kG722: return "g722";
        case PublishAudioCodec::kNone: break;
    }
    return "none";
}

std::string SafeName(const std::string& s) {
    std::string out;
    for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out.empty() ? "stream" : out;
}

}  // namespace

PublishSession::PublishSession(std::string peer, uint32_t index, const PublishGrant& grant, ClientChannel* channel,
                               const PublishSettings& settings, const CapacitySource* capacity, int64_t nowMs)
    : mPeer(std::move(peer)),
      mGrant(grant),
      mChannel(channel),
      mSettings(settings),
      mCapacity(capacity),
      mStartMs(nowMs),
      mBaseName(SafeName(grant.streamName) + "-" + std::to_string(index)),
      mJudge(grant),
      mFeedback(grant, 0xED6E0000u | (index & 0xFFFF), nowMs),
      mAudio(false, grant),
      mVideo(true, grant) {
    EdgeLog("publish %s: stream '%s', audio %s SSRC %u PT %u%s, video %s SSRC %u PT %u", mPeer.c_str(),
            grant.streamName.c_str(), AudioName(grant.audio), grant.audioSsrc, grant.audioPayloadType,
            grant.redPayloadType != 0 ? " (RED)" : "",
            grant.video == PublishVideoCodec::kHevc ? "hevc" : grant.video == PublishVideoCodec::kH264 ? "h264" : "none",
            grant.videoSsrc, grant.videoPayloadType);
    OpenFiles();
    OpenMirror();
}

PublishSession::~PublishSession() {
    for (FILE* f : {mVideoFile, mVideoTiming, mAudioFile, mArrivalLog})
        if (f != nullptr) std::fclose(f);
    if (mMirrorFd >= 0) close(mMirrorFd);
}

void PublishSession::OpenFiles() {
    if (!mSettings.dir.empty()) {
        const std::string base = mSettings.dir + "/" + mBaseName;
        if (mGrant.video != PublishVideoCodec::kNone) {
            const std::string path = base + (mGrant.video == PublishVideoCodec::kHevc ? ".hevc" : ".h264");
            mVideoFile = std::fopen(path.c_str(), "wb");
            mVideoTiming = std::fopen((path + ".rtptime").c_str(), "w");
            if (mVideoFile == nullptr || mVideoTiming == nullptr)
                EdgeLog("publish %s: cannot write %s: %s", mPeer.c_str(), path.c_str(), std::strerror(errno));
        }
        if (mGrant.audio != PublishAudioCodec::kNone) {
            const std::string path = base + "." + AudioName(mGrant.audio) + ".frames";
            mAudioFile = std::fopen(path.c_str(), "wb");
            if (mAudioFile == nullptr)
                EdgeLog("publish %s: cannot write %s: %s", mPeer.c_str(), path.c_str(), std::strerror(errno));
        }
    }
    if (!mSettings.arrivalLog.empty()) {
        mArrivalLog = std::fopen(mSettings.arrivalLog.c_str(), "a");
        if (mArrivalLog == nullptr)
            EdgeLog("publish %s: cannot write %s: %s", mPeer.c_str(), mSettings.arrivalLog.c_str(), std::strerror(errno));
        else
            std::fprintf(mArrivalLog, "# peer %s: arrival_us size ssrc seq twcc marker extensions(id=hex)\n", mPeer.c_str());
    }
}

void PublishSession::OpenMirror() {
    if (mSettings.mirror.empty()) return;
    const size_t colon = mSettings.mirror.rfind(':');
    std::string host = colon == std::string::npos ? "" : mSettings.mirror.substr(0, colon);
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const int port = colon == std::string::npos ? 0 : std::atoi(mSettings.mirror.c_str() + colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (port <= 0 || port > 65533 || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        EdgeLog("publish %s: bad mirror '%s' (HOST:PORT)", mPeer.c_str(), mSettings.mirror.c_str());
        return;
    }
    std::memcpy(&mMirrorVideo, found->ai_addr, found->ai_addrlen);
    mMirrorLen = found->ai_addrlen;
    mMirrorAudio = mMirrorVideo;
    // Audio two ports up: RTP receivers keep the odd port for RTCP.
    if (mMirrorAudio.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&mMirrorAudio)->sin_port = htons(static_cast<uint16_t>(port + 2));
    else
        reinterpret_cast<sockaddr_in6*>(&mMirrorAudio)->sin6_port = htons(static_cast<uint16_t>(port + 2));
    mMirrorFd = socket(found->ai_family, SOCK_DGRAM, 0);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);
    if (mMirrorFd < 0) return;
    fcntl(mMirrorFd, F_SETFL, fcntl(mMirrorFd, F_GETFL, 0) | O_NONBLOCK);
    if (mSettings.sdp.empty()) return;
    FILE* f = std::fopen(mSettings.sdp.c_str(), "w");
    if (f == nullptr) {
        EdgeLog("publish %s: cannot write %s: %s", mPeer.c_str(), mSettings.sdp.c_str(), std::strerror(errno));
        return;
    }
    // RFC 4566 session description of the mirrored streams (RFC 6184 / 7798 / 7587 payload formats).
    const char* ip = v6 ? "IP6" : "IP4";
    std::fprintf(f, "v=0\r\no=- 0 0 IN %s %s\r\ns=zrtc-edge publish %s\r\nc=IN %s %s\r\nt=0 0\r\n", ip, host.c_str(),
                 mGrant.streamName.c_str(), ip, host.c_str());
    if (mGrant.video != PublishVideoCodec::kNone) {
        const bool hevc = mGrant.video == PublishVideoCodec::kHevc;
        std::fprintf(f, "m=video %d RTP/AVP %u\r\na=rtpmap:%u %s/90000\r\n", port, mGrant.videoPayloadType,
                     mGrant.videoPayloadType, hevc ? "H265" : "H264");
        if (!hevc) std::fprintf(f, "a=fmtp:%u packetization-mode=1\r\n", mGrant.videoPayloadType);
    }
    if (mGrant.audio != PublishAudioCodec::kNone && mGrant.redPayloadType == 0) {
        const unsigned pt = mGrant.audioPayloadType;
        std::fprintf(f, "m=audio %d RTP/AVP %u\r\n", port + 2, pt);
        if (mGrant.audio == PublishAudioCodec::kOpus) {
            std::fprintf(f, "a=rtpmap:%u opus/48000/2\r\n", pt);
        } else if (mGrant.audio == PublishAudioCodec::kG722) {
            std::fprintf(f, "a=rtpmap:%u G722/8000\r\n", pt);
        } else {
            // Whole ADTS frames per packet are no RTP payload format ffmpeg knows; the SDP names it
            // as MPEG-4 generic with the AudioSpecificConfig for receivers that can be told.
            std::string config;
            char hex[3];
            for (uint8_t b : mGrant.aacConfig) {
                std::snprintf(hex, sizeof(hex), "%02x", b);
                config += hex;
            }
            std::fprintf(f, "a=rtpmap:%u MPEG4-GENERIC/%u/%u\r\na=fmtp:%u streamtype=5;mode=AAC-hbr;config=%s;"
                         "sizelength=13;indexlength=3;indexdeltalength=3\r\n",
                         pt, mGrant.audioClockRate, std::max<unsigned>(1, mGrant.audioChannels), pt, config.c_str());
        }
    }
    std::fclose(f);
    EdgeLog("publish %s: mirroring to %s, SDP %s", mPeer.c_str(), mSettings.mirror.c_str(), mSettings.sdp.c_str());
}

void PublishSession::MirrorPacket(bool video, const uint8_t* data, size_t len) {
    if (mMirrorFd < 0) return;
    const sockaddr_storage& to = video ? mMirrorVideo : mMirrorAudio;
    if (sendto(mMirrorFd, data, len, 0, reinterpret_cast<const sockaddr*>(&to), mMirrorLen) == static_cast<ssize_t>(len))
        ++mMirrored;
}

PublishSession::Second& PublishSession::At(int64_t nowMs) {
    const size_t i = static_cast<size_t>(std::max<int64_t>(0, nowMs - mStartMs) / 1000);
    if (mSeconds.size() <= i) mSeconds.resize(i + 1);
    Second& s = mSeconds[i];
    if (s.capacityBps < 0) s.capacityBps = mCapacity != nullptr ? mCapacity->UplinkCapacityBps(mPeer) : 0;
    return s;
}

void PublishSession::Fold(int64_t nowMs) {
    while (!mTapped.empty() && mTapped.begin()->second.sentMs < nowMs - kFoldAfterMs) {
        const Tapped& t = mTapped.begin()->second;
        const size_t i = static_cast<size_t>(std::max<int64_t>(0, t.sentMs - mStartMs) / 1000);
        if (i < mSeconds.size()) {
            ++mSeconds[i].tracked;
            mSeconds[i].lost += t.arrivedMs < 0;
        }
        mTapped.erase(mTapped.begin());
    }
}

void PublishSession::OnSent(const uint8_t* data, size_t len, int64_t nowMs) {
    if (mFinished || LooksLikeRtcp(data, len)) return;
    std::vector<std::string> faults;
    mJudge.OnSent(data, len, &faults);
    for (const std::string& f : faults) EdgeLog("bad publish RTP from %s: %s", mPeer.c_str(), f.c_str());
    PublishRtpPacket rtp;
    std::string why;
    std::vector<std::string> ignored;
    uint32_t transport = 0;
    const uint8_t id = TransportId(mGrant);
    At(nowMs);
    Fold(nowMs);
    if (id != 0 && ReadPublishRtp(data, len, &rtp, &why, &ignored) && rtp.Extension(id, &transport)) {
        const int64_t n = Unwrap16(mTapHighest, static_cast<uint16_t>(transport));
        mTapHighest = std::max(mTapHighest, n);
        mTapped[n].sentMs = nowMs;
    }
}

void PublishSession::OnArrived(const uint8_t* data, size_t len, int64_t nowMs) {
    if (mFinished) return;
    if (LooksLikeRtcp(data, len)) {
        ++mRtcpIn;
        mFeedback.OnRtcp(data, len, nowMs);
        return;
    }
    PublishRtpPacket rtp;
    std::string why;
    std::vector<std::string> ignored;  // judged as sent
    if (!ReadPublishRtp(data, len, &rtp, &why, &ignored)) {
        ++mUnreadable;
        return;
    }
    ++mArrived;
    mArrivedBytes += len;
    Second& s = At(nowMs);
    s.bytes += len;
    ++s.packets;
    const uint8_t id = TransportId(mGrant);
    uint32_t transport = 0;
    const bool hasTransport = id != 0 && rtp.Extension(id, &transport);
    if (hasTransport) {
        const int64_t n = Unwrap16(mArriveHighest, static_cast<uint16_t>(transport));
        mArriveHighest = std::max(mArriveHighest, n);
        const auto t = mTapped.find(n);
        if (t != mTapped.end() && t->second.arrivedMs < 0) {
            t->second.arrivedMs = nowMs;
            const int64_t owd = nowMs - t->second.sentMs;
            mOwdMinMs = std::min(mOwdMinMs, owd);
            s.owdSumMs += owd;
            s.owdMaxMs = std::max(s.owdMaxMs, owd);
            ++s.owdCount;
        }
    }
    if (mArrivalLog != nullptr) {
        std::string ext;
        char hex[4];
        for (const PublishRtpExtension& e : rtp.extensions) {
            ext += (ext.empty() ? "" : ",") + std::to_string(e.id) + "=";
            for (uint8_t b : e.value) {
                std::snprintf(hex, sizeof(hex), "%02x", b);
                ext += hex;
            }
        }
        std::fprintf(mArrivalLog, "%" PRId64 " %zu %u %u %s %d %s\n", (nowMs - mStartMs) * 1000, len, rtp.ssrc, rtp.seq,
                     hasTransport ? std::to_string(transport).c_str() : "-", rtp.marker ? 1 : 0,
                     ext.empty() ? "-" : ext.c_str());
    }
    mFeedback.OnArrived(rtp, nowMs);
    const bool video = rtp.ssrc == mGrant.videoSsrc && mGrant.video != PublishVideoCodec::kNone;
    const bool audio = !video && rtp.ssrc == mGrant.audioSsrc && mGrant.audio != PublishAudioCodec::kNone;
    if (video || audio) MirrorPacket(video, data, len);
    std::vector<AssembledFrame> frames;
    if (video && mVideoEnabled) mVideo.Add(data, rtp, nowMs, &frames);
    if (audio && mAudioEnabled) mAudio.Add(data, rtp, nowMs, &frames);
    Write(video, frames);
}

void PublishSession::Write(bool video, const std::vector<AssembledFrame>& frames) {
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    for (const AssembledFrame& f : frames) {
        if (video) {
            if (mVideoFile == nullptr) continue;
            for (const Bytes& n : f.nals) {
                std::fwrite(kStartCode, 1, sizeof(kStartCode), mVideoFile);
                std::fwrite(n.data(), 1, n.size(), mVideoFile);
                mVideoBytesWritten += sizeof(kStartCode) + n.size();
            }
            if (mVideoTiming != nullptr) std::fprintf(mVideoTiming, "%u %d\n", f.timestamp, f.key ? 1 : 0);
        } else {
            if (mAudioFile == nullptr) continue;
            // Record: 32-bit RTP timestamp, 16-bit length, the frame (all big-endian).
            const uint8_t head[6] = {static_cast<uint8_t>(f.timestamp >> 24), static_cast<uint8_t>(f.timestamp >> 16),
                                     static_cast<uint8_t>(f.timestamp >> 8), static_cast<uint8_t>(f.timestamp),
                                     static_cast<uint8_t>(f.payload.size() >> 8), static_cast<uint8_t>(f.payload.size())};
            std::fwrite(head, 1, sizeof(head), mAudioFile);
            std::fwrite(f.payload.data(), 1, f.payload.size(), mAudioFile);
            ++mAudioFramesWritten;
        }
    }
}

void PublishSession::SetTrackEnabled(bool video, bool enabled) { (video ? mVideoEnabled : mAudioEnabled) = enabled; }

void PublishSession::Poll(int64_t nowMs) {
    if (mFinished) return;
    for (bool video : {true, false}) {
        std::vector<AssembledFrame> frames;
        PublishAssembler& a = video ? mVideo : mAudio;
        a.Poll(nowMs, false, &frames);
        Write(video, frames);
    }
    if (mVideo.TakeKeyRequest()) mFeedback.RequestKey(false, true, nowMs);
    std::vector<Bytes> out;
    std::vector<std::pair<uint32_t, uint16_t>> nacked;
    mFeedback.Poll(nowMs, &out, &nacked);
    for (const auto& n : nacked) mJudge.MarkNacked(n.first, n.second);
    for (const Bytes& d : out) mChannel->SendToClient(d.data(), d.size());
}

int64_t PublishSession::NextWakeMs() const {
    if (mFinished) return INT64_MAX;
    return std::min({mFeedback.NextWakeMs(), mAudio.NextWakeMs(), mVideo.NextWakeMs()});
}

std::string PublishSession::Control(const std::vector<std::string>& words, int64_t nowMs) {
    const std::string error = mFeedback.Control(words, nowMs);
    if (error.empty()) Poll(nowMs);
    return error;
}

void PublishSession::Finish(int64_t nowMs) {
    if (mFinished) return;
    for (bool video : {true, false}) {
        std::vector<AssembledFrame> frames;
        (video ? mVideo : mAudio).Poll(nowMs, true, &frames);
        Write(video, frames);
    }
    mFinished = true;
    if (!mSettings.series.empty()) {
        FILE* f = std::fopen(mSettings.series.c_str(), "a");
        if (f == nullptr) {
            EdgeLog("publish %s: cannot write %s: %s", mPeer.c_str(), mSettings.series.c_str(), std::strerror(errno));
        } else {
            for (const std::string& line : PerSecond()) std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
    for (FILE** f : {&mVideoFile, &mVideoTiming, &mAudioFile, &mArrivalLog})
        if (*f != nullptr) {
            std::fclose(*f);
            *f = nullptr;
        }
    EdgeLog("publish %s finished: video frames=%" PRIu64 " (%" PRIu64 " bytes written), audio frames=%" PRIu64
            ", judged deviations=%" PRIu64 ", mirrored=%" PRIu64,
            mPeer.c_str(), mVideo.Counts().frames, mVideoBytesWritten, mAudioFramesWritten, mJudge.Counts().deviations,
            mMirrored);
}

std::string PublishSession::StatsLine() const {
    char buf[512];
    std::snprintf(buf, sizeof(buf),
                  "publish: arrived=%" PRIu64 " video_frames=%" PRIu64 " audio_frames=%" PRIu64 " lost=%" PRIu64
                  " red_recovered=%" PRIu64 " deviations=%" PRIu64 " retransmissions=%" PRIu64 " padding_reused_seq=%" PRIu64
                  " feedback: %s",
                  mArrived, mVideo.Counts().frames, mAudio.Counts().frames,
                  mVideo.Counts().lostPackets + mAudio.Counts().lostPackets, mAudio.Counts().redRecovered,
                  mJudge.Counts().deviations, mJudge.Counts().retransmissions, mJudge.Counts().paddingReusedSeq,
                  mFeedback.StatsLine().c_str());
    return buf;
}

std::vector<std::string> PublishSession::PerSecond() const {
    // Per second: capacity, received rate, utilisation, queuing delay (one-way delay over its
    // minimum) and loss (sent in that second, never arrived).
    std::vector<uint64_t> lost(mSeconds.size(), 0), sentTracked(mSeconds.size(), 0);
    for (size_t i = 0; i < mSeconds.size(); ++i) {
        lost[i] = mSeconds[i].lost;
        sentTracked[i] = mSeconds[i].tracked;
    }
    for (const auto& kv : mTapped) {
        const size_t i = static_cast<size_t>(std::max<int64_t>(0, kv.second.sentMs - mStartMs) / 1000);
        if (i >= mSeconds.size()) continue;
        ++sentTracked[i];
        lost[i] += kv.second.arrivedMs < 0;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < mSeconds.size(); ++i) {
        const Second& s = mSeconds[i];
        const int64_t rate = static_cast<int64_t>(s.bytes * 8);
        const int64_t cap = std::max<int64_t>(s.capacityBps, 0);
        char util[32] = "null";
        if (cap > 0) std::snprintf(util, sizeof(util), "%.3f", static_cast<double>(rate) / static_cast<double>(cap));
        const long long qAvg =
            s.owdCount == 0 ? -1 : static_cast<long long>(s.owdSumMs / static_cast<int64_t>(s.owdCount) - mOwdMinMs);
        const long long qMax = s.owdCount == 0 ? -1 : static_cast<long long>(s.owdMaxMs - mOwdMinMs);
        char loss[32] = "null";
        if (sentTracked[i] > 0)
            std::snprintf(loss, sizeof(loss), "%.4f", static_cast<double>(lost[i]) / static_cast<double>(sentTracked[i]));
        char buf[512];
        std::snprintf(buf, sizeof(buf),
                      "{\"t\":%zu,\"capacity_bps\":%" PRId64 ",\"received_bps\":%" PRId64
                      ",\"utilisation\":%s,\"queuing_ms\":%lld,\"queuing_max_ms\":%lld,\"loss\":%s,\"packets\":%" PRIu64 "}",
                      i, cap, rate, util, qAvg, qMax, loss, s.packets);
        out.push_back(buf);
    }
    return out;
}

std::string PublishSession::StatsJson() const {
    const PublishJudgeCounts& j = mJudge.Counts();
    auto track = [](const AssemblerCounts& c) {
        char b[512];
        std::snprintf(b, sizeof(b),
                      "{\"frames\":%" PRIu64 ",\"key_frames\":%" PRIu64 ",\"lost_packets\":%" PRIu64
                      ",\"broken_frames\":%" PRIu64 ",\"skipped_frames\":%" PRIu64 ",\"late\":%" PRIu64
                      ",\"duplicates\":%" PRIu64 ",\"red_packets\":%" PRIu64 ",\"red_recovered\":%" PRIu64 "}",
                      c.frames, c.keyFrames, c.lostPackets, c.brokenFrames, c.skippedFrames, c.late, c.duplicates,
                      c.redPackets, c.redRecovered);
        return std::string(b);
    };
    char buf[1024];
    std::snprintf(buf, sizeof(buf),
                  "{\"arrived\":%" PRIu64 ",\"arrived_bytes\":%" PRIu64 ",\"unreadable\":%" PRIu64 ",\"rtcp_in\":%" PRIu64
                  ",\"mirrored\":%" PRIu64 ",\"sent_judged\":%" PRIu64 ",\"deviations\":%" PRIu64
                  ",\"retransmissions\":%" PRIu64 ",\"padding\":%" PRIu64 ",\"padding_reused_seq\":%" PRIu64
                  ",\"transport_gaps\":%" PRIu64 ",",
                  mArrived, mArrivedBytes, mUnreadable, mRtcpIn, mMirrored, j.packets, j.deviations, j.retransmissions,
                  j.paddingPackets, j.paddingReusedSeq, j.transportGaps);
    std::string out = buf;
    out += "\"video\":" + track(mVideo.Counts()) + ",\"audio\":" + track(mAudio.Counts()) +
           ",\"feedback\":" + mFeedback.StatsJson() + ",\"rtt_ms\":" + std::to_string(mFeedback.RttMs());
    out += ",\"per_second\":[";
    const std::vector<std::string> seconds = PerSecond();
    for (size_t i = 0; i < seconds.size(); ++i) out += (i == 0 ? "" : ",") + seconds[i];
    return out + "]}";
}

}  // namespace edge
}  // namespace zrtc

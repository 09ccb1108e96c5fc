#include "MediaSession.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "EdgeLog.h"
#include "RtcpWriter.h"
#include "osal/DecimalText.h"

namespace zrtc {
namespace edge {

namespace {

// CNAME of every edge stream (RFC 3550, 6.5.1: unique per participant; one edge is one participant).
const char kCname[] = "zrtc-edge";
// Sender reports go out once a second per SSRC.
constexpr int64_t kReportIntervalMs = 1000;
// Padding-only packets carry this many bytes: the padding count byte allows at most 255.
constexpr uint8_t kPaddingBytes = 200;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The value of one-byte extension `id` in an RTP packet the edge built; false when absent.
bool FindExtension(const uint8_t* d, size_t len, uint8_t id, uint32_t* value) {
    if (len < 16 || (d[0] & 0x10) == 0 || id == 0) return false;
    const size_t start = 12 + 4 * size_t(d[0] & 0x0F);
    if (start + 4 > len || d[start] != 0xBE || d[start + 1] != 0xDE) return false;
    const size_t end = start + 4 + 4 * ((size_t(d[start + 2]) << 8) | d[start + 3]);
    if (end > len) return false;
    for (size_t pos = start + 4; pos < end;) {
        if (d[pos] == 0) {
            ++pos;
            continue;
        }
        const uint8_t eid = d[pos] >> 4;
        const size_t n = (d[pos] & 0xF) + 1u;
        if (pos + 1 + n > end) return false;
        if (eid == id) {
            uint32_t v = 0;
            for (size_t i = 0; i < n && i < 4; ++i) v = (v << 8) | d[pos + 1 + i];
            *value = v;
            return true;
        }
        pos += 1 + n;
    }
    return false;
}

}  // namespace

GrantedExtensions GrantedExtensions::FromPairs(const uint8_t* pairs, size_t len) {
    GrantedExtensions g;
    for (size_t i = 0; i + 1 < len; i += 2) {
        const uint8_t id = pairs[i + 1];
        if (id < 1 || id > 14) continue;  // not a one-byte-header id
        switch (pairs[i]) {
            case 1: g.transportSeq = id; break;
            case 2: g.cts = id; break;
            case 10: g.globalDelay = id; break;
            case 11: g.videoBase = id; break;
            case 18: g.audioBase = id; break;
            default: break;
        }
    }
    return g;
}

MediaSession::MediaSession(std::string peer, uint32_t index, MediaTrackSetup audio, MediaTrackSetup video,
                           GrantedExtensions ext, ClientChannel* channel, MediaSettings settings, int64_t epochMs,
                           int64_t nowMs)
    : mPeer(std::move(peer)),
      mExt(ext),
      mChannel(channel),
      mSettings(settings),
      mEpochMs(epochMs),
      mRandom(settings.seed * 1000003u + index),
      mAggregate(settings.aggregateParameterSets) {
    mEdgeSsrc = static_cast<uint32_t>(mRandom());
    for (Track* t : {&mAudio, &mVideo}) {
        const MediaTrackSetup& s = t == &mAudio ? audio : video;
        t->clip = s.clip;
        t->video = t == &mVideo;
        t->ssrc = s.ssrc;
        t->payloadType = s.payloadType;
        t->seq = static_cast<uint16_t>(mRandom());
        t->nextUseq = t->seq;
        t->ts0 = static_cast<uint32_t>(mRandom());
    }
    // The live position: the last frame due by now. Video starts at the key frame before it (what a
    // GOP cache holds) or at it; audio at the first frame not older than the video's start.
    int64_t videoStartMs = nowMs - mEpochMs;
    if (mVideo.clip != nullptr) {
        const int64_t n = static_cast<int64_t>(mVideo.clip->Frames().size());
        int64_t g = FloorDiv(nowMs - mEpochMs, mVideo.clip->LoopMs()) * n;
        while (DueMs(mVideo, g + 1) <= nowMs) ++g;
        if (mSettings.startAtKey)
            while (g > 0 && !mVideo.clip->Frames()[static_cast<size_t>(g % n)].key) --g;
        mVideo.next = g;
        videoStartMs = SourceDtsMs(mVideo, g);
    }
    if (mAudio.clip != nullptr) {
        const int64_t n = static_cast<int64_t>(mAudio.clip->Frames().size());
        int64_t g = FloorDiv(videoStartMs, mAudio.clip->LoopMs()) * n;
        while (SourceDtsMs(mAudio, g) < videoStartMs) ++g;
        mAudio.next = g;
    }
    mNextReportMs = nowMs;
    EdgeLog("media for %s: %s%s%s from %s", mPeer.c_str(), mVideo.clip ? mVideo.clip->Name().c_str() : "",
            mVideo.clip && mAudio.clip ? " + " : "", mAudio.clip ? mAudio.clip->Name().c_str() : "",
            mSettings.startAtKey ? "the latest key frame" : "the live frame");
}

int64_t MediaSession::SourceDtsMs(const Track& t, int64_t g) const {
    const int64_t n = static_cast<int64_t>(t.clip->Frames().size());
    const int64_t pass = FloorDiv(g, n);
    const ClipFrame& f = t.clip->Frames()[static_cast<size_t>(g - pass * n)];
    if (t.video) return pass * t.clip->LoopMs() + f.dtsMs;
    return (pass * t.clip->LoopTicks() + f.tick) * 1000 / t.clip->ClockRate();
}

int64_t MediaSession::DueMs(const Track& t, int64_t g) const { return mEpochMs + SourceDtsMs(t, g) + t.shiftMs; }

uint32_t MediaSession::RtpTimestamp(const Track& t, int64_t g) const {
    const int64_t n = static_cast<int64_t>(t.clip->Frames().size());
    const int64_t pass = FloorDiv(g, n);
    const ClipFrame& f = t.clip->Frames()[static_cast<size_t>(g - pass * n)];
    const int64_t shift = t.shiftMs + mJumpMs;
    if (t.video) return t.ts0 + static_cast<uint32_t>((pass * t.clip->LoopMs() + f.ptsMs + shift) * 90);
    const int64_t rate = t.clip->ClockRate();
    return t.ts0 + static_cast<uint32_t>(pass * t.clip->LoopTicks() + f.tick + shift * rate / 1000);
}

bool MediaSession::IsKey(const Track& t, int64_t g) const {
    const int64_t n = static_cast<int64_t>(t.clip->Frames().size());
    return t.clip->Frames()[static_cast<size_t>(g - FloorDiv(g, n) * n)].key;
}

void MediaSession::SetTrackEnabled(bool video, bool enabled) {
    Track& t = video ? mVideo : mAudio;
    if (t.clip == nullptr || t.enabled == enabled) return;
    t.enabled = enabled;
    t.waitKey = enabled && video;
    EdgeLog("media for %s: %s track %s", mPeer.c_str(), video ? "video" : "audio", enabled ? "added" : "deleted");
}

void MediaSession::Transmit(const Bytes& datagram) { mChannel->SendToClient(datagram.data(), datagram.size()); }

void MediaSession::Poll(int64_t nowMs) {
    for (Track* t : {&mVideo, &mAudio}) {
        if (t->clip == nullptr) continue;
        while (DueMs(*t, t->next) <= nowMs) {
            if (t->waitKey && IsKey(*t, t->next)) t->waitKey = false;
            if (!mStalled && t->enabled && !t->waitKey) SendFrame(*t, t->next, nowMs);
            ++t->next;
        }
    }
    if (nowMs >= mNextReportMs) {
        if (!mStalled) SendReports(nowMs);
        mNextReportMs = nowMs + kReportIntervalMs;
    }
    while (!mHistory.empty() && nowMs - mHistory.front().sentMs > mSettings.historyMs) mHistory.pop_front();
    while (!mTwcc.empty() && nowMs - mTwcc.begin()->second.sentMs > kTwccKeepMs) {
        const TwccRecord& r = mTwcc.begin()->second;
        mTwccOldDelivered += r.delivered;
        mTwccOldUnreported += r.delivered && r.reported == 0;
        mTwcc.erase(mTwcc.begin());
    }
}

int64_t MediaSession::NextWakeMs() const {
    int64_t next = mNextReportMs;
    for (const Track* t : {&mVideo, &mAudio})
        if (t->clip != nullptr) next = std::min(next, DueMs(*t, t->next));
    return next;
}

void MediaSession::SendFrame(Track& t, int64_t g, int64_t nowMs) {
    const int64_t n = static_cast<int64_t>(t.clip->Frames().size());
    const int64_t pass = FloorDiv(g, n);
    const ClipFrame& f = t.clip->Frames()[static_cast<size_t>(g - pass * n)];
    const uint32_t ts = RtpTimestamp(t, g);
    const int64_t dueMs = DueMs(t, g);
    const int64_t base = t.video ? pass * t.clip->LoopMs() + f.dtsMs + t.shiftMs + mJumpMs
                                 : SourceDtsMs(t, g) + t.shiftMs + mJumpMs;
    ++t.frames;
    if (t.video) {
        if (f.key) ++t.keyFrames;
        t.maxPtsMs = std::max(t.maxPtsMs, base + (f.ptsMs - f.dtsMs));
        const bool hevc = t.clip->Codec() == ClipCodec::kHevc;
        const std::vector<Bytes> payloads =
            hevc ? PacketizeHevc(f.nals, mSettings.maxPayload, mAggregate.value_or(false))
                 : PacketizeH264(f.nals, mSettings.maxPayload, mAggregate.value_or(true));
        for (size_t i = 0; i < payloads.size(); ++i) {
            const int type = hevc ? (payloads[i][0] >> 1) & 0x3F : payloads[i][0] & 0x1F;
            if (type == (hevc ? 48 : 24)) ++t.aggregates;
            SendPacket(t, payloads[i], i + 1 == payloads.size(), ts, base + (f.ptsMs - f.dtsMs), base, dueMs, nowMs,
                       t.payloadType);
        }
        t.lastTimestamp = ts;
        return;
    }
    if (mRed && !t.lastPayload.empty() && t.lastPayload.size() < 1024) {
        // The system's redundancy layout: a 5-byte header per redundant block {F + payload type,
        // 14-bit timestamp offset, 10-bit length, sequence offset}, then 1 byte for the primary.
        const uint32_t offset = ts - t.lastTimestamp;
        const size_t len = t.lastPayload.size();
        Bytes red;
        red.reserve(6 + len + f.payload.size());
        red.push_back(static_cast<uint8_t>(0x80 | t.payloadType));
        red.push_back(static_cast<uint8_t>(offset >> 6));
        red.push_back(static_cast<uint8_t>(((offset & 0x3F) << 2) | (len >> 8)));
        red.push_back(static_cast<uint8_t>(len));
        red.push_back(1);  // one sequence number back
        red.push_back(t.payloadType);
        red.insert(red.end(), t.lastPayload.begin(), t.lastPayload.end());
        red.insert(red.end(), f.payload.begin(), f.payload.end());
        SendPacket(t, red, false, ts, base, base, dueMs, nowMs, kRedPayloadType);
    } else {
        SendPacket(t, f.payload, false, ts, base, base, dueMs, nowMs, t.payloadType);
    }
    t.lastTimestamp = ts;
    t.lastPayload = f.payload;
}

void MediaSession::SendPacket(Track& t, const Bytes& payload, bool marker, uint32_t timestamp, int64_t ptsMs,
                              int64_t dtsMs, int64_t dueMs, int64_t nowMs, uint8_t payloadType, uint8_t padding) {
    RtpHeaderFields h;
    h.marker = marker;
    h.payloadType = payloadType;
    h.seq = t.seq++;
    ++t.nextUseq;
    h.timestamp = timestamp;
    h.ssrc = t.ssrc;
    h.padding = padding;
    t.lastSeq = h.seq;
    if (t.dropNext > 0) {
        --t.dropNext;
        ++t.dropped;
        return;
    }
    std::vector<RtpExtension> ext;
    if (mExt.transportSeq) ext.push_back({mExt.transportSeq, BigEndian(mTwccNext, 2)});
    if (mExt.cts) ext.push_back({mExt.cts, BigEndian(static_cast<uint64_t>(std::max<int64_t>(0, ptsMs - dtsMs)), 3)});
    if (mExt.globalDelay)
        ext.push_back({mExt.globalDelay, BigEndian(static_cast<uint64_t>(std::clamp<int64_t>(nowMs - dueMs, 0, 0xFFFF)), 2)});
    const uint8_t baseId = t.video ? mExt.videoBase : mExt.audioBase;
    if (baseId) ext.push_back({baseId, BigEndian(static_cast<uint64_t>(dtsMs), 4)});
    Sent s;
    s.sentMs = nowMs;
    s.ssrc = t.ssrc;
    s.seq = h.seq;
    s.packet = BuildRtp(h, ext, payload.data(), payload.size(), mExt.transportSeq, &s.twccOffset);
    if (mExt.transportSeq) mTwcc[mTwccNext++] = TwccRecord{nowMs, false, 0, 0};
    ++t.packets;
    t.bytes += s.packet.size();
    Transmit(s.packet);
    mHistory.push_back(std::move(s));
}

void MediaSession::SendReports(int64_t nowMs) {
    for (Track* t : {&mVideo, &mAudio}) {
        if (t->clip == nullptr || t->packets == 0) continue;
        SenderInfo info;
        info.ssrc = t->ssrc;
        info.ntp = NtpFromUnixMs(nowMs);
        // The RTP time of this wall-clock instant on the track's timeline.
        const int64_t rate = t->video ? 90000 : t->clip->ClockRate();
        info.rtpTimestamp = t->ts0 + static_cast<uint32_t>((nowMs - mEpochMs + mJumpMs) * rate / 1000);
        info.packets = static_cast<uint32_t>(t->packets);
        info.octets = static_cast<uint32_t>(t->bytes);
        Bytes out;
        AppendSrWithCname(info, kCname, &out);
        Transmit(out);
        ++t->srs;
    }
}

MediaSession::Track* MediaSession::BySsrc(uint32_t ssrc) {
    if (mVideo.clip != nullptr && ssrc == mVideo.ssrc) return &mVideo;
    if (mAudio.clip != nullptr && ssrc == mAudio.ssrc) return &mAudio;
    return nullptr;
}

void MediaSession::Fault(const std::string& text) {
    ++mRtcpFaults;
    EdgeLog("bad RTCP from %s: %s", mPeer.c_str(), text.c_str());
}

void MediaSession::OnDelivered(const uint8_t* data, size_t len) {
    if (len < 12 || LooksLikeRtcp(data, len)) return;
    Track* t = BySsrc(Get32(data + 8));
    if (t == nullptr) return;
    ++t->delivered;
    if (t->nextUseq > 0) {
        // The latest number sent with these low 16 bits.
        const uint16_t seq = static_cast<uint16_t>((data[2] << 8) | data[3]);
        uint64_t useq = ((t->nextUseq - 1) & ~uint64_t{0xFFFF}) | seq;
        if (useq >= t->nextUseq && useq >= 0x10000) useq -= 0x10000;
        t->rrCheck.OnDelivered(useq);
    }
    uint32_t v = 0;
    if (!FindExtension(data, len, mExt.transportSeq, &v)) return;
    // The newest number with these low 16 bits.
    if (mTwccNext == 0) return;
    uint64_t full = ((mTwccNext - 1) & ~uint64_t{0xFFFF}) | v;
    if (full >= mTwccNext) full -= 0x10000;
    const auto it = mTwcc.find(full);
    if (it != mTwcc.end()) it->second.delivered = true;
}

void MediaSession::OnClientPacket(const uint8_t* data, size_t len, int64_t nowMs) {
    RtcpFromClient in;
    std::vector<std::string> faults;
    if (!ReadClientRtcp(data, len, &in, &faults)) {
        ++mOtherPackets;
        for (const std::string& f : faults) Fault(f);
        if (faults.empty()) Fault("a datagram of " + std::to_string(len) + " bytes that is not RTCP");
        return;
    }
    ++mRtcpPackets;
    for (const std::string& f : faults) Fault(f);
    for (const RtcpReceiverReport& rr : in.reports) {
        ++mReceiverReports;
        for (const RtcpReportBlock& b : rr.blocks) {
            Track* t = BySsrc(b.ssrc);
            if (t == nullptr) {
                Fault("receiver report block for unknown SSRC " + std::to_string(b.ssrc));
                continue;
            }
            ++t->reports;
            t->rrFractionLost = b.fractionLost;
            t->rrCumulativeLost = b.cumulativeLost;
            t->rrHighestSeq = b.highestSeq;
            t->rrJitter = b.jitter;
            CheckReport(*t, b, nowMs);
        }
    }
    for (const RtcpRrtr& r : in.rrtrs) {
        ++mRrtrs;
        // DLRR (RFC 3611, 4.5): the RRTR's middle 32 bits and the delay since, in 1/65536 s; the
        // delay is 0 here because the answer leaves at once.
        Bytes out;
        AppendDlrr(mVideo.clip ? mVideo.ssrc : mAudio.ssrc, r.sender, CompactNtp(r.ntp), 0, &out);
        Transmit(out);
        ++mDlrrs;
    }
    for (const RtcpNack& n : in.nacks) {
        ++mNacks;
        if (BySsrc(n.media) == nullptr) {
            Fault("generic NACK for unknown SSRC " + std::to_string(n.media));
            continue;
        }
        for (uint16_t seq : n.seqs) {
            ++mNackedSeqs;
            int& times = mNackCounts[(n.media << 16) | seq];
            ++times;
            mNackMaxRepeats = std::max<uint64_t>(mNackMaxRepeats, static_cast<uint64_t>(times));
            Retransmit(n.media, seq, nowMs);
        }
    }
    for (const RtcpPli& p : in.plis) {
        ++mPlis;
        if (mVideo.clip == nullptr || p.media != mVideo.ssrc) {
            Fault("PLI for SSRC " + std::to_string(p.media) + ", not the video SSRC");
            continue;
        }
        SkipToKey(nowMs, true, "PLI");
    }
    for (const RtcpFir& f : in.firs) {
        ++mFirs;
        if (mVideo.clip == nullptr || f.target != mVideo.ssrc) {
            Fault("FIR for SSRC " + std::to_string(f.target) + ", not the video SSRC");
            continue;
        }
        // RFC 5104, 4.3.1.2: a repeated sequence number is the same request again.
        if (f.seq == mLastFirSeq) {
            ++mFirRepeats;
            continue;
        }
        mLastFirSeq = f.seq;
        SkipToKey(nowMs, true, "FIR");
    }
    for (const RtcpTransportFeedback& fb : in.feedbacks) {
        ++mFeedbacks;
        for (const RtcpTransportFeedback::Status& s : fb.statuses) {
            if (mTwccNext == 0) break;
            uint64_t full = ((mTwccNext - 1) & ~uint64_t{0xFFFF}) | s.seq;
            if (full >= mTwccNext) full -= 0x10000;
            const auto it = mTwcc.find(full);
            if (it == mTwcc.end()) {
                if (s.received) ++mTwccClaimedUnknown;
                continue;
            }
            if (!s.received) {
                ++it->second.reportedLost;
                continue;
            }
            ++mTwccClaimed;
            if (++it->second.reported == 2) ++mTwccClaimedTwice;
            if (!it->second.delivered) ++mTwccClaimedUndelivered;
        }
    }
    mOtherPackets += static_cast<uint64_t>(in.otherPackets);
}

void MediaSession::CheckReport(Track& t, const RtcpReportBlock& b, int64_t nowMs) {
    if (b.lsr != 0) {
        // RFC 3550, 6.4.1: arrival minus LSR minus DLSR, all in 1/65536 s.
        const int64_t q16 = static_cast<int32_t>(CompactNtp(NtpFromUnixMs(nowMs)) - b.lsr - b.dlsr);
        t.rrRttMs = q16 >= 0 ? (q16 * 1000) >> 16 : -1;
    }
    const ReceiverReportCheck::Verdict v = t.rrCheck.Check(b.highestSeq, b.fractionLost, b.cumulativeLost);
    ++t.rrChecked;
    t.rrHighestWrong += v.highestOk ? 0 : 1;
    if (v.first) t.rrFirstLossOk = v.lossOk;
    else t.rrLossWrong += v.lossOk ? 0 : 1;
    EdgeLog("receiver report from %s for %s SSRC %u: %s, rtt %" PRId64 " ms: %s", mPeer.c_str(),
            t.video ? "video" : "audio", t.ssrc, v.Text(b.fractionLost, b.cumulativeLost).c_str(), t.rrRttMs,
            v.highestOk && v.lossOk ? "as the link delivered" : "differs from what the link delivered");
}

void MediaSession::Retransmit(uint32_t ssrc, uint16_t seq, int64_t nowMs) {
    for (auto it = mHistory.rbegin(); it != mHistory.rend(); ++it) {
        if (it->ssrc != ssrc || it->seq != seq) continue;
        if (nowMs - it->sentMs > mSettings.historyMs) break;  // older than the history keeps
        // The same packet with a fresh transport-wide number.
        Bytes copy = it->packet;
        if (it->twccOffset != 0) {
            copy[it->twccOffset] = static_cast<uint8_t>(mTwccNext >> 8);
            copy[it->twccOffset + 1] = static_cast<uint8_t>(mTwccNext);
            mTwcc[mTwccNext++] = TwccRecord{nowMs, false, 0, 0};
        }
        const int64_t late = nowMs - it->sentMs;
        mNackLateSumMs += late;
        mNackLateMaxMs = std::max(mNackLateMaxMs, late);
        ++mRetransmitted;
        Transmit(copy);
        return;
    }
    ++mNackUnknown;
}

void MediaSession::SkipToKey(int64_t nowMs, bool limited, const char* why) {
    if (mVideo.clip == nullptr) return;
    if (limited && nowMs - mLastKeyMs < mSettings.keyGapMs) {
        ++mKeyLimited;
        return;
    }
    mLastKeyMs = nowMs;
    ++mKeyForced;
    // The next key frame of the source goes out in the slot of the next frame: the timeline moves
    // back by the frames skipped, so timestamps keep running without a gap.
    const int64_t n = static_cast<int64_t>(mVideo.clip->Frames().size());
    int64_t k = mVideo.next;
    while (!mVideo.clip->Frames()[static_cast<size_t>(k - FloorDiv(k, n) * n)].key) ++k;
    const int64_t skipped = SourceDtsMs(mVideo, k) - SourceDtsMs(mVideo, mVideo.next);
    mVideo.shiftMs -= skipped;
    // With B-frames a frame already sent may be shown after the slot the key frame takes: its
    // presentation time would come again. The key frame then goes a little later, after the latest
    // presentation time sent, as an encoder restarting there would place it.
    const int64_t keyPts = SourceDtsMs(mVideo, k) + mVideo.shiftMs + mJumpMs +
                           (mVideo.clip->Frames()[static_cast<size_t>(k - FloorDiv(k, n) * n)].ptsMs -
                            mVideo.clip->Frames()[static_cast<size_t>(k - FloorDiv(k, n) * n)].dtsMs);
    if (mVideo.maxPtsMs != INT64_MIN && keyPts <= mVideo.maxPtsMs) {
        mVideo.shiftMs += mVideo.maxPtsMs - keyPts + mVideo.clip->LoopMs() / n;
    }
    EdgeLog("media for %s: key frame for %s, %" PRId64 " frames (%" PRId64 " ms) skipped", mPeer.c_str(), why,
            k - mVideo.next, skipped);
    mVideo.next = k;
}

std::string MediaSession::Control(const std::vector<std::string>& w, const std::vector<const MediaClip*>& clips,
                                  int64_t nowMs) {
    if (w.empty()) return "media needs a command";
    uint64_t n = 0;
    if (w[0] == "stall") mStalled = true;
    else if (w[0] == "resume") mStalled = false;
    else if (w[0] == "key") SkipToKey(nowMs, false, "a command");
    else if (w[0] == "red" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) mRed = w[1] == "on";
    else if (w[0] == "aggregate" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) mAggregate = w[1] == "on";
    else if (w[0] == "jump" && w.size() == 2) {
        int64_t ms = 0;
        const bool negative = !w[1].empty() && w[1][0] == '-';
        if (!zeqnet::ParseUnsigned(w[1].c_str() + (negative ? 1 : 0), &n) || n > 86400000u)
            return "bad jump '" + w[1] + "' (milliseconds)";
        ms = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
        mJumpMs += ms;
    } else if (w[0] == "padding" && w.size() == 2) {
        if (!zeqnet::ParseUnsigned(w[1].c_str(), &n) || n == 0 || n > 1000) return "bad padding count '" + w[1] + "'";
        Track& t = mVideo.clip != nullptr ? mVideo : mAudio;
        if (t.clip == nullptr) return "no track";
        for (uint64_t i = 0; i < n; ++i) {
            SendPacket(t, Bytes(), false, t.lastTimestamp, 0, 0, nowMs, nowMs, t.payloadType, kPaddingBytes);
            ++t.padding;
        }
    } else if (w[0] == "drop" && w.size() == 3 && (w[1] == "audio" || w[1] == "video")) {
        if (!zeqnet::ParseUnsigned(w[2].c_str(), &n) || n > 100000) return "bad count '" + w[2] + "'";
        (w[1] == "audio" ? mAudio : mVideo).dropNext += static_cast<int>(n);
    } else if (w[0] == "switch" && w.size() == 2) {
        const MediaClip* to = nullptr;
        for (const MediaClip* c : clips)
            if (c->Name() == w[1]) to = c;
        if (to == nullptr) return "no clip '" + w[1] + "'";
        Track& t = to->IsVideo() ? mVideo : mAudio;
        if (t.clip == nullptr) return std::string("no ") + (t.video ? "video" : "audio") + " track";
        if (to->Codec() != t.clip->Codec()) return "clip '" + w[1] + "' has another codec";
        // The new clip's first frame (a key frame for video) takes the slot of the next frame.
        const int64_t slot = DueMs(t, t.next);
        t.clip = to;
        t.next = 0;
        t.shiftMs = slot - mEpochMs - SourceDtsMs(t, 0);
        EdgeLog("media for %s: %s switched to %s", mPeer.c_str(), t.video ? "video" : "audio", to->Name().c_str());
    } else {
        return "unknown media command (stall, resume, key, jump MS, switch CLIP, padding N, drop audio|video N, "
               "red on|off, aggregate on|off)";
    }
    Poll(nowMs);
    return "";
}

std::string MediaSession::StatsLine() const {
    char buf[768];
    std::snprintf(buf, sizeof(buf),
                  "video frames=%" PRIu64 " keys=%" PRIu64 " packets=%" PRIu64 " delivered=%" PRIu64
                  " dropped_by_command=%" PRIu64 " padding=%" PRIu64 "; audio frames=%" PRIu64 " packets=%" PRIu64
                  " delivered=%" PRIu64 "; rtcp=%" PRIu64 " faults=%" PRIu64 " rr=%" PRIu64 " rrtr=%" PRIu64
                  " nack=%" PRIu64 " nacked=%" PRIu64 " retransmitted=%" PRIu64 " nack_unknown=%" PRIu64
                  " pli=%" PRIu64 " fir=%" PRIu64 " keys_forced=%" PRIu64 " keys_limited=%" PRIu64
                  " twcc_feedback=%" PRIu64 " twcc_claimed=%" PRIu64 " twcc_twice=%" PRIu64
                  " twcc_undelivered=%" PRIu64,
                  mVideo.frames, mVideo.keyFrames, mVideo.packets, mVideo.delivered, mVideo.dropped, mVideo.padding,
                  mAudio.frames, mAudio.packets, mAudio.delivered, mRtcpPackets, mRtcpFaults, mReceiverReports,
                  mRrtrs, mNacks, mNackedSeqs, mRetransmitted, mNackUnknown, mPlis, mFirs, mKeyForced, mKeyLimited,
                  mFeedbacks, mTwccClaimed, mTwccClaimedTwice, mTwccClaimedUndelivered);
    return buf;
}

std::string MediaSession::StatsJson() const {
    uint64_t delivered = mTwccOldDelivered, deliveredUnreported = mTwccOldUnreported;
    for (const auto& kv : mTwcc) {
        if (!kv.second.delivered) continue;
        ++delivered;
        if (kv.second.reported == 0) ++deliveredUnreported;
    }
    auto track = [](const Track& t) {
        char buf[800];
        std::snprintf(buf, sizeof(buf),
                      "{\"ssrc\":%u,\"frames\":%" PRIu64 ",\"key_frames\":%" PRIu64 ",\"packets\":%" PRIu64
                      ",\"bytes\":%" PRIu64 ",\"delivered\":%" PRIu64 ",\"dropped_by_command\":%" PRIu64
                      ",\"padding\":%" PRIu64 ",\"aggregates\":%" PRIu64 ",\"sender_reports\":%" PRIu64 ",\"last_seq\":%u"
                      ",\"receiver_reports\":%" PRIu64 ",\"rr_fraction_lost\":%u,\"rr_cumulative_lost\":%d"
                      ",\"rr_highest_seq\":%u,\"rr_jitter\":%u,\"rr_checked\":%" PRIu64
                      ",\"rr_highest_wrong\":%" PRIu64 ",\"rr_first_loss_ok\":%d,\"rr_later_loss_wrong\":%" PRIu64
                      ",\"rr_rtt_ms\":%" PRId64 "}",
                      t.ssrc, t.frames, t.keyFrames, t.packets, t.bytes, t.delivered, t.dropped, t.padding, t.aggregates, t.srs,
                      t.lastSeq, t.reports, t.rrFractionLost, t.rrCumulativeLost, t.rrHighestSeq, t.rrJitter,
                      t.rrChecked, t.rrHighestWrong, t.rrFirstLossOk ? 1 : 0, t.rrLossWrong, t.rrRttMs);
        return std::string(buf);
    };
    char buf[1200];
    std::snprintf(buf, sizeof(buf),
                  "{\"rtcp\":%" PRIu64 ",\"rtcp_faults\":%" PRIu64 ",\"not_rtcp\":%" PRIu64
                  ",\"receiver_reports\":%" PRIu64 ",\"rrtr\":%" PRIu64 ",\"dlrr\":%" PRIu64 ",\"nacks\":%" PRIu64 ",\"nacked\":%" PRIu64
                  ",\"nack_max_repeats\":%" PRIu64 ",\"retransmitted\":%" PRIu64 ",\"nack_unknown\":%" PRIu64
                  ",\"nack_late_avg_ms\":%" PRId64 ",\"nack_late_max_ms\":%" PRId64 ",\"pli\":%" PRIu64
                  ",\"fir\":%" PRIu64 ",\"fir_repeats\":%" PRIu64 ",\"keys_forced\":%" PRIu64
                  ",\"keys_limited\":%" PRIu64 ",\"twcc_sent\":%" PRIu64 ",\"twcc_delivered\":%" PRIu64
                  ",\"twcc_feedback\":%" PRIu64 ",\"twcc_claimed\":%" PRIu64 ",\"twcc_claimed_twice\":%" PRIu64
                  ",\"twcc_claimed_undelivered\":%" PRIu64 ",\"twcc_claimed_unknown\":%" PRIu64
                  ",\"twcc_delivered_unreported\":%" PRIu64,
                  mRtcpPackets, mRtcpFaults, mOtherPackets, mReceiverReports, mRrtrs,
                  mDlrrs, mNacks, mNackedSeqs, mNackMaxRepeats, mRetransmitted, mNackUnknown,
                  mRetransmitted ? mNackLateSumMs / static_cast<int64_t>(mRetransmitted) : 0, mNackLateMaxMs, mPlis,
                  mFirs, mFirRepeats, mKeyForced, mKeyLimited, mTwccNext, delivered, mFeedbacks, mTwccClaimed,
                  mTwccClaimedTwice, mTwccClaimedUndelivered, mTwccClaimedUnknown, deliveredUnreported);
    return std::string(buf) + ",\"video\":" + track(mVideo) + ",\"audio\":" + track(mAudio) + "}";
}

}  // namespace edge
}  // namespace zrtc

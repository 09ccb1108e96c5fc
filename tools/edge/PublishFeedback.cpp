#include "PublishFeedback.h"

#include <algorithm>
#include <cinttypes>
#include <limits>

#include "EdgeLog.h"
#include "PublishJudge.h"
#include "PublishRtcpWriter.h"
#include "RtcpReader.h"
#include "RtcpWriter.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {

namespace {

constexpr uint8_t kTransportSeqType = 1;
const char* const kKindNames[] = {"twcc", "nack", "pli", "fir", "xr"};
// Arrival times start one reference unit after the epoch: a reference time of 0 is one a
// publisher may not place.
constexpr int64_t kEpochLeadUs = 64000;

bool ParseCount(const std::string& s, int64_t* out) {
    if (s.empty() || s.size() > 9) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

}  // namespace

PublishFeedback::PublishFeedback(const PublishGrant& grant, uint32_t edgeSsrc, int64_t nowMs)
    : mGrant(grant),
      mEdgeSsrc(edgeSsrc),
      mMediaSsrc(grant.video != PublishVideoCodec::kNone ? grant.videoSsrc : grant.audioSsrc),
      mEpochMs(nowMs),
      mNextTwccMs(nowMs + kTwccIntervalMs),
      mNextRrtrMs(nowMs) {
    for (size_t i = 0; i + 1 < grant.extensions.size(); i += 2)
        if (grant.extensions[i] == kTransportSeqType) mTransportId = grant.extensions[i + 1];
    mNackAudio.ssrc = grant.audioSsrc;
    mNackVideo.ssrc = grant.videoSsrc;
}

void PublishFeedback::OnArrived(const PublishRtpPacket& rtp, int64_t nowMs) {
    uint32_t transport = 0;
    if (mTransportId != 0 && rtp.Extension(mTransportId, &transport)) {
        const int64_t n = Unwrap16(mTransportHighest, static_cast<uint16_t>(transport));
        if (n > mTransportHighest) mTransportHighest = n;
        if (mNextBase < 0) mNextBase = n;
        mArrivals.emplace(n, (nowMs - mEpochMs) * 1000 + kEpochLeadUs);
    }
    if (rtp.ssrc == mGrant.videoSsrc && mGrant.video != PublishVideoCodec::kNone) NoteSeq(mNackVideo, rtp.seq, nowMs);
    else if (rtp.ssrc == mGrant.audioSsrc && mGrant.audio != PublishAudioCodec::kNone) NoteSeq(mNackAudio, rtp.seq, nowMs);
}

void PublishFeedback::NoteSeq(NackTrack& t, uint16_t seq, int64_t nowMs) {
    const int64_t u = Unwrap16(t.highest, seq);
    if (t.highest < 0) {
        t.highest = u;
        return;
    }
    if (u > t.highest) {
        for (int64_t s = std::max(t.highest + 1, u - kMaxHole); s < u; ++s) t.missing[s].sinceMs = nowMs;
        t.highest = u;
        return;
    }
    const auto it = t.missing.find(u);
    if (it == t.missing.end()) return;
    if (it->second.tries > 0) {
        ++mRepaired;
        const int64_t took = nowMs - it->second.firstNackMs;
        mRepairSumMs += took;
        mRepairMaxMs = std::max(mRepairMaxMs, took);
    }
    t.missing.erase(it);
}

void PublishFeedback::OnRtcp(const uint8_t* data, size_t len, int64_t nowMs) {
    RtcpFromClient rtcp;
    std::vector<std::string> faults;
    ReadClientRtcp(data, len, &rtcp, &faults);
    mRtcpFaults += faults.size();
    for (const std::string& f : faults) EdgeLog("bad publish RTCP: %s", f.c_str());
    const uint32_t nowCompact = CompactNtp(NtpFromUnixMs(nowMs));
    for (const RtcpDlrr& d : rtcp.dlrrs) {
        ++mDlrrsIn;
        if (d.receiver != mEdgeSsrc || d.lastRr == 0 || d.lastRr != mLastRrtr) continue;
        // RFC 3611, 4.5: RTT = arrival - LRR - DLRR, in 1/65536 s.
        const int64_t units = static_cast<int64_t>(static_cast<uint32_t>(nowCompact - d.lastRr - d.delay));
        mRttMs = units * 1000 / 65536;
    }
    for (const RtcpRrtr& r : rtcp.rrtrs) {
        ++mRrtrsIn;
        Bytes b;
        AppendDlrr(mEdgeSsrc, r.sender, CompactNtp(r.ntp), 0, &b);
        std::vector<Bytes> out;
        Emit(kXr, std::move(b), nowMs, &out);
        mPendingOut.insert(mPendingOut.end(), out.begin(), out.end());
    }
}

void PublishFeedback::RequestKey(bool fir, bool automatic, int64_t nowMs) {
    if (automatic) {
        if (nowMs - mLastAutoKeyMs < kKeyRequestGapMs) {
            ++mKeyLimited;
            return;
        }
        mLastAutoKeyMs = nowMs;
        ++mKeyAuto;
    }
    if (mGrant.video == PublishVideoCodec::kNone) return;
    std::vector<Bytes> out;
    if (fir)
        Emit(kFir, BuildFirPacket(mEdgeSsrc, mGrant.videoSsrc, ++mFirSeq), nowMs, &out);
    else
        Emit(kPli, BuildPliPacket(mEdgeSsrc, mGrant.videoSsrc), nowMs, &out);
    mPendingOut.insert(mPendingOut.end(), out.begin(), out.end());
}

void PublishFeedback::Emit(Kind kind, Bytes packet, int64_t nowMs, std::vector<Bytes>* out) {
    Switch& s = mSwitch[kind];
    if (!s.on) return;
    if (s.dropNext > 0) {
        --s.dropNext;
        ++s.dropped;
        return;
    }
    ++s.sent;
    if (s.delayMs > 0) {
        mDelayed.emplace_back(nowMs + s.delayMs, std::move(packet));
        std::stable_sort(mDelayed.begin(), mDelayed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return;
    }
    out->push_back(std::move(packet));
}

void PublishFeedback::SendTwccRange(int64_t from, int64_t to, int64_t nowMs, std::vector<Bytes>* out) {
    std::vector<int64_t> arrivals;
    arrivals.reserve(static_cast<size_t>(to - from + 1));
    for (int64_t n = from; n <= to; ++n) {
        const auto it = mArrivals.find(n);
        arrivals.push_back(it == mArrivals.end() ? -1 : it->second);
    }
    // Split where a delta does not fit: each part starts and ends with a received packet.
    size_t begin = 0;
    while (begin < arrivals.size()) {
        size_t end = arrivals.size();
        while (end > begin + 1 && !FitsOneFeedback(std::vector<int64_t>(arrivals.begin() + begin, arrivals.begin() + end)))
            end = begin + (end - begin) / 2;
        while (end > begin + 1 && arrivals[end - 1] < 0) --end;
        const std::vector<int64_t> part(arrivals.begin() + begin, arrivals.begin() + end);
        for (int64_t a : part) {
            ++mFeedbackStatuses;
            mFeedbackLost += a < 0;
        }
        Emit(kTwcc,
             BuildTransportFeedbackPacket(mEdgeSsrc, mMediaSsrc, static_cast<uint16_t>(from + begin), part, mFeedbackCount++),
             nowMs, out);
        begin = end;
        while (begin < arrivals.size() && arrivals[begin] < 0) ++begin;  // reported with the next run, or lost for good
    }
}

void PublishFeedback::SendTwcc(int64_t nowMs, std::vector<Bytes>* out) {
    if (mArrivals.empty()) return;
    // Late arrivals (behind the last feedback, which reported them lost): runs of their own.
    std::vector<int64_t> late;
    for (const auto& kv : mArrivals)
        if (kv.first < mNextBase) late.push_back(kv.first);
    for (size_t i = 0; i < late.size();) {
        size_t j = i + 1;
        while (j < late.size() && late[j] == late[j - 1] + 1) ++j;
        mLateReported += j - i;
        SendTwccRange(late[i], late[j - 1], nowMs, out);
        i = j;
    }
    if (mTransportHighest >= mNextBase) {
        int64_t from = mNextBase;
        if (mTransportHighest - from + 1 > kMaxStatuses) from = mTransportHighest - kMaxStatuses + 1;
        while (from <= mTransportHighest && mArrivals.count(from) == 0) ++from;  // a feedback starts with an arrival
        if (from <= mTransportHighest) SendTwccRange(from, mTransportHighest, nowMs, out);
        mNextBase = mTransportHighest + 1;
    }
    mArrivals.clear();
}

void PublishFeedback::SendNacks(NackTrack& t, int64_t nowMs, std::vector<Bytes>* out,
                                std::vector<std::pair<uint32_t, uint16_t>>* nacked) {
    std::vector<uint16_t> seqs;
    for (auto it = t.missing.begin(); it != t.missing.end();) {
        Missing& m = it->second;
        if (m.tries >= kNackTries && nowMs - m.lastNackMs >= kNackRetryMs) {
            ++mNackGaveUp;
            it = t.missing.erase(it);
            continue;
        }
        if (nowMs - m.sinceMs >= kReorderMs && (m.tries == 0 || nowMs - m.lastNackMs >= kNackRetryMs) &&
            m.tries < kNackTries) {
            if (m.tries == 0) m.firstNackMs = nowMs;
            ++m.tries;
            m.lastNackMs = nowMs;
            seqs.push_back(static_cast<uint16_t>(it->first));
        }
        ++it;
    }
    if (seqs.empty() || !mSwitch[kNack].on) return;
    mNackedSeqs += seqs.size();
    for (uint16_t s : seqs) nacked->push_back({t.ssrc, s});
    Emit(kNack, BuildGenericNack(mEdgeSsrc, t.ssrc, seqs), nowMs, out);
}

void PublishFeedback::Poll(int64_t nowMs, std::vector<Bytes>* out, std::vector<std::pair<uint32_t, uint16_t>>* nacked) {
    out->insert(out->end(), mPendingOut.begin(), mPendingOut.end());
    mPendingOut.clear();
    if (nowMs >= mNextTwccMs) {
        SendTwcc(nowMs, out);
        mNextTwccMs = nowMs + kTwccIntervalMs;
    }
    SendNacks(mNackVideo, nowMs, out, nacked);
    SendNacks(mNackAudio, nowMs, out, nacked);
    if (nowMs >= mNextRrtrMs) {
        const uint64_t ntp = NtpFromUnixMs(nowMs);
        std::vector<Bytes> rrtr;
        Emit(kXr, BuildRrtrPacket(mEdgeSsrc, ntp), nowMs, &rrtr);
        if (!rrtr.empty() || mSwitch[kXr].delayMs > 0) mLastRrtr = CompactNtp(ntp);
        out->insert(out->end(), rrtr.begin(), rrtr.end());
        mNextRrtrMs = nowMs + kRrtrIntervalMs;
    }
    while (!mDelayed.empty() && mDelayed.front().first <= nowMs) {
        out->push_back(std::move(mDelayed.front().second));
        mDelayed.pop_front();
    }
}

int64_t PublishFeedback::NextWakeMs() const {
    int64_t next = std::min(mNextTwccMs, mNextRrtrMs);
    if (!mDelayed.empty()) next = std::min(next, mDelayed.front().first);
    for (const NackTrack* t : {&mNackAudio, &mNackVideo})
        for (const auto& kv : t->missing) {
            const Missing& m = kv.second;
            next = std::min(next, m.tries == 0 ? m.sinceMs + kReorderMs : m.lastNackMs + kNackRetryMs);
        }
    if (!mPendingOut.empty()) next = 0;
    return next;
}

std::string PublishFeedback::Control(const std::vector<std::string>& words, int64_t nowMs) {
    if (words.empty()) return "no feedback command";
    int kind = -1;
    for (int k = 0; k < kKinds; ++k)
        if (words[0] == kKindNames[k]) kind = k;
    if (kind < 0) return "unknown media command '" + words[0] + "'";
    if (words.size() == 1) {
        if (kind != kPli && kind != kFir) return words[0] + " needs on|off|drop N|delay MS";
        RequestKey(kind == kFir, false, nowMs);
        return "";
    }
    Switch& s = mSwitch[kind];
    int64_t n = 0;
    if (words[1] == "on" && words.size() == 2) s.on = true;
    else if (words[1] == "off" && words.size() == 2) s.on = false;
    else if (words[1] == "drop" && words.size() == 3 && ParseCount(words[2], &n)) s.dropNext = static_cast<int>(n);
    else if (words[1] == "delay" && words.size() == 3 && ParseCount(words[2], &n)) s.delayMs = n;
    else return "bad arguments for " + words[0] + " (on|off|drop N|delay MS)";
    return "";
}

std::string PublishFeedback::StatsJson() const {
    char buf[768];
    std::string out = "{";
    for (int k = 0; k < kKinds; ++k) {
        std::snprintf(buf, sizeof(buf), "\"%s\":{\"on\":%s,\"sent\":%" PRIu64 ",\"dropped\":%" PRIu64 ",\"delay_ms\":%" PRId64 "},",
                      kKindNames[k], mSwitch[k].on ? "true" : "false", mSwitch[k].sent, mSwitch[k].dropped,
                      mSwitch[k].delayMs);
        out += buf;
    }
    std::snprintf(buf, sizeof(buf),
                  "\"twcc_statuses\":%" PRIu64 ",\"twcc_reported_lost\":%" PRIu64 ",\"twcc_late_reported\":%" PRIu64
                  ",\"nacked\":%" PRIu64 ",\"nack_repaired\":%" PRIu64 ",\"nack_gave_up\":%" PRIu64
                  ",\"nack_repair_avg_ms\":%" PRId64 ",\"nack_repair_max_ms\":%" PRId64 ",\"key_requests_auto\":%" PRIu64
                  ",\"key_requests_limited\":%" PRIu64 ",\"rrtr_in\":%" PRIu64 ",\"dlrr_in\":%" PRIu64
                  ",\"rtcp_faults\":%" PRIu64 ",\"rtt_ms\":%" PRId64 "}",
                  mFeedbackStatuses, mFeedbackLost, mLateReported, mNackedSeqs, mRepaired, mNackGaveUp,
                  mRepaired == 0 ? int64_t{0} : mRepairSumMs / static_cast<int64_t>(mRepaired), mRepairMaxMs, mKeyAuto,
                  mKeyLimited, mRrtrsIn, mDlrrsIn, mRtcpFaults, mRttMs);
    return out + buf;
}

std::string PublishFeedback::StatsLine() const {
    char buf[256];
    std::snprintf(buf, sizeof(buf),
                  "twcc=%" PRIu64 " nack=%" PRIu64 " nacked=%" PRIu64 " repaired=%" PRIu64 " pli=%" PRIu64 " fir=%" PRIu64
                  " rrtr=%" PRIu64 " rtt_ms=%" PRId64,
                  mSwitch[kTwcc].sent, mSwitch[kNack].sent, mNackedSeqs, mRepaired, mSwitch[kPli].sent,
                  mSwitch[kFir].sent, mSwitch[kXr].sent, mRttMs);
    return buf;
}

}  // namespace edge
}  // namespace zrtc

// The feedback the edge returns to a publisher, as a real edge sends it: transport-wide feedback
// every kTwccIntervalMs (lost packets reported as lost, late ones reported when they come),
// generic NACK for holes older than a reorder window (asked again until repaired, retransmissions
// matched), PLI and FIR on command or when video lost a key frame, XR RRTR every second with the
// RTT from the publisher's DLRR, and DLRR at once for the publisher's own RRTR. Each kind can be
// switched off, made to drop its next packets, or delayed, and is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EdgeWire.h"
#include "PublishGrant.h"
#include "PublishRtp.h"

namespace zrtc {
namespace edge {

// Thread safety: none; the server's loop thread owns it.
class PublishFeedback {
public:
    // Within the 50-100 ms a receiver-side estimator reports at: often enough for the sender's
    // delay estimate, rare enough to stay a small share of the uplink.
    static constexpr int64_t kTwccIntervalMs = 80;
    // A hole is asked for once it is this old: longer than the reordering of a jittery link,
    // short against a round trip.
    static constexpr int64_t kReorderMs = 30;
    // A NACKed number is asked for again after this long (a lost retransmission), this many times.
    static constexpr int64_t kNackRetryMs = 100;
    static constexpr int kNackTries = 8;
    // Holes longer than this are not asked for in full: the sender's history would not have them.
    static constexpr int64_t kMaxHole = 1000;
    static constexpr int64_t kRrtrIntervalMs = 1000;
    // Automatic key-frame requests (after a lost key frame) at most this often: one key frame
    // answers a burst of loss.
    static constexpr int64_t kKeyRequestGapMs = 300;
    // Statuses in one transport-wide feedback at most (the count is 16 bits; the sender's records
    // reach back about 1000 packets).
    static constexpr int64_t kMaxStatuses = 1000;

    enum Kind { kTwcc, kNack, kPli, kFir, kXr, kKinds };

    PublishFeedback(const PublishGrant& grant, uint32_t edgeSsrc, int64_t nowMs);

    // A media packet as it arrived after the uplink.
    void OnArrived(const PublishRtpPacket& rtp, int64_t nowMs);
    // The publisher's RTCP (after the uplink): DLRR gives the RTT, RRTR is answered.
    void OnRtcp(const uint8_t* data, size_t len, int64_t nowMs);
    // A PLI (or FIR) now; `automatic` ones are limited to one per kKeyRequestGapMs.
    void RequestKey(bool fir, bool automatic, int64_t nowMs);
    // What is due: RTCP datagrams for the publisher in *out; every number NACKed now in *nacked.
    void Poll(int64_t nowMs, std::vector<Bytes>* out, std::vector<std::pair<uint32_t, uint16_t>>* nacked);
    int64_t NextWakeMs() const;
    // "twcc|nack|pli|fir|xr on|off|drop N|delay MS", or "pli" / "fir" alone (one request now).
    // "" when done, else the error.
    std::string Control(const std::vector<std::string>& words, int64_t nowMs);

    int64_t RttMs() const { return mRttMs; }
    std::string StatsJson() const;
    std::string StatsLine() const;

private:
    struct Switch {
        bool on = true;
        int dropNext = 0;
        int64_t delayMs = 0;
        uint64_t sent = 0, dropped = 0;
    };
    struct Missing {
        int64_t sinceMs = 0;
        int64_t firstNackMs = 0;
        int64_t lastNackMs = 0;
        int tries = 0;
    };
    struct NackTrack {
        uint32_t ssrc = 0;
        int64_t highest = -1;
        std::map<int64_t, Missing> missing;  // by unwrapped seq
    };
    void Emit(Kind kind, Bytes packet, int64_t nowMs, std::vector<Bytes>* out);
    void SendTwcc(int64_t nowMs, std::vector<Bytes>* out);
    void SendTwccRange(int64_t from, int64_t to, int64_t nowMs, std::vector<Bytes>* out);
    void NoteSeq(NackTrack& t, uint16_t seq, int64_t nowMs);
    void SendNacks(NackTrack& t, int64_t nowMs, std::vector<Bytes>* out,
                   std::vector<std::pair<uint32_t, uint16_t>>* nacked);

    const PublishGrant mGrant;
    const uint32_t mEdgeSsrc;
    const uint32_t mMediaSsrc;  // named in feedback: the video SSRC, else the audio one
    const int64_t mEpochMs;     // transport-wide arrival times count from here
    uint8_t mTransportId = 0;
    Switch mSwitch[kKinds];
    std::deque<std::pair<int64_t, Bytes>> mDelayed;
    std::vector<Bytes> mPendingOut;  // answers and requests made outside Poll, sent by the next Poll  // (due, packet), due ascending per kind
    // Transport-wide arrivals not yet reported, by unwrapped number, in µs since the epoch.
    std::map<int64_t, int64_t> mArrivals;
    int64_t mTransportHighest = -1;
    int64_t mNextBase = -1;  // the first number the next regular feedback covers
    int64_t mNextTwccMs = 0;
    uint8_t mFeedbackCount = 0;
    NackTrack mNackAudio, mNackVideo;
    int64_t mNextRrtrMs = 0;
    uint32_t mLastRrtr = 0;  // compact NTP of the last RRTR sent
    int64_t mRttMs = -1;
    int64_t mLastAutoKeyMs = -1000000;
    uint8_t mFirSeq = 0;
    // Figures.
    uint64_t mFeedbackStatuses = 0, mFeedbackLost = 0, mLateReported = 0;
    uint64_t mNackedSeqs = 0, mRepaired = 0, mNackGaveUp = 0;
    int64_t mRepairSumMs = 0, mRepairMaxMs = 0;
    uint64_t mKeyAuto = 0, mKeyLimited = 0, mRrtrsIn = 0, mDlrrsIn = 0, mRtcpFaults = 0;
};

}  // namespace edge
}  // namespace zrtc

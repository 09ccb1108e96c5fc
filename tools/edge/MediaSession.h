// What one subscriber receives: its granted tracks played from looping clips in real time as RTP
// with this system's header extensions, sender reports every second, and the answers to its
// feedback (retransmissions for NACKs, key frames for PLI and FIR, DLRR for RRTR). It also keeps
// the truth the client's feedback is compared with: what was sent, what the link delivered, what
// each feedback claimed.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "MediaClip.h"
#include "MediaHooks.h"
#include "ReceiverReportCheck.h"
#include "RtcpReader.h"
#include "RtpPacketizer.h"

namespace zrtc {
namespace edge {

struct MediaSettings {
    // The usual RTP payload budget under a 1500-byte MTU with room for IP, UDP and SRTP overhead.
    static constexpr size_t kDefaultMaxPayload = 1200;
    // A few seconds of packets answer NACKs: longer than a client keeps asking (its NACK window).
    static constexpr int64_t kDefaultHistoryMs = 3000;
    // At most one key frame per this interval for PLI/FIR: a burst of requests costs one key frame.
    static constexpr int64_t kDefaultKeyGapMs = 300;

    size_t maxPayload = kDefaultMaxPayload;
    int64_t historyMs = kDefaultHistoryMs;
    int64_t keyGapMs = kDefaultKeyGapMs;
    uint64_t seed = 1;       // draws the initial sequence numbers and timestamps
    bool startAtKey = true;  // start at the latest key frame (a GOP cache); false: at the live frame
    // Parameter sets in one aggregation packet (H.264 STAP-A, HEVC AP) or each alone; unset: the
    // packetiser's default per codec (H.264 aggregated, HEVC alone).
    std::optional<bool> aggregateParameterSets;
};

// The header-extension ids the subscribe answer granted (0 = not granted).
struct GrantedExtensions {
    uint8_t transportSeq = 0;  // type 1
    uint8_t cts = 0;           // type 2
    uint8_t globalDelay = 0;   // type 10
    uint8_t videoBase = 0;     // type 11
    uint8_t audioBase = 0;     // type 18
    // From the (type, id) pairs of the answer's extension list.
    static GrantedExtensions FromPairs(const uint8_t* pairs, size_t len);
};

struct MediaTrackSetup {
    const MediaClip* clip = nullptr;  // null: the track is not sent
    uint32_t ssrc = 0;
    uint8_t payloadType = 0;
};

// Thread safety: none; the server's loop thread owns every media session.
class MediaSession {
public:
    static constexpr uint8_t kRedPayloadType = 127;  // the system's audio redundancy layout
    // Transport-wide records are kept this long for feedback to be checked against: far beyond the
    // 500 ms a receiver holds arrivals before reporting them.
    static constexpr int64_t kTwccKeepMs = 10000;

    MediaSession(std::string peer, uint32_t index, MediaTrackSetup audio, MediaTrackSetup video,
                 GrantedExtensions ext, ClientChannel* channel, MediaSettings settings, int64_t epochMs,
                 int64_t nowMs);

    // Sends what is due by `nowMs`: frames, sender reports.
    void Poll(int64_t nowMs);
    int64_t NextWakeMs() const;
    // RTCP (or anything else non-signalling) from the client, after the uplink.
    void OnClientPacket(const uint8_t* data, size_t len, int64_t nowMs);
    // A datagram the downlink delivered to the client.
    void OnDelivered(const uint8_t* data, size_t len);
    // A SubscribeUpdate deleted (false) or added back (true) a track. Video comes back at its next
    // key frame.
    void SetTrackEnabled(bool video, bool enabled);
    // A control command (the words after "media PEER"); "" when done, else the error.
    std::string Control(const std::vector<std::string>& words, const std::vector<const MediaClip*>& clips,
                        int64_t nowMs);

    std::string StatsLine() const;
    std::string StatsJson() const;

private:
    struct Track {
        const MediaClip* clip = nullptr;
        bool video = false;
        uint32_t ssrc = 0;
        uint8_t payloadType = 0;
        uint16_t seq = 0;
        uint32_t ts0 = 0;
        int64_t next = 0;         // global index (pass × frames + index) of the next frame
        int64_t shiftMs = 0;      // timeline shift from key-frame skips and source switches
        int dropNext = 0;         // packets still to drop (control command)
        bool enabled = true;      // false after a SubscribeUpdate deleted the track
        bool waitKey = false;     // video added back: frames are skipped until a key frame
        uint32_t lastTimestamp = 0;
        int64_t maxPtsMs = INT64_MIN;  // video: the latest presentation time sent (timeline ms)
        Bytes lastPayload;        // audio: the previous frame, for RED
        uint32_t lastSamples = 0;
        uint16_t lastSeq = 0;
        uint64_t nextUseq = 0;    // the next sequence number on a running count (no wraps)
        // Figures.
        uint64_t frames = 0, keyFrames = 0, packets = 0, bytes = 0, delivered = 0, dropped = 0, padding = 0;
        uint64_t aggregates = 0;  // video: aggregation packets (STAP-A, AP) sent
        uint64_t srs = 0;
        // What the client's receiver reports claimed for this track (the last one), for comparison
        // with packets and delivered.
        uint64_t reports = 0;
        uint32_t rrFractionLost = 0, rrHighestSeq = 0, rrJitter = 0;
        int32_t rrCumulativeLost = 0;
        // Each report held against the link's record of deliveries.
        ReceiverReportCheck rrCheck;
        uint64_t rrChecked = 0, rrHighestWrong = 0, rrLossWrong = 0;
        bool rrFirstLossOk = false;
        int64_t rrRttMs = -1;  // from the last report's LSR and DLSR (RFC 3550, 6.4.1); -1: none
    };
    struct Sent {
        int64_t sentMs = 0;
        uint32_t ssrc = 0;
        uint16_t seq = 0;
        Bytes packet;
        size_t twccOffset = 0;  // 0: no transport-wide number
    };
    struct TwccRecord {
        int64_t sentMs = 0;
        bool delivered = false;
        int reported = 0;        // feedbacks that said "received"
        int reportedLost = 0;    // feedbacks that said "not received"
    };

    int64_t SourceDtsMs(const Track& t, int64_t g) const;  // from the epoch, without shift
    int64_t DueMs(const Track& t, int64_t g) const;
    bool IsKey(const Track& t, int64_t g) const;
    uint32_t RtpTimestamp(const Track& t, int64_t g) const;
    void SendFrame(Track& t, int64_t g, int64_t nowMs);
    void SendPacket(Track& t, const Bytes& payload, bool marker, uint32_t timestamp, int64_t ptsMs, int64_t dtsMs,
                    int64_t dueMs, int64_t nowMs, uint8_t payloadType, uint8_t padding = 0);
    void SendReports(int64_t nowMs);
    void SkipToKey(int64_t nowMs, bool limited, const char* why);
    // Holds one report block against the link's record; logs the verdict.
    void CheckReport(Track& t, const RtcpReportBlock& b, int64_t nowMs);
    void Retransmit(uint32_t ssrc, uint16_t seq, int64_t nowMs);
    void Fault(const std::string& text);
    Track* BySsrc(uint32_t ssrc);
    void Transmit(const Bytes& datagram);

    const std::string mPeer;
    const GrantedExtensions mExt;
    ClientChannel* mChannel;
    const MediaSettings mSettings;
    const int64_t mEpochMs;
    std::mt19937_64 mRandom;
    Track mAudio;
    Track mVideo;
    bool mStalled = false;
    bool mRed = false;
    std::optional<bool> mAggregate;  // from the settings; the control command changes it
    int64_t mJumpMs = 0;          // added to every timestamp (control command)
    int64_t mNextReportMs = 0;
    int64_t mLastKeyMs = -1000000;
    uint64_t mTwccNext = 0;       // transport-wide numbers sent so far
    std::deque<Sent> mHistory;
    std::map<uint64_t, TwccRecord> mTwcc;  // by unwrapped transport-wide number
    std::map<uint32_t, int> mNackCounts;   // times each (ssrc low bits, seq) was asked for
    int mLastFirSeq = -1;
    uint32_t mEdgeSsrc;
    // Feedback figures.
    uint64_t mRtcpPackets = 0, mRtcpFaults = 0, mOtherPackets = 0;
    uint64_t mReceiverReports = 0, mRrtrs = 0, mDlrrs = 0;
    uint64_t mNacks = 0, mNackedSeqs = 0, mRetransmitted = 0, mNackUnknown = 0, mNackMaxRepeats = 0;
    int64_t mNackLateSumMs = 0, mNackLateMaxMs = 0;
    uint64_t mPlis = 0, mFirs = 0, mFirRepeats = 0, mKeyForced = 0, mKeyLimited = 0;
    uint64_t mFeedbacks = 0, mTwccClaimed = 0, mTwccClaimedTwice = 0, mTwccClaimedUndelivered = 0;
    uint64_t mTwccClaimedUnknown = 0;
    // Transport-wide records older than kTwccKeepMs are folded into these totals.
    uint64_t mTwccOldDelivered = 0, mTwccOldUnreported = 0;
};

}  // namespace edge
}  // namespace zrtc

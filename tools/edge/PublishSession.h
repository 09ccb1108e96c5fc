// One publisher's media at the edge: its RTP judged as sent (PublishJudge), rebuilt as it arrived
// (PublishAssembler) into files, answered with feedback (PublishFeedback), logged per packet,
// summed per second, and mirrored as plain RTP with an SDP for independent receivers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "MediaHooks.h"
#include "PublishAssembler.h"
#include "PublishFeedback.h"
#include "PublishGrant.h"
#include "PublishJudge.h"

namespace zrtc {
namespace edge {

struct PublishSettings {
    std::string dir;         // where the received streams are written; "" = nowhere
    std::string arrivalLog;  // one line per arrived packet; "" = none
    std::string mirror;      // HOST:PORT: video there, audio on PORT + 2; "" = none
    std::string sdp;         // the SDP describing the mirror; "" = none
    std::string series;      // the per-second figures as JSON Lines (for scripts/plot); "" = none
};

// The uplink's capacity at a time, for the per-second figures (bit/s; 0 = unlimited or unknown).
class CapacitySource {
public:
    virtual ~CapacitySource() = default;
    virtual int64_t UplinkCapacityBps(const std::string& peer) const = 0;
};

// Thread safety: none; the server's loop thread owns every publish session.
class PublishSession {
public:
    PublishSession(std::string peer, uint32_t index, const PublishGrant& grant, ClientChannel* channel,
                   const PublishSettings& settings, const CapacitySource* capacity, int64_t nowMs);
    ~PublishSession();
    PublishSession(const PublishSession&) = delete;
    PublishSession& operator=(const PublishSession&) = delete;

    // A datagram as the publisher sent it (before the uplink).
    void OnSent(const uint8_t* data, size_t len, int64_t nowMs);
    // A datagram as it arrived (after the uplink): RTP or RTCP.
    void OnArrived(const uint8_t* data, size_t len, int64_t nowMs);
    void SetTrackEnabled(bool video, bool enabled);
    void Poll(int64_t nowMs);
    int64_t NextWakeMs() const;
    std::string Control(const std::vector<std::string>& words, int64_t nowMs);
    // Gives up on every hole, writes what is whole and closes the files.
    void Finish(int64_t nowMs);

    std::string StatsLine() const;
    std::string StatsJson() const;
    const PublishJudgeCounts& JudgeCounts() const { return mJudge.Counts(); }

private:
    struct Second {
        int64_t capacityBps = -1;  // -1: not sampled
        uint64_t bytes = 0, packets = 0;
        uint64_t tracked = 0, lost = 0;  // sent with a transport-wide number; of those never arrived (folded)
        int64_t owdSumMs = 0, owdMaxMs = INT64_MIN;
        uint64_t owdCount = 0;
    };
    struct Tapped {
        int64_t sentMs = 0;
        int64_t arrivedMs = -1;
    };
    void Write(bool video, const std::vector<AssembledFrame>& frames);
    void OpenFiles();
    void OpenMirror();
    void MirrorPacket(bool video, const uint8_t* data, size_t len);
    Second& At(int64_t nowMs);
    // Folds tapped records older than kFoldAfterMs into their second's counts.
    void Fold(int64_t nowMs);
    // The per-second figures, one JSON object each.
    std::vector<std::string> PerSecond() const;

    const std::string mPeer;
    const PublishGrant mGrant;
    ClientChannel* mChannel;
    const PublishSettings mSettings;
    const CapacitySource* mCapacity;
    const int64_t mStartMs;
    const std::string mBaseName;
    PublishJudge mJudge;
    PublishFeedback mFeedback;
    PublishAssembler mAudio;
    PublishAssembler mVideo;
    bool mAudioEnabled = true, mVideoEnabled = true;
    bool mFinished = false;
    FILE* mVideoFile = nullptr;
    FILE* mVideoTiming = nullptr;
    FILE* mAudioFile = nullptr;
    FILE* mArrivalLog = nullptr;
    int mMirrorFd = -1;
    sockaddr_storage mMirrorVideo{}, mMirrorAudio{};
    socklen_t mMirrorLen = 0;
    // Figures.
    uint64_t mArrived = 0, mArrivedBytes = 0, mUnreadable = 0, mRtcpIn = 0, mMirrored = 0;
    uint64_t mVideoBytesWritten = 0, mAudioFramesWritten = 0;
    std::vector<Second> mSeconds;              // by whole seconds since the start
    // Transport-wide numbers by unwrapped value, until kFoldAfterMs old: then folded into their second.
    static constexpr int64_t kFoldAfterMs = 10000;  // far beyond any queue or retransmission delay
    std::map<int64_t, Tapped> mTapped;
    int64_t mTapHighest = -1, mArriveHighest = -1;
    int64_t mOwdMinMs = INT64_MAX;
};

}  // namespace edge
}  // namespace zrtc

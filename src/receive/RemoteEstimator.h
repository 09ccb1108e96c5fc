// Transport-wide feedback of one remote participant: collects the transport-wide sequence number and
// receive time of every media packet and reports them to the sender every 100 ms, in sequence
// order (gaps reported as not received), for the sender's delay-based bandwidth estimate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

#include "receive/SeqTsUnwrapper.h"

namespace zeqmcdn {

class EngineServiceContext;

// Thread safety: the participant worker's only.
class RemoteEstimator {
public:
    static constexpr int64_t kPointLifetimeMs = 500;     // older points no longer help the sender's estimate
    static constexpr int64_t kFeedbackIntervalMs = 100;  // how often the sender hears about arrivals
    static constexpr uint64_t kMaxAhead = 0x7FFF;        // a number further ahead of the base is garbage

    RemoteEstimator();
    void SetSenderSSRC(uint32_t ssrc) { mSenderSsrc = ssrc; }
    void SetMediaSSRC(uint32_t ssrc, EngineServiceContext* ctx) {
        mMediaSsrc = ssrc;
        mContext = ctx;
    }
    // One packet with its transport-wide number, received at arrival_ms (the receive time of the
    // datagram, not the time it is processed); now_ms is the processing time.
    void IncomingPacket(int64_t arrival_ms, uint16_t transport_seq, int64_t now_ms);
    bool NeedSendFeedBack(int64_t now_ms) const {
        return mStartMs != 0 && !mPoints.empty() && now_ms - mStartMs > kFeedbackIntervalMs;
    }
    // When NeedSendFeedBack turns true by the clock alone; INT64_MAX while nothing is pending.
    int64_t NextFeedbackMs() const {
        return (mStartMs != 0 && !mPoints.empty()) ? mStartMs + kFeedbackIntervalMs + 1 : std::numeric_limits<int64_t>::max();
    }
    // Builds one feedback packet at buf[0..capacity) into *len; false when nothing is pending or the
    // packet could not be written (the estimator then starts over).
    bool ProcessFeedBack(uint8_t* buf, size_t* len, size_t capacity, int64_t now_ms);
    void ClearCache();
    size_t PendingCount() const { return mPoints.size(); }

private:
    struct Arrival {
        uint64_t useq;
        int64_t arrival_ms;
    };

    EngineServiceContext* mContext = nullptr;
    uint32_t mSenderSsrc = 0;
    uint32_t mMediaSsrc = 0;
    NetBit::SeqTsUnwrapper mUnwrapper;
    // The position of `useq` in mPoints (or where it would go).
    std::deque<Arrival>::iterator Find(uint64_t useq);

    std::deque<Arrival> mPoints;     // pending, in sequence order: mostly appended, taken from the front
    std::deque<Arrival> mByArrival;  // the same points in arrival order, for the lifetime
    int64_t mStartMs = 0;                 // first packet after the last feedback; 0 = idle
    bool mHaveBase = false;
    uint64_t mBase = 0;
    uint8_t mFeedbackCount = 0;
};

}  // namespace zeqmcdn

#include "receive/RemoteEstimator.h"

#include <algorithm>

#include "osal/LLog.h"
#include "rtcp/TransportFeedback.h"

namespace zeqmcdn {

RemoteEstimator::RemoteEstimator() { mUnwrapper.OpenOffet(false); }

void RemoteEstimator::ClearCache() {
    mPoints.clear();
    mByArrival.clear();
    mStartMs = 0;
    mHaveBase = false;
    mBase = 0;
    mUnwrapper.Reset();
}

void RemoteEstimator::IncomingPacket(int64_t arrival_ms, uint16_t transport_seq, int64_t now_ms) {
    if (arrival_ms < 0) {
        VLOGE("fb IncomingPacket input error arrivalTimeMs %llu\n", static_cast<unsigned long long>(arrival_ms));
        return;
    }
    uint64_t useq = 0;
    mUnwrapper.Unwrap(0, transport_seq, nullptr, &useq);
    if (!mHaveBase) {
        mHaveBase = true;
        mBase = useq;
    }
    if (useq > mBase + kMaxAhead) return;
    const auto at = Find(useq);
    if (at != mPoints.end() && at->useq == useq) {
        VLOGD("add repeat point unwrappedSeq %llu transportSequenceNumber %d\n", static_cast<unsigned long long>(useq),
              transport_seq);
        return;
    }
    if (mStartMs == 0) mStartMs = now_ms > 0 ? now_ms : 1;
    if (useq < mBase) mBase = useq;
    mPoints.insert(at, Arrival{useq, arrival_ms});  // at the end unless reordered
    mByArrival.push_back(Arrival{useq, arrival_ms});
    while (!mByArrival.empty() && mByArrival.front().arrival_ms < arrival_ms - kPointLifetimeMs) {
        const auto it = Find(mByArrival.front().useq);
        if (it != mPoints.end() && it->useq == mByArrival.front().useq &&
            it->arrival_ms == mByArrival.front().arrival_ms)
            mPoints.erase(it);
        mByArrival.pop_front();
    }
}

std::deque<RemoteEstimator::Arrival>::iterator RemoteEstimator::Find(uint64_t useq) {
    // Packets arrive mostly in order: the newest is checked before searching.
    if (mPoints.empty() || mPoints.back().useq < useq) return mPoints.end();
    return std::lower_bound(mPoints.begin(), mPoints.end(), useq,
                            [](const Arrival& a, uint64_t n) { return a.useq < n; });
}

bool RemoteEstimator::ProcessFeedBack(uint8_t* buf, size_t* len, size_t capacity, int64_t now_ms) {
    if (!buf || !len || mPoints.empty()) return false;
    NetBit::rtcp::TransportFeedback fb(capacity);
    fb.sender_ssrc = mSenderSsrc;
    fb.media_ssrc = mMediaSsrc;
    fb.feedback_count = mFeedbackCount;
    // Numbers between the base and the first pending point are reported as not received.
    fb.SetBase(static_cast<uint16_t>(mBase), mPoints.front().arrival_ms * 1000);
    uint64_t last = 0;
    size_t added = 0;
    for (const Arrival& point : mPoints) {  // in sequence order
        if (!fb.AddReceivedPacket(static_cast<uint16_t>(point.useq), point.arrival_ms * 1000)) break;
        last = point.useq;
        ++added;
    }
    *len = 0;
    if (added == 0 || !fb.Create(buf, len, capacity)) {
        VLOGW("transport feedback of %zu points could not be written, starting over\n", mPoints.size());
        ClearCache();
        return false;
    }
    ++mFeedbackCount;
    mBase = last + 1;
    // Points that did not fit stay for the next feedback.
    mPoints.erase(mPoints.begin(), Find(last + 1));
    std::deque<Arrival> keep;
    for (const Arrival& a : mByArrival) {
        if (a.useq > last) keep.push_back(a);
    }
    mByArrival.swap(keep);
    mStartMs = now_ms > 0 ? now_ms : 1;
    return true;
}

}  // namespace zeqmcdn

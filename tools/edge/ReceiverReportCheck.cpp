#include "ReceiverReportCheck.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace zrtc {
namespace edge {

namespace {

// RFC 3550, 6.4.1: the loss fraction as a fixed-point number with the binary point at the left
// edge of the octet; a whole interval lost still fits in 8 bits.
unsigned Fraction(uint64_t lost, uint64_t expected) {
    if (expected == 0 || lost == 0) return 0;
    return static_cast<unsigned>(std::min<uint64_t>(lost * 256 / expected, 255));
}

}  // namespace

std::string ReceiverReportCheck::Verdict::Text(unsigned fraction, int32_t lost) const {
    char buf[256];
    std::snprintf(buf, sizeof(buf),
                  "highest %" PRIu64 " (%s), fraction lost %u of %u..%u, lost %d of %" PRIu64 "..%" PRIu64
                  ", expected %" PRIu64 ", delivered %" PRIu64 "..%" PRIu64 "%s",
                  highest, highestOk ? "as delivered" : "not what was delivered", fraction, fractionMin, fractionMax,
                  lost, lostMin, lostMax, expected, receivedMin, receivedMax, first ? " (first report)" : "");
    return buf;
}

void ReceiverReportCheck::OnDelivered(uint64_t useq) {
    if (!mAny) {
        mAny = true;
        mFirstUseq = useq;
    }
    mDelivered.push_back(useq);
    // A client that never reports would grow the record without end: keep the latest deliveries
    // (minutes of any clip's packets).
    if (mDelivered.size() > kMaxKept) {
        mDelivered.pop_front();
        ++mFirstIndex;
    }
}

ReceiverReportCheck::Verdict ReceiverReportCheck::Check(uint32_t extendedHighest, unsigned fractionLost,
                                                        int32_t cumulativeLost) {
    Verdict v;
    v.first = !mHavePrev;
    if (mDelivered.empty()) return v;
    // The report's number on the sender's count: the latest one with these low 16 bits.
    const uint64_t newest = *std::max_element(mDelivered.begin(), mDelivered.end());
    uint64_t h = (newest & ~uint64_t{0xFFFF}) | (extendedHighest & 0xFFFF);
    if (h > newest) {
        if (h < 0x10000) return v;
        h -= 0x10000;
    }
    v.highest = h;
    // The receiver counts cycles from its first packet (RFC 3550, A.1).
    const uint32_t ext = static_cast<uint32_t>((mFirstUseq & 0xFFFF) + (h - mFirstUseq));
    const int64_t end = mFirstIndex + static_cast<int64_t>(mDelivered.size());
    int64_t at = -1;
    bool higherBefore = false;
    for (int64_t i = mFirstIndex; i < end && at < 0; ++i) {
        const uint64_t d = mDelivered[static_cast<size_t>(i - mFirstIndex)];
        if (d == h) at = i;
        else if (d > h) higherBefore = true;
    }
    v.highestOk = at >= 0 && !higherBefore && h >= mFirstUseq && ext == extendedHighest &&
                  (v.first || h >= mPrevHighest);
    if (!v.highestOk) return v;
    // The report covers deliveries up to an index in [at, cutHi].
    int64_t cutHi = end - 1;
    for (int64_t i = at + 1; i < end; ++i) {
        if (mDelivered[static_cast<size_t>(i - mFirstIndex)] > h) {
            cutHi = i - 1;
            break;
        }
    }
    v.expected = v.first ? h - mFirstUseq + 1 : h - mPrevHighest;
    v.receivedMin = static_cast<uint64_t>(at - mPrevCutHi);
    v.receivedMax = static_cast<uint64_t>(cutHi - mPrevCutLo);
    v.lostMin = v.expected > v.receivedMax ? v.expected - v.receivedMax : 0;
    v.lostMax = v.expected > v.receivedMin ? v.expected - v.receivedMin : 0;
    v.fractionMin = Fraction(v.lostMin, v.expected);
    v.fractionMax = Fraction(v.lostMax, v.expected);
    const int64_t lost = cumulativeLost;
    v.lossOk = fractionLost >= v.fractionMin && fractionLost <= v.fractionMax &&
               lost >= static_cast<int64_t>(v.lostMin) && lost <= static_cast<int64_t>(v.lostMax);
    mHavePrev = true;
    mPrevHighest = h;
    mPrevCutLo = at;
    mPrevCutHi = cutHi;
    // What the next report needs starts at this report's cut.
    while (mFirstIndex < at) {
        mDelivered.pop_front();
        ++mFirstIndex;
    }
    return v;
}

}  // namespace edge
}  // namespace zrtc

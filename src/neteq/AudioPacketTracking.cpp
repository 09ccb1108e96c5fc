/*
 * Keeps a per-stream record of RTP sequence numbers in groups of 64 keyed by unwrapped base,
 * setting bits as packets arrive and are decoded, and turns the oldest groups into a logged
 * summary of loss, reordering and discard. Arrivals unwrap against the last arrival and create any
 * skipped groups. Decodes unwrap against the same reference without moving it. Report consumes
 * groups oldest first: every 15 s from a decode, when the record passes 1024 groups, and at
 * destruction. Public entries take mLock, and Report relies on its caller holding it.
 */
#include "neteq/AudioPacketTracking.h"

#include <cstdio>

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {
namespace {
constexpr int64_t kGroupSize = 64;
// Clearing the low six bits rounds down to a multiple of 64, e.g. 131090 gives 131072. The first
// number lands at 65536 plus its raw value, so base & 0xFFFF is the raw number that opens the
// group.
int64_t GroupBase(int64_t unwrapped) { return unwrapped & ~(kGroupSize - 1); }
uint64_t Bit(int64_t unwrapped) { return uint64_t{1} << (unwrapped & (kGroupSize - 1)); }
int Ones(uint64_t v) { return __builtin_popcountll(v); }
}  // namespace

AudioPacketTracking::AudioPacketTracking(uint32_t ssrc, int64_t now_ms) : mSsrc(ssrc), mLastReportMs(now_ms) {}

AudioPacketTracking::~AudioPacketTracking() {
    osal::lock_guard<osal::mutex> guard(mLock);
    // The newest base plus 64 lies past every group, so the final report consumes all of them.
    if (!mGroups.empty()) Report(mGroups.rbegin()->first + kGroupSize);
}

int64_t AudioPacketTracking::Unwrap(uint16_t sequence_number) {
    // Nearest to the last one: the first lands at 2^16 so that steps back stay positive.
    if (mFirstPacket) return mLastUnwrapped = (int64_t{1} << 16) + sequence_number;
    // The signed 16-bit difference picks the nearest unwrapped value: after 131071 (raw 65535),
    // raw 0 gives step 1 and 131072, while raw 65534 gives -1 and 131070.
    const int16_t step = static_cast<int16_t>(sequence_number - static_cast<uint16_t>(mLastUnwrapped));
    return mLastUnwrapped + step;
}

void AudioPacketTracking::OnPacketArrival(const webrtc::RTPHeader& header) {
    osal::lock_guard<osal::mutex> guard(mLock);
    const int64_t seq = Unwrap(header.sequenceNumber);
    const int64_t base = GroupBase(seq);
    if (mFirstPacket) {
        mFirstPacket = false;
        Group& g = mGroups[base];
        // Numbers before the first packet belong to nobody: count them as received and decoded.
        const uint64_t below = Bit(seq) - 1;
        g.received = g.in_order = g.decoded = below;
        NETEQ_LOG(kInfo) << "AudioPacketTracking recv first packet [" << mSsrc << "], seq:" << header.sequenceNumber
                         << ", base:" << (base & 0xFFFF);
    } else {
        // A number older than the oldest kept group is dropped, because that group and everything
        // before it has already been counted.
        if (!mGroups.empty() && base < mGroups.begin()->first) return;  // already reported
        const int64_t newest_base = mGroups.empty() ? base : mGroups.rbegin()->first;
        // Groups skipped between the newest and this one are created empty, so each reports 64
        // lost.
        for (int64_t b = newest_base + kGroupSize; b < base; b += kGroupSize) mGroups[b];
    }
    // Even a late packet moves the unwrap reference, so the next number is unwrapped relative to
    // it.
    mLastUnwrapped = seq;
    Group& g = mGroups[base];
    // A repeated number changes nothing here: its received bit is already set and it is not newer
    // than mNewestArrival.
    g.received |= Bit(seq);
    // In order: newer than every number seen before it.
    if (seq > mNewestArrival) {
        g.in_order |= Bit(seq);
        mNewestArrival = seq;
    }
    if (header.audioRankingLevel && (*header.audioRankingLevel & 0x80) != 0) g.voice |= Bit(seq);
    // A stream that is never decoded must not grow the record without end: report the oldest.
    if (mGroups.size() > kMaxGroups) Report(mGroups.begin()->first + kGroupSize * static_cast<int64_t>(mGroups.size() - kMaxGroups));
}

void AudioPacketTracking::OnPacketDecoded(uint16_t sequence_number, int64_t now_ms) {
    osal::lock_guard<osal::mutex> guard(mLock);
    if (mFirstPacket) return;
    // Unwraps like Unwrap but leaves mLastUnwrapped alone, so decodes never shift the arrival
    // reference. A number whose group was already reported only raises mLastDecoded.
    const int16_t step = static_cast<int16_t>(sequence_number - static_cast<uint16_t>(mLastUnwrapped));
    const int64_t seq = mLastUnwrapped + step;
    auto it = mGroups.find(GroupBase(seq));
    if (it != mGroups.end()) {
        it->second.decoded |= Bit(seq);
        it->second.any_decoded = true;
    }
    if (seq > mLastDecoded) mLastDecoded = seq;
    if (now_ms - mLastReportMs > kReportIntervalMs) {
        mLastReportMs = now_ms;
        // Reports only groups whose last number is at least 128 behind the newest decode. With
        // mLastDecoded 300 the bound is 173, so bases 0 and 64 go and 128 stays.
        Report(mLastDecoded - kReportLag + 1);
    }
}

void AudioPacketTracking::Report(int64_t up_to_exclusive) {
    std::string text;
    char part[96];
    while (!mGroups.empty() && mGroups.begin()->first + kGroupSize <= up_to_exclusive) {
        const int64_t base = mGroups.begin()->first;
        const Group& g = mGroups.begin()->second;
        // Lost: never arrived. Reordered: arrived, but after a newer one. Discarded: arrived but
        // never decoded (all of a group that was never decoded).
        const int lost = kGroupSize - Ones(g.received);
        // in_order is a subset of received, so the XOR leaves the numbers that arrived after a
        // newer one.
        const int reordered = Ones(g.received ^ g.in_order);
        // A group with no decode at all counts every received number as discarded.
        const int discarded = Ones(g.any_decoded ? (g.received & ~g.decoded) : g.received);
        const int voice = Ones(g.voice);
        mCounted += kGroupSize;
        mLost += static_cast<uint32_t>(lost);
        mReordered += static_cast<uint32_t>(reordered);
        mDiscarded += static_cast<uint32_t>(discarded);
        // Clean groups still add to the totals but are not listed.
        if (lost || reordered || discarded) {
            std::snprintf(part, sizeof(part), ", %lld:%d:%d:%d:%d", static_cast<long long>(base & 0xFFFF), lost,
                          reordered, discarded, voice);
            text += part;
        }
        mGroups.erase(mGroups.begin());
    }
    if (mCounted > 0 && (mLost || mReordered || mDiscarded)) {
        const double total = mCounted;
        std::snprintf(part, sizeof(part), ", loss %.4f, rank %.4f, discard %.4f", mLost / total, mReordered / total,
                      mDiscarded / total);
        text += part;
    }
    // The totals reset only when something was found. While groups stay clean they keep
    // accumulating, so the next ratios cover every group since the last written report.
    if (mLost || mReordered || mDiscarded || text.size() > 0) {
        mCounted = mLost = mReordered = mDiscarded = 0;
    }
    if (!text.empty()) {
        // Only a non-empty report replaces the stored text.
        mLastReport = text;
        NETEQ_LOG(kInfo) << "AudioPacketTracking [" << mSsrc << "]" << text;
    }
}

std::string AudioPacketTracking::last_report() const {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mLastReport;
}

}  // namespace webrtc_vrio

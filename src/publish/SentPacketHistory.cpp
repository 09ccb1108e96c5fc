#include "publish/SentPacketHistory.h"

namespace NetBit {

bool SentPacketHistory::Insert(uint64_t count, uint32_t rtpTimestamp, const uint8_t* packet, int size,
                               int payloadSize, int64_t nowMs) {
    if (!packet || size <= 0) return false;
    osal::lock_guard<osal::mutex> guard(mLock);
    if (mPackets.count(count)) return false;
    Entry& e = mPackets[count];
    e.rtpTimestamp = rtpTimestamp;
    e.payloadSize = payloadSize;
    e.createdMs = nowMs;
    e.lastSendMs = nowMs;
    e.resendCount = 0;
    e.bytes.assign(packet, packet + size);
    TrimLocked();
    return true;
}

void SentPacketHistory::TrimLocked() {
    while (mPackets.size() > mRules.minKept) {
        const uint32_t oldest = mPackets.begin()->second.rtpTimestamp;
        const uint32_t newest = mPackets.rbegin()->second.rtpTimestamp;
        // Modulo 2^32: after the timestamp wraps the newest still counts as later than the oldest.
        const int32_t span = static_cast<int32_t>(newest - oldest);
        if (span <= static_cast<int32_t>(mRules.trimSpanTicks) && mPackets.size() <= mRules.maxKept) break;
        mPackets.erase(mPackets.begin());
    }
}

std::vector<ResendPacket> SentPacketHistory::OnNackRequest(const std::vector<uint16_t>& seqs, int64_t nowMs,
                                                           int64_t rttMs) {
    std::vector<ResendPacket> out;
    osal::lock_guard<osal::mutex> guard(mLock);
    if (mPackets.empty()) return out;
    const uint64_t newest = mPackets.rbegin()->first;
    const int64_t gap = mRules.rttDivisor > 0 ? rttMs / mRules.rttDivisor : rttMs;
    for (uint16_t seq : seqs) {
        // The count with these low 16 bits at or behind the newest.
        const uint16_t behind = static_cast<uint16_t>(static_cast<uint16_t>(newest) - seq);
        if (behind > newest) continue;
        auto it = mPackets.find(newest - behind);
        if (it == mPackets.end()) continue;
        Entry& e = it->second;
        if (nowMs - e.createdMs > mRules.maxAgeMs) continue;
        if (e.resendCount >= mRules.maxResends) continue;
        const bool atOnce = mRules.firstResendAtOnce && e.resendCount == 0;
        if (!atOnce && nowMs - e.lastSendMs <= gap) continue;
        e.lastSendMs = nowMs;
        e.resendCount++;
        ResendPacket r;
        r.count = it->first;
        r.seq = seq;
        r.payloadSize = e.payloadSize;
        r.resendCount = e.resendCount;
        r.bytes = e.bytes;
        out.push_back(std::move(r));
    }
    return out;
}

size_t SentPacketHistory::Size() const {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mPackets.size();
}

bool SentPacketHistory::Span(uint64_t* oldest, uint64_t* newest) const {
    osal::lock_guard<osal::mutex> guard(mLock);
    if (mPackets.empty()) return false;
    if (oldest) *oldest = mPackets.begin()->first;
    if (newest) *newest = mPackets.rbegin()->first;
    return true;
}

}  // namespace NetBit

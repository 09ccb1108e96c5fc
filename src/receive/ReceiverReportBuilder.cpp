#include "receive/ReceiverReportBuilder.h"

#include <limits>

#include "osal/LLog.h"
#include "receive/NtpTime.h"
#include "receive/PacketStatistcs.h"
#include "rtcp/ExtendedReports.h"
#include "rtcp/ReceiverReport.h"

namespace zeqmcdn {

void ReceiverReportBuilder::Reset() {
    mLastReportMs = 0;
    mLastRrtrMs = 0;
    mRrtrSent = false;
    mSrArrivalMs = 0;
    mSrNtpSeconds = mSrNtpFraction = 0;
}

void ReceiverReportBuilder::IncomingSRPacket(uint32_t ntp_seconds, uint32_t ntp_fraction, int64_t arrival_ms) {
    mSrNtpSeconds = ntp_seconds;
    mSrNtpFraction = ntp_fraction;
    mSrArrivalMs = arrival_ms > 0 ? arrival_ms : 1;
}

bool ReceiverReportBuilder::NeedSendReport(int64_t now_ms) const {
    return mSrArrivalMs != 0 && mMediaSsrc != 0 && now_ms - mLastReportMs >= kReportIntervalMs;
}

bool ReceiverReportBuilder::NeedSendRRTRReport(int64_t now_ms) const {
    return mMediaSsrc != 0 && (!mRrtrSent || now_ms - mLastRrtrMs >= kRrtrIntervalMs);
}

int64_t ReceiverReportBuilder::NextReportMs() const {
    if (mSrArrivalMs == 0 || mMediaSsrc == 0) return std::numeric_limits<int64_t>::max();
    return mLastReportMs + kReportIntervalMs;
}

int64_t ReceiverReportBuilder::NextRrtrMs() const {
    if (mMediaSsrc == 0) return std::numeric_limits<int64_t>::max();
    return mRrtrSent ? mLastRrtrMs + kRrtrIntervalMs : std::numeric_limits<int64_t>::min();
}

bool ReceiverReportBuilder::BuildRR(uint8_t* buf, size_t* len, size_t capacity, NetBit::PacketStatistcs& stats,
                                    int64_t now_ms) {
    if (!buf || !len || capacity == 0) {
        VLOGE("buildRR failed with error input");
        return false;
    }
    uint8_t fraction = 0;
    uint32_t lost = 0;
    uint32_t highest = 0;
    uint32_t jitter = 0;
    uint64_t expected = 0;
    uint64_t received = 0;
    uint64_t bytes = 0;
    stats.getReport(1, fraction, lost, highest, jitter, expected, received, bytes);
    NetBit::rtcp::ReceiverReport rr;
    rr.sender_ssrc = mSenderSsrc;
    NetBit::rtcp::ReportBlock block;
    block.source_ssrc = mMediaSsrc;
    block.fraction_lost = fraction;
    // The packets lost since the previous report, not a running total: the peers of this system
    // read it that way (a packet analyser will still label it cumulative).
    block.cumulative_lost = lost > 0xFFFFFF ? 0xFFFFFF : lost;
    block.extended_high_seq = highest;
    block.jitter = jitter;
    block.last_sr = ((mSrNtpSeconds & 0xFFFF) << 16) | (mSrNtpFraction >> 16);
    block.delay_since_last_sr = msToCompactNtp(now_ms) - msToCompactNtp(mSrArrivalMs);
    rr.blocks.push_back(block);
    *len = 0;
    const bool ok = rr.Create(buf, len, capacity);
    if (ok) {
        mLastReportMs = now_ms;
    } else {
        VLOGE("failed create ReceiverReport report buffer");
    }
    mSrArrivalMs = 0;
    return ok;
}

bool ReceiverReportBuilder::BuildRRTR(uint8_t* buf, size_t* len, size_t capacity, int64_t now_ms) {
    if (!buf || !len) return false;
    NetBit::rtcp::ExtendedReports xr;
    xr.sender_ssrc = mSenderSsrc;
    xr.has_rrtr = true;
    msToNtp(now_ms, &xr.rrtr.ntp_seconds, &xr.rrtr.ntp_fraction);
    *len = 0;
    if (!xr.Create(buf, len, capacity)) {
        VLOGE("failed create RRTR report buffer");
        return false;
    }
    mLastRrtrMs = now_ms;
    mRrtrSent = true;
    return true;
}

}  // namespace zeqmcdn

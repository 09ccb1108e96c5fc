// Receiver report and receiver-reference-time report of one track: a receiver report answers the
// sender's reports (at most every 5 s, never without one); an RRTR goes out every second once the
// track's SSRC is known, so that the sender's DLRR answer gives the round trip.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NetBit {
class PacketStatistcs;
}

namespace zeqmcdn {

// Thread safety: the participant worker's only.
class ReceiverReportBuilder {
public:
    static constexpr int64_t kReportIntervalMs = 5000;  // receiver reports answer sender reports this often at most
    static constexpr int64_t kRrtrIntervalMs = 1000;    // one RTT sample a second keeps the NACK interval current

    void SetSenderSSRC(uint32_t ssrc) { mSenderSsrc = ssrc; }
    void SetMediaSSRC(uint32_t ssrc) { mMediaSsrc = ssrc; }
    uint32_t MediaSSRC() const { return mMediaSsrc; }
    void Reset();

    // A sender report of the track arrived at `arrival_ms`.
    void IncomingSRPacket(uint32_t ntp_seconds, uint32_t ntp_fraction, int64_t arrival_ms);
    bool NeedSendReport(int64_t now_ms) const;
    bool NeedSendRRTRReport(int64_t now_ms) const;
    // When NeedSendReport / NeedSendRRTRReport turn true by the clock alone; INT64_MAX while only an
    // event can make them (no SSRC yet, no sender report waiting for an answer).
    int64_t NextReportMs() const;
    int64_t NextRrtrMs() const;

    // Write at buf[0..capacity) and set *len; false (logged) when nothing could be written. The
    // pending sender report is answered (cleared) either way.
    bool BuildRR(uint8_t* buf, size_t* len, size_t capacity, NetBit::PacketStatistcs& stats, int64_t now_ms);
    bool BuildRRTR(uint8_t* buf, size_t* len, size_t capacity, int64_t now_ms);

private:
    uint32_t mSenderSsrc = 0;
    uint32_t mMediaSsrc = 0;
    int64_t mLastReportMs = 0;
    int64_t mLastRrtrMs = 0;
    bool mRrtrSent = false;
    int64_t mSrArrivalMs = 0;  // 0 = no sender report waiting for an answer
    uint32_t mSrNtpSeconds = 0;
    uint32_t mSrNtpFraction = 0;
};

}  // namespace zeqmcdn

// Strict reading of the RTCP a client sends, written from RFC 3550 (RR), RFC 3611 (XR RRTR),
// RFC 4585 (generic NACK, PLI), RFC 5104 (FIR) and draft-holmer-rmcat-transport-wide-cc-
// extensions-01 (transport-wide feedback). Every departure from those texts becomes one line of
// text; what could be read is still handed back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrtc {
namespace edge {

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;  // 24-bit signed
    uint32_t highestSeq = 0;
    uint32_t jitter = 0;
    uint32_t lsr = 0;
    uint32_t dlsr = 0;
};

struct RtcpReceiverReport {
    uint32_t sender = 0;
    std::vector<RtcpReportBlock> blocks;
};

struct RtcpRrtr {
    uint32_t sender = 0;
    uint64_t ntp = 0;  // 64-bit NTP time stamp
};

// One DLRR sub-block (RFC 3611, 4.5): the answer to an RRTR of `receiver`.
struct RtcpDlrr {
    uint32_t sender = 0;
    uint32_t receiver = 0;
    uint32_t lastRr = 0;  // the middle 32 bits of the RRTR's NTP time
    uint32_t delay = 0;   // 1/65536 s since that RRTR arrived
};

struct RtcpNack {
    uint32_t sender = 0;
    uint32_t media = 0;
    std::vector<uint16_t> seqs;  // in the order the FCI lists them
};

struct RtcpPli {
    uint32_t sender = 0;
    uint32_t media = 0;
};

struct RtcpFir {
    uint32_t sender = 0;
    uint32_t target = 0;  // the SSRC of the FCI entry
    uint8_t seq = 0;
};

struct RtcpTransportFeedback {
    uint32_t sender = 0;
    uint32_t media = 0;
    uint16_t baseSeq = 0;
    uint8_t feedbackCount = 0;
    int64_t referenceUs = 0;  // 24-bit signed count of 64 ms
    // Every packet the feedback covers: its transport-wide number and whether it arrived, with the
    // arrival time (reference plus the running deltas) for those that did.
    struct Status {
        uint16_t seq = 0;
        bool received = false;
        int64_t arrivalUs = 0;
    };
    std::vector<Status> statuses;
};

struct RtcpFromClient {
    std::vector<RtcpReceiverReport> reports;
    std::vector<RtcpRrtr> rrtrs;
    std::vector<RtcpDlrr> dlrrs;
    std::vector<RtcpNack> nacks;
    std::vector<RtcpPli> plis;
    std::vector<RtcpFir> firs;
    std::vector<RtcpTransportFeedback> feedbacks;
    int otherPackets = 0;  // SR, SDES, BYE, APP and unknown types: counted, not read
};

// Reads a compound packet. Departures are appended to *faults (one line each); reading stops at a
// packet whose header cannot be trusted. False only when the datagram is not RTCP at all.
bool ReadClientRtcp(const uint8_t* data, size_t len, RtcpFromClient* out, std::vector<std::string>* faults);

// True when the datagram looks like RTCP (version 2, packet type 192..223) rather than RTP.
bool LooksLikeRtcp(const uint8_t* data, size_t len);

}  // namespace edge
}  // namespace zrtc

// The RTCP the edge sends (RFC 3550 SR and SDES, RFC 3611 XR DLRR) and NTP time helpers.
#pragma once

#include <cstdint>
#include <string>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

// 64-bit NTP time (seconds since 1900 in the high word) of a Unix time in milliseconds.
uint64_t NtpFromUnixMs(int64_t ms);
// The middle 32 bits of an NTP time: 16.16 seconds.
inline uint32_t CompactNtp(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

struct SenderInfo {
    uint32_t ssrc = 0;
    uint64_t ntp = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

// Appends an SR without report blocks followed by an SDES with one CNAME chunk.
void AppendSrWithCname(const SenderInfo& info, const std::string& cname, Bytes* out);
// Appends an XR with one DLRR sub-block answering `receiver`'s RRTR (RFC 3611, 4.5).
void AppendDlrr(uint32_t sender, uint32_t receiver, uint32_t lastRr, uint32_t delay, Bytes* out);

}  // namespace edge
}  // namespace zrtc

// Local milliseconds as NTP time (RFC 5905): seconds since 1900 and a 32-bit fraction, and the
// compact form (middle 32 bits) that LSR/DLSR and LRR/DLRR fields carry.
#pragma once

#include <cstdint>

namespace zeqmcdn {

constexpr uint64_t kNtpUnixOffsetSeconds = 2208988800ULL;  // 1900-01-01 to 1970-01-01

inline void msToNtp(int64_t ms, uint32_t* seconds, uint32_t* fraction) {
    *seconds = static_cast<uint32_t>(static_cast<uint64_t>(ms / 1000) + kNtpUnixOffsetSeconds);
    *fraction = static_cast<uint32_t>((static_cast<uint64_t>(ms % 1000) << 32) / 1000);
}

inline uint32_t msToCompactNtp(int64_t ms) {
    uint32_t s = 0;
    uint32_t f = 0;
    msToNtp(ms, &s, &f);
    return (s << 16) | (f >> 16);
}

// The round trip an extended report's DLRR item describes (RFC 3611 section 4.5): now - LRR - DLRR
// in 1/65536 s, as ms. False when there is no RRTR to answer (LRR 0) or the result is negative
// (clock steps, or a DLRR longer than the time since our RRTR): such a sample says nothing.
inline bool RttFromDlrr(uint32_t now_compact, uint32_t lrr, uint32_t dlrr, int64_t* rtt_ms) {
    if (lrr == 0) return false;
    const int64_t since_rrtr = static_cast<int32_t>(now_compact - lrr);
    const int64_t rtt_q16 = since_rrtr - static_cast<int64_t>(dlrr);
    if (since_rrtr < 0 || rtt_q16 < 0) return false;
    *rtt_ms = (rtt_q16 * 1000) >> 16;
    return true;
}

}  // namespace zeqmcdn

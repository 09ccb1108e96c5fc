// The RTCP the edge sends a publisher: transport-wide feedback (draft-holmer-rmcat-transport-wide-
// cc-extensions-01, 3.1), generic NACK and PLI (RFC 4585, 6.2.1 and 6.3.1), FIR (RFC 5104, 4.3.1)
// and the XR receiver reference time report (RFC 3611, 4.4).
#pragma once

#include <cstdint>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

// One feedback for the numbers base .. base + arrivalsUs.size() - 1: each arrival in µs on the
// edge's time line (which must be later than 64 ms), or -1 for a packet not received. The first
// and last entries must be received. The reference time is the first arrival, rounded down to
// 64 ms; deltas of more than ±8.19 s do not fit and must be split off by the caller (FitsOneFeedback).
Bytes BuildTransportFeedbackPacket(uint32_t sender, uint32_t media, uint16_t base,
                                   const std::vector<int64_t>& arrivalsUs, uint8_t feedbackCount);
// True when every receive delta of `arrivalsUs` fits the two-byte signed form.
bool FitsOneFeedback(const std::vector<int64_t>& arrivalsUs);
// Generic NACK: the numbers as PID + BLP pairs, one FCI entry per 17 consecutive numbers at most.
Bytes BuildGenericNack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& seqs);
Bytes BuildPliPacket(uint32_t sender, uint32_t media);
Bytes BuildFirPacket(uint32_t sender, uint32_t media, uint8_t seq);
Bytes BuildRrtrPacket(uint32_t sender, uint64_t ntp);

}  // namespace edge
}  // namespace zrtc

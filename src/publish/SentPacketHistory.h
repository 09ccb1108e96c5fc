// The packets a sender has sent, kept to answer the edge's NACKs. Each packet is keyed by the
// sender's 64-bit running packet count (its RTP sequence number is the count's low 16 bits), so the
// order survives the sequence number's wrap; a NACK's 16-bit number is mapped to the nearest
// count behind the newest packet, which is unambiguous while the history holds fewer than 32768.
//
// Trimming: after each insert, while more than `minKept` packets are held and the newest packet's
// RTP timestamp lies more than `trimSpanTicks` after the oldest's (compared modulo 2^32), the
// oldest goes; and whatever the timestamps say, never more than `maxKept` (a stuck or jumping
// timestamp must not let the history grow without end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "osal/Mutex.h"

namespace NetBit {

// A copy of one packet to send again, made under the history's lock.
struct ResendPacket {
    uint64_t count = 0;
    uint16_t seq = 0;
    int payloadSize = 0;  // what the resend byte counters add ("video_resend_bytes" counts payload)
    int resendCount = 0;  // resends including this one
    std::vector<uint8_t> bytes;
};

struct SentPacketHistoryRules {
    size_t minKept;
    size_t maxKept;
    uint32_t trimSpanTicks;
    int64_t maxAgeMs;          // a packet older than this is not resent
    int maxResends;            // resends per packet
    bool firstResendAtOnce;    // the first resend ignores the round-trip gap
    int rttDivisor;            // a resend waits rtt / rttDivisor after the last send

    // Video: 1000 packets are about a second of 720p at 8 Mbit/s; 30000 ticks of the 90 kHz clock
    // are a third of a second. The cap of 3000 packets (about 3 MB of 1000-byte packets) stays
    // above any rate this publisher sends while its NACK answers can still arrive in time.
    // Resends wait one round trip (a NACK sent before the last resend could arrive is a
    // duplicate), at most 6 per packet, none after 10 s.
    static SentPacketHistoryRules Video() { return {1000, 3000, 30000, 9999, 6, false, 1}; }
    // Audio: 100 packets are two seconds of 20 ms frames; 30000 ticks are 625 ms at 48 kHz. The
    // cap of 500 packets is ten seconds of 20 ms frames, the age beyond which nothing is resent.
    // The first resend goes at once (audio frames are small and late audio is useless), later ones
    // half a round trip apart, at most 6 per packet like video.
    static SentPacketHistoryRules Audio() { return {100, 500, 30000, 9999, 6, true, 2}; }
};

// Thread safety: every method may be called from any thread (the sending thread inserts, the
// participant's worker answers NACKs); one internal lock guards the packets, and nothing handed
// out points into them.
class SentPacketHistory {
public:
    explicit SentPacketHistory(const SentPacketHistoryRules& rules) : mRules(rules) {}
    SentPacketHistory(const SentPacketHistory&) = delete;
    SentPacketHistory& operator=(const SentPacketHistory&) = delete;

    // Stores a copy of packet[0..size) sent at `nowMs` as packet `count`. A count already held is
    // ignored (false).
    bool Insert(uint64_t count, uint32_t rtpTimestamp, const uint8_t* packet, int size, int payloadSize,
                int64_t nowMs);

    // For each NACKed sequence number, a copy of the packet when it may be resent now; its resend
    // count and last send time are updated. Numbers not held, too old or resent too recently are
    // left out.
    std::vector<ResendPacket> OnNackRequest(const std::vector<uint16_t>& seqs, int64_t nowMs, int64_t rttMs);

    size_t Size() const;
    // Oldest and newest count held; false when empty.
    bool Span(uint64_t* oldest, uint64_t* newest) const;

private:
    struct Entry {
        uint32_t rtpTimestamp;
        int payloadSize;
        int64_t createdMs;
        int64_t lastSendMs;
        int resendCount;
        std::vector<uint8_t> bytes;
    };
    void TrimLocked();

    const SentPacketHistoryRules mRules;
    mutable osal::mutex mLock;
    std::map<uint64_t, Entry> mPackets;  // guarded by mLock
};

}  // namespace NetBit

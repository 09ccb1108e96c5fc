#include "RtcpReader.h"

namespace zrtc {
namespace edge {

namespace {

uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

constexpr uint8_t kRr = 201, kXr = 207, kRtpfb = 205, kPsfb = 206;

std::string Where(uint8_t pt, int fmt) { return "RTCP " + std::to_string(pt) + "/" + std::to_string(fmt); }

void ReadRr(const uint8_t* p, size_t n, int count, RtcpFromClient* out, std::vector<std::string>* faults) {
    // RFC 3550, 6.4.2: sender SSRC then `count` blocks of 24 bytes; profile extensions may follow.
    if (n < 4 + size_t(count) * 24) {
        faults->push_back(Where(kRr, count) + ": " + std::to_string(count) + " report blocks need " +
                          std::to_string(4 + count * 24) + " bytes, packet has " + std::to_string(n));
        return;
    }
    RtcpReceiverReport rr;
    rr.sender = Get32(p);
    for (int i = 0; i < count; ++i) {
        const uint8_t* b = p + 4 + i * 24;
        RtcpReportBlock block;
        block.ssrc = Get32(b);
        block.fractionLost = b[4];
        int32_t lost = static_cast<int32_t>((uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7]);
        if (lost & 0x800000) lost -= 0x1000000;
        block.cumulativeLost = lost;
        block.highestSeq = Get32(b + 8);
        block.jitter = Get32(b + 12);
        block.lsr = Get32(b + 16);
        block.dlsr = Get32(b + 20);
        if (block.lsr == 0 && block.dlsr != 0)
            faults->push_back(Where(kRr, count) + ": DLSR " + std::to_string(block.dlsr) + " without an LSR");
        rr.blocks.push_back(block);
    }
    out->reports.push_back(rr);
}

void ReadXr(const uint8_t* p, size_t n, RtcpFromClient* out, std::vector<std::string>* faults) {
    // RFC 3611, 3: sender SSRC then report blocks {BT, type-specific, block length in words}.
    const uint32_t sender = Get32(p);
    size_t pos = 4;
    while (pos < n) {
        if (pos + 4 > n) {
            faults->push_back("RTCP XR: " + std::to_string(n - pos) + " bytes left after the last block");
            return;
        }
        const uint8_t bt = p[pos];
        const size_t words = Get16(p + pos + 2);
        if (pos + 4 + words * 4 > n) {
            faults->push_back("RTCP XR: block type " + std::to_string(bt) + " claims " + std::to_string(words) +
                              " words, " + std::to_string((n - pos - 4) / 4) + " are there");
            return;
        }
        if (bt == 4) {  // receiver reference time (4.4): block length 2, one NTP time stamp
            if (words != 2) {
                faults->push_back("RTCP XR: RRTR block length " + std::to_string(words) + ", must be 2");
            } else {
                RtcpRrtr r;
                r.sender = sender;
                r.ntp = (uint64_t{Get32(p + pos + 4)} << 32) | Get32(p + pos + 8);
                out->rrtrs.push_back(r);
            }
        }
        if (bt == 5) {  // DLRR (4.5): three words per sub-block
            if (words % 3 != 0) {
                faults->push_back("RTCP XR: DLRR block length " + std::to_string(words) + ", not a multiple of 3");
            } else {
                for (size_t k = 0; k < words; k += 3) {
                    RtcpDlrr d;
                    d.sender = sender;
                    d.receiver = Get32(p + pos + 4 + k * 4);
                    d.lastRr = Get32(p + pos + 8 + k * 4);
                    d.delay = Get32(p + pos + 12 + k * 4);
                    out->dlrrs.push_back(d);
                }
            }
        }
        pos += 4 + words * 4;
    }
}

void ReadTransportFeedback(const uint8_t* p, size_t n, RtcpFromClient* out, std::vector<std::string>* faults) {
    const std::string where = Where(kRtpfb, 15);
    // Two SSRCs, base sequence, status count, 24-bit reference time, feedback count (draft, 3.1).
    if (n < 16) {
        faults->push_back(where + ": " + std::to_string(n) + " bytes, the fixed part needs 16");
        return;
    }
    RtcpTransportFeedback fb;
    fb.sender = Get32(p);
    fb.media = Get32(p + 4);
    fb.baseSeq = Get16(p + 8);
    const size_t count = Get16(p + 10);
    int32_t ref = static_cast<int32_t>((uint32_t{p[12]} << 16) | (uint32_t{p[13]} << 8) | p[14]);
    if (ref & 0x800000) ref -= 0x1000000;
    fb.referenceUs = int64_t{ref} * 64000;
    fb.feedbackCount = p[15];
    if (count == 0) faults->push_back(where + ": packet status count 0");
    // Packet status chunks until `count` symbols are known; 0 not received, 1 small, 2 large delta.
    std::vector<uint8_t> symbols;
    size_t pos = 16;
    while (symbols.size() < count) {
        if (pos + 2 > n) {
            faults->push_back(where + ": chunks end after " + std::to_string(symbols.size()) + " of " +
                              std::to_string(count) + " statuses");
            return;
        }
        const uint16_t chunk = Get16(p + pos);
        pos += 2;
        if ((chunk & 0x8000) == 0) {  // run length chunk
            const uint8_t symbol = (chunk >> 13) & 3;
            const size_t run = chunk & 0x1FFF;
            if (symbol == 3) faults->push_back(where + ": run length chunk with the reserved symbol 3");
            if (run == 0) faults->push_back(where + ": run length chunk of length 0");
            if (symbols.size() + run > count)
                faults->push_back(where + ": run of " + std::to_string(run) + " passes the status count " +
                                  std::to_string(count));
            for (size_t i = 0; i < run && symbols.size() < count; ++i) symbols.push_back(symbol);
        } else if ((chunk & 0x4000) == 0) {  // status vector, 14 one-bit symbols
            for (int i = 13; i >= 0; --i) {
                const uint8_t symbol = (chunk >> i) & 1;
                if (symbols.size() < count) symbols.push_back(symbol);
                else if (symbol != 0) faults->push_back(where + ": status vector marks packets past the status count");
            }
        } else {  // status vector, 7 two-bit symbols
            for (int i = 6; i >= 0; --i) {
                const uint8_t symbol = (chunk >> (2 * i)) & 3;
                if (symbol == 3) faults->push_back(where + ": status vector with the reserved symbol 3");
                if (symbols.size() < count) symbols.push_back(symbol);
                else if (symbol != 0) faults->push_back(where + ": status vector marks packets past the status count");
            }
        }
    }
    int64_t t = fb.referenceUs;
    for (size_t i = 0; i < count; ++i) {
        RtcpTransportFeedback::Status s;
        s.seq = static_cast<uint16_t>(fb.baseSeq + i);
        if (symbols[i] == 1 || symbols[i] == 2) {
            const size_t width = symbols[i] == 1 ? 1 : 2;
            if (pos + width > n) {
                faults->push_back(where + ": receive deltas end at packet " + std::to_string(i) + " of " +
                                  std::to_string(count));
                return;
            }
            const int64_t delta = width == 1 ? p[pos] : static_cast<int16_t>(Get16(p + pos));
            pos += width;
            t += delta * 250;
            s.received = true;
            s.arrivalUs = t;
        }
        fb.statuses.push_back(s);
    }
    if (n - pos > 3) faults->push_back(where + ": " + std::to_string(n - pos) + " bytes after the receive deltas");
    out->feedbacks.push_back(std::move(fb));
}

void ReadRtpfb(const uint8_t* p, size_t n, int fmt, RtcpFromClient* out, std::vector<std::string>* faults) {
    if (n < 8) {
        faults->push_back(Where(kRtpfb, fmt) + ": no room for the two SSRCs");
        return;
    }
    if (fmt == 15) {
        ReadTransportFeedback(p, n, out, faults);
        return;
    }
    if (fmt != 1) {
        faults->push_back(Where(kRtpfb, fmt) + ": unknown feedback message type");
        return;
    }
    // Generic NACK (RFC 4585, 6.2.1): at least one FCI {PID, BLP}.
    RtcpNack nack;
    nack.sender = Get32(p);
    nack.media = Get32(p + 4);
    if (n == 8) faults->push_back("generic NACK without an FCI entry");
    for (size_t pos = 8; pos + 4 <= n; pos += 4) {
        const uint16_t pid = Get16(p + pos);
        const uint16_t blp = Get16(p + pos + 2);
        nack.seqs.push_back(pid);
        for (int b = 0; b < 16; ++b)
            if (blp & (1u << b)) nack.seqs.push_back(static_cast<uint16_t>(pid + b + 1));
    }
    if (nack.media == 0) faults->push_back("generic NACK with media source SSRC 0");
    out->nacks.push_back(std::move(nack));
}

void ReadPsfb(const uint8_t* p, size_t n, int fmt, RtcpFromClient* out, std::vector<std::string>* faults) {
    if (n < 8) {
        faults->push_back(Where(kPsfb, fmt) + ": no room for the two SSRCs");
        return;
    }
    const uint32_t sender = Get32(p);
    const uint32_t media = Get32(p + 4);
    if (fmt == 1) {  // PLI (RFC 4585, 6.3.1): no FCI
        if (n != 8) faults->push_back("PLI with " + std::to_string(n - 8) + " bytes of FCI (must have none)");
        out->plis.push_back({sender, media});
        return;
    }
    if (fmt == 4) {  // FIR (RFC 5104, 4.3.1): media source 0; FCI {SSRC, seq, 24 reserved zero bits}
        if (media != 0) faults->push_back("FIR with media source SSRC " + std::to_string(media) + " (must be 0)");
        if (n == 8 || (n - 8) % 8 != 0)
            faults->push_back("FIR with " + std::to_string(n - 8) + " bytes of FCI (entries are 8 bytes)");
        for (size_t pos = 8; pos + 8 <= n; pos += 8) {
            if (p[pos + 5] != 0 || p[pos + 6] != 0 || p[pos + 7] != 0)
                faults->push_back("FIR entry with non-zero reserved bits");
            out->firs.push_back({sender, Get32(p + pos), p[pos + 4]});
        }
        return;
    }
    faults->push_back(Where(kPsfb, fmt) + ": unknown feedback message type");
}

}  // namespace

bool LooksLikeRtcp(const uint8_t* data, size_t len) {
    return len >= 4 && (data[0] >> 6) == 2 && data[1] >= 192 && data[1] <= 223;
}

bool ReadClientRtcp(const uint8_t* data, size_t len, RtcpFromClient* out, std::vector<std::string>* faults) {
    if (!LooksLikeRtcp(data, len)) return false;
    size_t pos = 0;
    while (pos < len) {
        // Common header (RFC 3550, 6.4.1): V=2, P, count/FMT, PT, length in words minus one.
        if (len - pos < 4) {
            faults->push_back("RTCP: " + std::to_string(len - pos) + " stray bytes after the last packet");
            return true;
        }
        const uint8_t* h = data + pos;
        const size_t size = (size_t(Get16(h + 2)) + 1) * 4;
        if ((h[0] >> 6) != 2) {
            faults->push_back("RTCP: version " + std::to_string(h[0] >> 6) + " at byte " + std::to_string(pos));
            return true;
        }
        if (size > len - pos) {
            faults->push_back("RTCP " + std::to_string(h[1]) + ": length " + std::to_string(size) + " bytes, " +
                              std::to_string(len - pos) + " left in the datagram");
            return true;
        }
        size_t body = size - 4;
        if (h[0] & 0x20) {  // padding: only on the last packet, its count in the last byte
            const size_t pad = h[size - 1];
            if (pos + size != len) faults->push_back("RTCP: padding bit on a packet that is not the last");
            if (pad == 0 || pad > body) {
                faults->push_back("RTCP: padding count " + std::to_string(pad) + " in a body of " + std::to_string(body));
                if (pad > body) body = 0;
            } else {
                body -= pad;
            }
        }
        const int count = h[0] & 0x1F;
        const uint8_t* p = h + 4;
        switch (h[1]) {
            case kRr:
                if (body < 4) faults->push_back("RTCP RR without a sender SSRC");
                else ReadRr(p, body, count, out, faults);
                break;
            case kXr:
                if (body < 4) faults->push_back("RTCP XR without a sender SSRC");
                else ReadXr(p, body, out, faults);
                break;
            case kRtpfb: ReadRtpfb(p, body, count, out, faults); break;
            case kPsfb: ReadPsfb(p, body, count, out, faults); break;
            default: ++out->otherPackets; break;
        }
        pos += size;
    }
    return true;
}

}  // namespace edge
}  // namespace zrtc

#include "PublishRtcpWriter.h"

#include <algorithm>

namespace zrtc {
namespace edge {

namespace {

constexpr uint8_t kRtpfb = 205, kPsfb = 206, kXr = 207;
constexpr int64_t kTickUs = 250;        // receive delta unit
constexpr int64_t kReferenceUs = 64000;  // reference time unit

void Put16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
// Common header with FMT/RC `fmt`, type `pt`; the length is filled by Finish.
Bytes Start(uint8_t fmt, uint8_t pt) { return Bytes{static_cast<uint8_t>(0x80 | fmt), pt, 0, 0}; }
// RFC 3550, 6.4.1: length in 32-bit words minus one; padding (P bit, count in the last octet) to a
// word boundary.
Bytes Finish(Bytes b) {
    const size_t pad = (4 - b.size() % 4) % 4;
    if (pad != 0) {
        b[0] |= 0x20;
        for (size_t i = 1; i < pad; ++i) b.push_back(0);
        b.push_back(static_cast<uint8_t>(pad));
    }
    const size_t words = b.size() / 4 - 1;
    b[2] = static_cast<uint8_t>(words >> 8);
    b[3] = static_cast<uint8_t>(words);
    return b;
}

}  // namespace

bool FitsOneFeedback(const std::vector<int64_t>& arrivalsUs) {
    int64_t last = -1;
    for (int64_t a : arrivalsUs) {
        if (a < 0) continue;
        if (last < 0) last = a / kReferenceUs * kReferenceUs;
        const int64_t ticks = a / kTickUs - last / kTickUs;
        if (ticks < INT16_MIN || ticks > INT16_MAX) return false;
        last = a;
    }
    return true;
}

Bytes BuildTransportFeedbackPacket(uint32_t sender, uint32_t media, uint16_t base,
                                   const std::vector<int64_t>& arrivalsUs, uint8_t feedbackCount) {
    Bytes b = Start(15, kRtpfb);
    Put32(&b, sender);
    Put32(&b, media);
    Put16(&b, base);
    Put16(&b, static_cast<uint32_t>(arrivalsUs.size()));
    int64_t first = -1;
    for (int64_t a : arrivalsUs)
        if (a >= 0 && first < 0) first = a;
    const int64_t reference = std::max<int64_t>(first, 0) / kReferenceUs;
    b.push_back(static_cast<uint8_t>(reference >> 16));
    b.push_back(static_cast<uint8_t>(reference >> 8));
    b.push_back(static_cast<uint8_t>(reference));
    b.push_back(feedbackCount);
    // Symbols and deltas: 1 = small (one byte, 0..63.75 ms), 2 = large or negative (two bytes).
    std::vector<uint8_t> symbols;
    Bytes deltas;
    int64_t lastTicks = reference * kReferenceUs / kTickUs;
    for (int64_t a : arrivalsUs) {
        if (a < 0) {
            symbols.push_back(0);
            continue;
        }
        const int64_t ticks = a / kTickUs;
        const int64_t delta = ticks - lastTicks;
        lastTicks = ticks;
        if (delta >= 0 && delta <= 255) {
            symbols.push_back(1);
            deltas.push_back(static_cast<uint8_t>(delta));
        } else {
            symbols.push_back(2);
            Put16(&deltas, static_cast<uint16_t>(static_cast<int16_t>(delta)));
        }
    }
    // Status vector chunks of seven two-bit symbols (draft 3.1.4): T = 1, S = 1.
    for (size_t i = 0; i < symbols.size(); i += 7) {
        uint16_t chunk = 0xC000;
        for (size_t k = 0; k < 7; ++k) {
            const uint8_t s = i + k < symbols.size() ? symbols[i + k] : 0;
            chunk |= static_cast<uint16_t>(s << (2 * (6 - k)));
        }
        Put16(&b, chunk);
    }
    b.insert(b.end(), deltas.begin(), deltas.end());
    return Finish(std::move(b));
}

Bytes BuildGenericNack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& seqs) {
    Bytes b = Start(1, kRtpfb);
    Put32(&b, sender);
    Put32(&b, media);
    std::vector<uint16_t> sorted(seqs);
    // Ascending in sequence space from the first: a run that wraps stays in order.
    if (!sorted.empty()) {
        const uint16_t origin = sorted.front();
        std::sort(sorted.begin(), sorted.end(), [origin](uint16_t x, uint16_t y) {
            return static_cast<uint16_t>(x - origin) < static_cast<uint16_t>(y - origin);
        });
    }
    for (size_t i = 0; i < sorted.size();) {
        const uint16_t pid = sorted[i];
        uint16_t blp = 0;
        size_t j = i + 1;
        while (j < sorted.size()) {
            const uint16_t d = static_cast<uint16_t>(sorted[j] - pid);
            if (d == 0) {
                ++j;
                continue;
            }
            if (d > 16) break;
            blp |= static_cast<uint16_t>(1u << (d - 1));
            ++j;
        }
        Put16(&b, pid);
        Put16(&b, blp);
        i = j;
    }
    return Finish(std::move(b));
}

Bytes BuildPliPacket(uint32_t sender, uint32_t media) {
    Bytes b = Start(1, kPsfb);
    Put32(&b, sender);
    Put32(&b, media);
    return Finish(std::move(b));
}

Bytes BuildFirPacket(uint32_t sender, uint32_t media, uint8_t seq) {
    Bytes b = Start(4, kPsfb);
    Put32(&b, sender);
    Put32(&b, 0);  // RFC 5104, 4.3.1.2: the media source SSRC is 0; the FCI names the target
    Put32(&b, media);
    b.push_back(seq);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    return Finish(std::move(b));
}

Bytes BuildRrtrPacket(uint32_t sender, uint64_t ntp) {
    Bytes b = Start(0, kXr);
    Put32(&b, sender);
    b.push_back(4);  // BT: receiver reference time
    b.push_back(0);
    Put16(&b, 2);
    Put32(&b, static_cast<uint32_t>(ntp >> 32));
    Put32(&b, static_cast<uint32_t>(ntp));
    return Finish(std::move(b));
}

}  // namespace edge
}  // namespace zrtc

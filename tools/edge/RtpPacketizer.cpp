#include "RtpPacketizer.h"

#include <algorithm>

namespace zrtc {
namespace edge {

namespace {

void Put16(Bytes* out, size_t v) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

// Fragments `nal` after its `headerLen` header bytes, each fragment prefixed by `prefix(start, end)`.
template <typename Prefix>
void Fragment(const Bytes& nal, size_t headerLen, size_t maxPayload, size_t prefixLen, Prefix prefix,
              std::vector<Bytes>* out) {
    if (maxPayload <= prefixLen) return;  // no room for data: nothing sensible to send
    const size_t room = maxPayload - prefixLen;
    for (size_t pos = headerLen; pos < nal.size(); pos += room) {
        const size_t n = std::min(room, nal.size() - pos);
        Bytes p = prefix(pos == headerLen, pos + n == nal.size());
        p.insert(p.end(), nal.begin() + static_cast<std::ptrdiff_t>(pos),
                 nal.begin() + static_cast<std::ptrdiff_t>(pos + n));
        out->push_back(std::move(p));
    }
}

}  // namespace

Bytes BigEndian(uint64_t value, int bytes) {
    Bytes out(static_cast<size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    return out;
}

namespace {

bool IsH264ParameterSet(const Bytes& nal) { return !nal.empty() && ((nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8); }

// VPS, SPS, PPS.
bool IsHevcParameterSet(const Bytes& nal) {
    if (nal.size() < 2) return false;
    const int type = (nal[0] >> 1) & 0x3F;
    return type >= 32 && type <= 34;
}

// Aggregates the run of parameter sets that starts at nals[i] into one packet when two or more of
// them fit in `maxPayload`; returns how many NAL units went in (0: none, send them alone).
//   H.264 STAP-A (RFC 6184, 5.7.1): header F|NRI|24, the highest NRI of the units, F set when any
//   unit's is; HEVC AP (RFC 7798, 4.4.2): payload header F|48|LayerId|TID with the lowest LayerId
//   and TID of the units, F set when any unit's is. Then per unit its 16-bit size and the unit.
size_t Aggregate(const std::vector<Bytes>& nals, size_t i, bool hevc, size_t maxPayload, std::vector<Bytes>* out) {
    const size_t headerLen = hevc ? 2 : 1;
    size_t j = i;
    size_t size = headerLen;
    while (j < nals.size() && (hevc ? IsHevcParameterSet(nals[j]) : IsH264ParameterSet(nals[j])) &&
           size + 2 + nals[j].size() <= maxPayload) {
        size += 2 + nals[j].size();
        ++j;
    }
    if (j - i < 2) return 0;
    Bytes p;
    p.reserve(size);
    if (hevc) {
        uint8_t f = 0;
        int layer = 63, tid = 7;
        for (size_t k = i; k < j; ++k) {
            f |= nals[k][0] & 0x80;
            layer = std::min(layer, ((nals[k][0] & 1) << 5) | (nals[k][1] >> 3));
            tid = std::min(tid, nals[k][1] & 7);
        }
        p.push_back(static_cast<uint8_t>(f | (48 << 1) | (layer >> 5)));
        p.push_back(static_cast<uint8_t>(((layer & 0x1F) << 3) | tid));
    } else {
        uint8_t f = 0, nri = 0;
        for (size_t k = i; k < j; ++k) {
            f |= nals[k][0] & 0x80;
            nri = std::max<uint8_t>(nri, nals[k][0] & 0x60);
        }
        p.push_back(static_cast<uint8_t>(f | nri | 24));
    }
    for (size_t k = i; k < j; ++k) {
        Put16(&p, nals[k].size());
        p.insert(p.end(), nals[k].begin(), nals[k].end());
    }
    out->push_back(std::move(p));
    return j - i;
}

}  // namespace

std::vector<Bytes> PacketizeH264(const std::vector<Bytes>& nals, size_t maxPayload, bool aggregate) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < nals.size(); ++i) {
        const Bytes& nal = nals[i];
        if (nal.empty()) continue;
        if (aggregate) {
            const size_t taken = Aggregate(nals, i, false, maxPayload, &out);
            if (taken > 0) {
                i += taken - 1;
                continue;
            }
        }
        if (nal.size() <= maxPayload) {
            out.push_back(nal);
            continue;
        }
        // FU-A (RFC 6184, 5.8): indicator F|NRI|28, header S|E|R|type.
        const int type = nal[0] & 0x1F;
        const uint8_t indicator = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
        Fragment(nal, 1, maxPayload, 2,
                 [&](bool s, bool e) {
                     return Bytes{indicator, static_cast<uint8_t>((s ? 0x80 : 0) | (e ? 0x40 : 0) | type)};
                 },
                 &out);
    }
    return out;
}

std::vector<Bytes> PacketizeHevc(const std::vector<Bytes>& nals, size_t maxPayload, bool aggregate) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < nals.size(); ++i) {
        const Bytes& nal = nals[i];
        if (nal.size() < 2) continue;
        if (aggregate) {
            const size_t taken = Aggregate(nals, i, true, maxPayload, &out);
            if (taken > 0) {
                i += taken - 1;
                continue;
            }
        }
        if (nal.size() <= maxPayload) {
            out.push_back(nal);
            continue;
        }
        // FU (RFC 7798, 4.4.3): payload header with type 49, then S|E|type.
        const int type = (nal[0] >> 1) & 0x3F;
        const uint8_t h0 = static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1));
        const uint8_t h1 = nal[1];
        Fragment(nal, 2, maxPayload, 3,
                 [&](bool s, bool e) {
                     return Bytes{h0, h1, static_cast<uint8_t>((s ? 0x80 : 0) | (e ? 0x40 : 0) | type)};
                 },
                 &out);
    }
    return out;
}

Bytes BuildRtp(const RtpHeaderFields& h, const std::vector<RtpExtension>& ext, const uint8_t* payload, size_t len,
               uint8_t findId, size_t* extOffset) {
    Bytes p;
    p.reserve(12 + 4 + 40 + len + h.padding);
    p.push_back(static_cast<uint8_t>(0x80 | (h.padding ? 0x20 : 0) | (ext.empty() ? 0 : 0x10)));
    p.push_back(static_cast<uint8_t>((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F)));
    Put16(&p, h.seq);
    for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(h.timestamp >> s));
    for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(h.ssrc >> s));
    if (extOffset != nullptr) *extOffset = 0;
    if (!ext.empty()) {
        const size_t start = p.size();
        p.insert(p.end(), {0xBE, 0xDE, 0, 0});
        for (const RtpExtension& e : ext) {
            p.push_back(static_cast<uint8_t>((e.id << 4) | ((e.value.size() - 1) & 0xF)));
            if (e.id == findId && extOffset != nullptr) *extOffset = p.size();
            p.insert(p.end(), e.value.begin(), e.value.end());
        }
        while ((p.size() - start) % 4 != 0) p.push_back(0);
        const size_t words = (p.size() - start - 4) / 4;
        p[start + 2] = static_cast<uint8_t>(words >> 8);
        p[start + 3] = static_cast<uint8_t>(words);
    }
    if (len != 0) p.insert(p.end(), payload, payload + len);
    if (h.padding != 0) {
        p.insert(p.end(), h.padding - 1u, 0);
        p.push_back(h.padding);
    }
    return p;
}

}  // namespace edge
}  // namespace zrtc

#include "RtcpWriter.h"

namespace zrtc {
namespace edge {

namespace {

// Seconds from 1900 (NTP era 0) to 1970 (the Unix epoch).
constexpr uint64_t kNtpUnixOffset = 2208988800u;

void Put32(Bytes* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

// Common header with the length field filled in once the packet is complete.
size_t Begin(Bytes* out, uint8_t countOrFmt, uint8_t type) {
    const size_t start = out->size();
    out->insert(out->end(), {static_cast<uint8_t>(0x80 | countOrFmt), type, 0, 0});
    return start;
}

void End(Bytes* out, size_t start) {
    while ((out->size() - start) % 4 != 0) out->push_back(0);
    const size_t words = (out->size() - start) / 4 - 1;
    (*out)[start + 2] = static_cast<uint8_t>(words >> 8);
    (*out)[start + 3] = static_cast<uint8_t>(words);
}

}  // namespace

uint64_t NtpFromUnixMs(int64_t ms) {
    const uint64_t seconds = static_cast<uint64_t>(ms / 1000) + kNtpUnixOffset;
    const uint64_t fraction = (static_cast<uint64_t>(ms % 1000) << 32) / 1000;
    return (seconds << 32) | fraction;
}

void AppendSrWithCname(const SenderInfo& info, const std::string& cname, Bytes* out) {
    size_t start = Begin(out, 0, 200);
    Put32(out, info.ssrc);
    Put32(out, static_cast<uint32_t>(info.ntp >> 32));
    Put32(out, static_cast<uint32_t>(info.ntp));
    Put32(out, info.rtpTimestamp);
    Put32(out, info.packets);
    Put32(out, info.octets);
    End(out, start);
    // SDES (6.5): one chunk {SSRC, CNAME item, end of list}, padded to a word with zeros.
    start = Begin(out, 1, 202);
    Put32(out, info.ssrc);
    out->push_back(1);
    out->push_back(static_cast<uint8_t>(cname.size()));
    out->insert(out->end(), cname.begin(), cname.end());
    out->push_back(0);
    End(out, start);
}

void AppendDlrr(uint32_t sender, uint32_t receiver, uint32_t lastRr, uint32_t delay, Bytes* out) {
    const size_t start = Begin(out, 0, 207);
    Put32(out, sender);
    out->insert(out->end(), {5, 0, 0, 3});  // DLRR, one sub-block of three words
    Put32(out, receiver);
    Put32(out, lastRr);
    Put32(out, delay);
    End(out, start);
}

}  // namespace edge
}  // namespace zrtc

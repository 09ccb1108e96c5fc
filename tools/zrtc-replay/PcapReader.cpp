#include "PcapReader.h"

#include <cstring>

#include "osal/LLog.h"

namespace zrtc {
namespace replay {

namespace {

constexpr uint32_t kMagicUs = 0xA1B2C3D4u;
constexpr uint32_t kMagicNs = 0xA1B23C4Du;
constexpr size_t kGlobalHeader = 24;
constexpr size_t kRecordHeader = 16;

constexpr uint32_t kLinkEthernet = 1;
constexpr uint32_t kLinkRaw = 101;
constexpr uint32_t kLinkLinuxCooked = 113;
constexpr uint32_t kLinkIpv4 = 228;
constexpr uint32_t kLinkIpv6 = 229;

constexpr uint8_t kProtoUdp = 17;

uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

PcapReader::PcapReader(const uint8_t* data, size_t size) : mData(data), mSize(data ? size : 0) {}

bool PcapReader::Refuse(const std::string& why) {
    if (mError.empty()) {
        mError = why + " at byte " + std::to_string(mPos);
        VLOGE("pcap: capture refused: %s\n", mError.c_str());
    }
    return false;
}

uint32_t PcapReader::U32(size_t at) const {
    uint32_t v = 0;
    std::memcpy(&v, mData + at, 4);  // the file's byte order is the writer's
    return mSwapped ? Swap32(v) : v;
}

uint16_t PcapReader::U16(size_t at) const {
    uint16_t v = 0;
    std::memcpy(&v, mData + at, 2);
    return mSwapped ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

bool PcapReader::ReadHeader() {
    if (mSize < kGlobalHeader) return Refuse("no global header");
    uint32_t magic = 0;
    std::memcpy(&magic, mData, 4);
    if (magic == kMagicUs || magic == kMagicNs) {
        mSwapped = false;
    } else if (Swap32(magic) == kMagicUs || Swap32(magic) == kMagicNs) {
        mSwapped = true;
        magic = Swap32(magic);
    } else {
        return Refuse("not a pcap file (magic)");
    }
    mNanoseconds = magic == kMagicNs;
    if (U16(4) != 2) return Refuse("version " + std::to_string(U16(4)) + " is not 2");
    mLinkType = U32(20) & 0x0FFFFFFFu;  // the top bits carry FCS information
    if (mLinkType != kLinkEthernet && mLinkType != kLinkRaw && mLinkType != kLinkLinuxCooked &&
        mLinkType != kLinkIpv4 && mLinkType != kLinkIpv6)
        return Refuse("link type " + std::to_string(mLinkType) + " is not read");
    mPos = kGlobalHeader;
    mHeaderDone = true;
    return true;
}

bool PcapReader::Next(PcapDatagram* out) {
    if (Refused()) return false;
    if (!mHeaderDone && !ReadHeader()) return false;
    while (mPos < mSize) {
        if (mSize - mPos < kRecordHeader) return Refuse("truncated record header");
        const uint32_t sec = U32(mPos), frac = U32(mPos + 4), incl = U32(mPos + 8), orig = U32(mPos + 12);
        if (incl > kMaxRecordBytes) return Refuse("record of " + std::to_string(incl) + " bytes");
        if (incl > orig) return Refuse("captured length above the original length");
        if (frac >= (mNanoseconds ? 1000000000u : 1000000u)) return Refuse("sub-second field out of range");
        if (mSize - mPos - kRecordHeader < incl) return Refuse("truncated record");
        const uint8_t* p = mData + mPos + kRecordHeader;
        mPos += kRecordHeader + incl;
        ++mRecords;
        out->timeUs = static_cast<int64_t>(sec) * 1000000 + (mNanoseconds ? frac / 1000 : frac);
        size_t skip = 0;
        bool ip = true;
        if (mLinkType == kLinkEthernet) {
            skip = 14;
            ip = incl >= skip && (Be16(p + 12) == 0x0800 || Be16(p + 12) == 0x86DD);
        } else if (mLinkType == kLinkLinuxCooked) {
            skip = 16;
            ip = incl >= skip && (Be16(p + 14) == 0x0800 || Be16(p + 14) == 0x86DD);
        }
        if (ip && TakeIp(p + skip, incl - skip, out)) return true;
        ++mSkipped;
    }
    return false;
}

bool PcapReader::TakeIp(const uint8_t* p, size_t len, PcapDatagram* out) {
    if (len < 1) return false;
    const uint8_t* udp = nullptr;
    size_t avail = 0;
    const int version = p[0] >> 4;
    if (version == 4 && mLinkType != kLinkIpv6) {
        const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
        if (ihl < 20 || len < ihl) return false;
        const size_t total = Be16(p + 2);
        if (total < ihl || total > len) return false;  // a snapped record holds no whole datagram
        if (p[9] != kProtoUdp) return false;
        if ((Be16(p + 6) & 0x3FFF) != 0) return false;  // a fragment (more follow, or an offset)
        out->ipv6 = false;
        std::memset(out->srcIp, 0, sizeof(out->srcIp));
        std::memset(out->dstIp, 0, sizeof(out->dstIp));
        std::memcpy(out->srcIp, p + 12, 4);
        std::memcpy(out->dstIp, p + 16, 4);
        udp = p + ihl;
        avail = total - ihl;
    } else if (version == 6 && mLinkType != kLinkIpv4) {
        if (len < 40) return false;
        const size_t payload = Be16(p + 4);
        if (40 + payload > len) return false;
        if (p[6] != kProtoUdp) return false;  // extension headers are not followed
        out->ipv6 = true;
        std::memcpy(out->srcIp, p + 8, 16);
        std::memcpy(out->dstIp, p + 24, 16);
        udp = p + 40;
        avail = payload;
    } else {
        return false;
    }
    if (avail < 8) return false;
    const size_t udpLen = Be16(udp + 4);
    if (udpLen < 8 || udpLen > avail) return false;
    out->srcPort = Be16(udp);
    out->dstPort = Be16(udp + 2);
    out->payload = udp + 8;
    out->size = udpLen - 8;
    return true;
}

}  // namespace replay
}  // namespace zrtc

#include "PcapWriter.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace zrtc {
namespace edge {

namespace {

// Link type 101: raw IP, version from the first nibble.
constexpr uint32_t kLinkRaw = 101;

void Put16(Bytes* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}

uint16_t Checksum(const Bytes& b, size_t from, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2) sum += (uint32_t{b[from + i]} << 8) | b[from + i + 1];
    if (len % 2) sum += uint32_t{b[from + len - 1]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::~PcapWriter() {
    if (mFile != nullptr) std::fclose(mFile);
}

bool PcapWriter::Open(const std::string& path, std::string* error) {
    mFile = std::fopen(path.c_str(), "wb");
    if (mFile == nullptr) return *error = path + ": " + std::strerror(errno), false;
    // Global header, native byte order: magic, version 2.4, zone, accuracy, snap length, link type.
    const uint32_t magic = 0xA1B2C3D4u;
    const uint16_t major = 2, minor = 4;
    const uint32_t zero = 0, snap = 65535;
    std::fwrite(&magic, 4, 1, mFile);
    std::fwrite(&major, 2, 1, mFile);
    std::fwrite(&minor, 2, 1, mFile);
    std::fwrite(&zero, 4, 1, mFile);
    std::fwrite(&zero, 4, 1, mFile);
    std::fwrite(&snap, 4, 1, mFile);
    std::fwrite(&kLinkRaw, 4, 1, mFile);
    return true;
}

void PcapWriter::Write(const sockaddr_storage& peer, uint16_t edgePort, bool toPeer, const Bytes& d, int64_t nowUs) {
    if (mFile == nullptr) return;
    Bytes pkt;
    const size_t udpLen = 8 + d.size();
    uint16_t peerPort = 0;
    if (peer.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
        peerPort = ntohs(a->sin_port);
        const uint32_t peerIp = ntohl(a->sin_addr.s_addr);
        const uint32_t edgeIp = 0x7F000001u;
        const uint32_t src = toPeer ? edgeIp : peerIp, dst = toPeer ? peerIp : edgeIp;
        pkt = {0x45, 0};
        Put16(&pkt, static_cast<uint16_t>(20 + udpLen));
        pkt.insert(pkt.end(), {0, 0, 0x40, 0, 64, 17, 0, 0});
        for (uint32_t ip : {src, dst}) {
            Put16(&pkt, static_cast<uint16_t>(ip >> 16));
            Put16(&pkt, static_cast<uint16_t>(ip));
        }
        const uint16_t sum = Checksum(pkt, 0, 20);
        pkt[10] = static_cast<uint8_t>(sum >> 8);
        pkt[11] = static_cast<uint8_t>(sum);
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
        peerPort = ntohs(a->sin6_port);
        in6_addr edge = in6addr_loopback;
        pkt = {0x60, 0, 0, 0};
        Put16(&pkt, static_cast<uint16_t>(udpLen));
        pkt.push_back(17);
        pkt.push_back(64);
        const uint8_t* src = toPeer ? edge.s6_addr : a->sin6_addr.s6_addr;
        const uint8_t* dst = toPeer ? a->sin6_addr.s6_addr : edge.s6_addr;
        pkt.insert(pkt.end(), src, src + 16);
        pkt.insert(pkt.end(), dst, dst + 16);
    }
    Put16(&pkt, toPeer ? edgePort : peerPort);
    Put16(&pkt, toPeer ? peerPort : edgePort);
    Put16(&pkt, static_cast<uint16_t>(udpLen));
    Put16(&pkt, 0);  // no UDP checksum (allowed for IPv4; tshark does not insist for IPv6 either)
    pkt.insert(pkt.end(), d.begin(), d.end());
    const uint32_t sec = static_cast<uint32_t>(nowUs / 1000000), usec = static_cast<uint32_t>(nowUs % 1000000);
    const uint32_t len = static_cast<uint32_t>(pkt.size());
    std::fwrite(&sec, 4, 1, mFile);
    std::fwrite(&usec, 4, 1, mFile);
    std::fwrite(&len, 4, 1, mFile);
    std::fwrite(&len, 4, 1, mFile);
    std::fwrite(pkt.data(), 1, pkt.size(), mFile);
    ++mRecords;
}

}  // namespace edge
}  // namespace zrtc

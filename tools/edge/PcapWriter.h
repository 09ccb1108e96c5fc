// A pcap file (the classic libpcap format, link type raw IP) of every datagram as the client sees
// it: what left the downlink and what arrived from the uplink, with made-up IP and UDP headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/socket.h>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

// Thread safety: none; the server's loop thread writes.
class PcapWriter {
public:
    ~PcapWriter();
    bool Open(const std::string& path, std::string* error);
    // One datagram between the edge (`edgePort` on loopback) and `peer`; `toPeer` gives its way.
    void Write(const sockaddr_storage& peer, uint16_t edgePort, bool toPeer, const Bytes& datagram, int64_t nowUs);
    uint64_t Records() const { return mRecords; }

private:
    FILE* mFile = nullptr;
    uint64_t mRecords = 0;
};

}  // namespace edge
}  // namespace zrtc

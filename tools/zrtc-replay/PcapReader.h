// Reads a capture in the classic pcap format (what `zrtc-edge --pcap` and tcpdump write) and
// yields its UDP datagrams one at a time, without copying: each datagram points into the buffer.
// Link types: raw IP (101, 228, 229), Ethernet (1) and Linux cooked (113); byte order either way;
// micro- or nanosecond timestamps. Records that hold no UDP datagram (other protocols, IP
// fragments, IPv6 extension headers) are skipped and counted; a header or length that does not
// hold together refuses the rest of the capture with a logged line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrtc {
namespace replay {

struct PcapDatagram {
    int64_t timeUs = 0;  // the record's capture time
    bool ipv6 = false;
    uint8_t srcIp[16] = {};  // IPv4 in the first 4 bytes
    uint8_t dstIp[16] = {};
    uint16_t srcPort = 0;
    uint16_t dstPort = 0;
    const uint8_t* payload = nullptr;  // the UDP payload, inside the reader's buffer
    size_t size = 0;
};

// Thread safety: none; one reader per thread. The buffer must outlive the reader.
class PcapReader {
public:
    // A record's captured length above this is no datagram of ours (and a sign of a broken file).
    static constexpr uint32_t kMaxRecordBytes = 262144;

    PcapReader(const uint8_t* data, size_t size);

    // The next UDP datagram; false at the end of the capture or when it was refused (Error()).
    bool Next(PcapDatagram* out);

    bool Refused() const { return !mError.empty(); }
    const std::string& Error() const { return mError; }
    uint64_t Records() const { return mRecords; }
    uint64_t Skipped() const { return mSkipped; }

private:
    bool ReadHeader();
    bool Refuse(const std::string& why);
    uint32_t U32(size_t at) const;
    uint16_t U16(size_t at) const;
    // The datagram of one record's bytes; false (counted as skipped) when it holds none.
    bool TakeIp(const uint8_t* p, size_t len, PcapDatagram* out);

    const uint8_t* const mData;
    const size_t mSize;
    size_t mPos = 0;
    bool mHeaderDone = false;
    bool mSwapped = false;
    bool mNanoseconds = false;
    uint32_t mLinkType = 0;
    std::string mError;
    uint64_t mRecords = 0;
    uint64_t mSkipped = 0;
};

}  // namespace replay
}  // namespace zrtc

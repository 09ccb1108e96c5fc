#include "rtcp/ExtendedReports.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

size_t ExtendedReports::BlockLength() const {
    size_t n = kCommonHeaderSize + 4;
    if (has_rrtr) n += 12;
    if (!dlrr.empty()) n += 4 + 12 * dlrr.size();
    return n;
}

bool ExtendedReports::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    if (!buf || !index || dlrr.size() > kMaxDlrrItems || *index > capacity || capacity - *index < BlockLength())
        return false;
    WriteCommonHeader(buf, index, 0, kPtExtendedReports, BlockLength() - 4);
    uint8_t* p = buf + *index;
    WriteU32(p, sender_ssrc);
    p += 4;
    if (has_rrtr) {
        p[0] = kBlockRrtr;
        p[1] = 0;
        WriteU16(p + 2, 2);
        WriteU32(p + 4, rrtr.ntp_seconds);
        WriteU32(p + 8, rrtr.ntp_fraction);
        p += 12;
    }
    if (!dlrr.empty()) {
        p[0] = kBlockDlrr;
        p[1] = 0;
        WriteU16(p + 2, static_cast<uint16_t>(3 * dlrr.size()));
        p += 4;
        for (const DlrrItem& item : dlrr) {
            WriteU32(p, item.ssrc);
            WriteU32(p + 4, item.last_rr);
            WriteU32(p + 8, item.delay_since_last_rr);
            p += 12;
        }
    }
    *index = static_cast<size_t>(p - buf);
    return true;
}

bool ExtendedReports::Parse(const CommonHeader& packet) {
    has_rrtr = false;
    dlrr.clear();
    if (packet.type != kPtExtendedReports || packet.payload_size < 4) {
        VLOGW("rtcp: extended report of %zu bytes\n", packet.payload_size);
        return false;
    }
    sender_ssrc = ReadU32(packet.payload);
    size_t off = 4;
    while (off < packet.payload_size) {
        if (packet.payload_size - off < 4) {
            VLOGW("rtcp: xr block header cut at %zu of %zu\n", off, packet.payload_size);
            return false;
        }
        const uint8_t* block = packet.payload + off;
        const size_t words = ReadU16(block + 2);
        const size_t block_size = 4 + 4 * words;
        if (block_size > packet.payload_size - off) {
            VLOGW("rtcp: xr block type %u of %zu bytes, %zu left\n", block[0], block_size, packet.payload_size - off);
            return false;
        }
        if (block[0] == kBlockRrtr) {
            if (words != 2) {
                VLOGW("rtcp: rrtr block of %zu words\n", words);
                return false;
            }
            has_rrtr = true;
            rrtr.ntp_seconds = ReadU32(block + 4);
            rrtr.ntp_fraction = ReadU32(block + 8);
        } else if (block[0] == kBlockDlrr) {
            if (words % 3 != 0 || dlrr.size() + words / 3 > kMaxDlrrItems) {
                VLOGW("rtcp: dlrr block of %zu words\n", words);
                return false;
            }
            for (size_t i = 0; i < words / 3; ++i) {
                const uint8_t* q = block + 4 + 12 * i;
                dlrr.push_back(DlrrItem{ReadU32(q), ReadU32(q + 4), ReadU32(q + 8)});
            }
        }
        off += block_size;
    }
    return true;
}

}  // namespace rtcp
}  // namespace NetBit

/*
 * Parses each RED packet's header chain, then cuts its payload into one packet per block, appended
 * to a fresh list. SplitRed swaps that list in only when every packet parsed. CheckRedPayloads
 * later filters the blocks against the decoder database. Each block keeps the carrier's sequence
 * number and codec priority level; its timestamp and red level come from its own header and
 * position in the chain.
 */
#include "neteq/RedPayloadSplitter.h"

#include <vector>

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {
namespace {

// One parsed header. The last entry, the primary, gets its length only after the chain ends, from
// the bytes that remain.
struct RedHeader {
    uint8_t payload_type;
    uint32_t timestamp_offset;
    size_t length;
};

bool SplitOne(Packet& red, PacketList* out) {
    const std::vector<uint8_t>& p = red.payload;
    std::vector<RedHeader> headers;
    size_t pos = 0;
    size_t redundant_bytes = 0;
    while (true) {
        // Running off the end before a header with F=0 means the chain never closed, as with an
        // empty payload.
        if (pos >= p.size()) return false;
        const bool more = (p[pos] & 0x80) != 0;
        if (!more) {
            headers.push_back(RedHeader{static_cast<uint8_t>(p[pos] & 0x7F), 0, 0});
            pos += 1;
            break;
        }
        // The limit is checked before pushing, so at most 32 redundant headers plus the primary
        // are accepted.
        if (pos + 4 > p.size() || headers.size() >= RedPayloadSplitter::kMaxRedBlocks) return false;
        // The offset is 14 bits spanning bytes 1 and 2, the length 10 bits spanning bytes 2 and 3.
        // For example, bytes 30 and 0 give an offset of 30 << 6 = 1920.
        const RedHeader h{static_cast<uint8_t>(p[pos] & 0x7F),
                          static_cast<uint32_t>((p[pos + 1] << 6) | (p[pos + 2] >> 2)),
                          static_cast<size_t>(((p[pos + 2] & 0x03) << 8) | p[pos + 3])};
        headers.push_back(h);
        redundant_bytes += h.length;
        pos += 4;
    }
    // pos never exceeds the size here, so the subtraction cannot wrap. For example, 9 data bytes
    // after blocks of 2 and 3 bytes leave 4 for the primary.
    if (redundant_bytes > p.size() - pos) return false;
    headers.back().length = p.size() - pos - redundant_bytes;

    const size_t num_redundant = headers.size() - 1;
    size_t offset = pos;
    bool any = false;
    for (size_t i = 0; i < headers.size(); ++i) {
        const RedHeader& h = headers[i];
        if (h.length > 0) {
            Packet block;
            block.payload_type = h.payload_type;
            block.sequence_number = red.sequence_number;
            block.timestamp = red.timestamp - h.timestamp_offset;
            // The first header is the oldest copy: the farthest from the primary.
            block.priority = Packet::Priority(red.priority.codec_level, static_cast<int>(num_redundant - i));
            block.payload.assign(p.begin() + static_cast<std::ptrdiff_t>(offset),
                                 p.begin() + static_cast<std::ptrdiff_t>(offset + h.length));
            out->push_back(std::move(block));
            any = true;
        }
        offset += h.length;
    }
    // False when every block was empty, so a RED packet never vanishes without an error.
    return any;
}

}  // namespace

bool RedPayloadSplitter::SplitRed(PacketList* packet_list) {
    PacketList result;
    for (Packet& packet : *packet_list) {
        // On the first failure the whole input list is emptied, and blocks split so far are
        // dropped with the local list.
        if (!SplitOne(packet, &result)) {
            NETEQ_LOG(kWarning) << "SplitRed: malformed redundancy payload";
            packet_list->clear();
            return false;
        }
    }
    packet_list->swap(result);
    return true;
}

void RedPayloadSplitter::CheckRedPayloads(PacketList* packet_list, const DecoderDatabase& decoder_database) {
    // remove_if keeps the surviving blocks in their order.
    packet_list->remove_if([&](const Packet& p) {
        const DecoderDatabase::DecoderInfo* info = decoder_database.GetDecoderInfo(p.payload_type);
        return !info || info->IsRed();
    });
}

}  // namespace webrtc_vrio

// Splits RFC 2198 redundancy payloads into their blocks.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |F|   block PT  |  timestamp offset         |   block length    |   F=1: a redundant block
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |0|   block PT  |                                                   F=0: the primary, last
//  +-+-+-+-+-+-+-+-+   then the blocks' data in header order; the primary's data runs to the end.
#pragma once

#include "neteq/DecoderDatabase.h"
#include "neteq/Packet.h"

namespace webrtc_vrio {

// Thread safety: stateless.
class RedPayloadSplitter {
public:
    // A header chain longer than this is refused: a sender has no use for more redundancy.
    static constexpr size_t kMaxRedBlocks = 32;

    // Replaces every packet of the list by its blocks, in playout order (oldest first): redundant
    // blocks at timestamp - offset with red level = their distance from the primary, then the
    // primary. Empty blocks are left out. False (list left as far as split) when a header chain or a
    // length runs past the payload, or nothing but empty blocks remains.
    static bool SplitRed(PacketList* packet_list);

    // Drops blocks whose payload type is unregistered or is itself redundancy.
    static void CheckRedPayloads(PacketList* packet_list, const DecoderDatabase& decoder_database);
};

}  // namespace webrtc_vrio

// Frames across the C interface: the library's frames into the player's records (read) and the
// player's records into the library's frames (write).
#pragma once

#include <cstdint>

#include "vrio/zeq_net_api.h"

namespace NetBit {
class DatabaseManager;
class StreamFrameBase;
}  // namespace NetBit
namespace zeqmcdn {
struct LocalParticipantConfig;
}

namespace zeqnet {

class AnnexBNormalizer;

// A record for the player (freed with its own release function) made from `frame` (PCM or
// H.264/HEVC); the frame's last timestamps go to its user's table of `db`. NULL for any other
// format or when memory runs out. `frame` stays the caller's.
vrio_frame* ToPlayerFrame(const NetBit::StreamFrameBase& frame, NetBit::DatabaseManager* db);

// The library's frame for the player's record `in` by the publish settings: *out is set on 0.
// -22 for a record the library cannot trust (no release function, no data for a size, a size
// beyond INT_MAX, video that is neither Annex B nor a whole length-prefixed run); -1 for video too
// small to hold a picture, an unknown video codec or no memory. The record is never changed.
int FromPlayerFrame(const vrio_frame& in, const zeqmcdn::LocalParticipantConfig& publish, AnnexBNormalizer* normalizer,
                    NetBit::StreamFrameBase** out);

}  // namespace zeqnet

// The stream information a player asks for before it reads: what one user's subscription holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrio/zeq_net_api.h"

namespace zeqmcdn {
class UserMediaData;
}

namespace zeqnet {

// Picture size, profile and level read from parameter sets.
struct VideoShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t profile = 0;
    int32_t level = 0;
};

// Decodes the SPS of an Annex-B sequence header (`codec` 1 H.264, 2 HEVC; the VPS first for
// HEVC). False, `shape` unchanged, when no SPS decodes.
bool DescribeSequenceHeader(const uint8_t* data, size_t size, int32_t codec, VideoShape* shape);

// Fills `info` from the user's subscription results and arms its start-up reports; `context` gets
// the single-track messages. 0 when the stream can be described, -11 while it cannot yet.
// A single announced track that never delivers is given up after kSingleTrackWaitMs.
int FillStreamInfo(zeqmcdn::UserMediaData* user, void* context, int64_t now, vrio_worker_demux_info* info);

// How long an announced track may stay silent while the other one delivers before the stream is
// described without it: long enough for a key frame interval, short enough for a quick start.
constexpr int64_t kSingleTrackWaitMs = 1500;

}  // namespace zeqnet

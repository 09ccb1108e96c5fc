// The stream information a player asks for before it reads: what one user's subscription holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "receive/SubResult.h"
#include "vrio/zeq_net_api.h"

namespace zeqmcdn {
class UserMediaData;
}

namespace zeqnet {

using zeqmcdn::DescribeSequenceHeader;
using zeqmcdn::VideoShape;

// Fills `info` from the user's subscription results and arms its start-up reports; `context` gets
// the single-track messages. 0 when the stream can be described, -11 while it cannot yet.
// A single announced track that never delivers is given up after kSingleTrackWaitMs.
int FillStreamInfo(zeqmcdn::UserMediaData* user, void* context, int64_t now, vrio_worker_demux_info* info);

// How long an announced track may stay silent while the other one delivers before the stream is
// described without it: long enough for a key frame interval, short enough for a quick start.
constexpr int64_t kSingleTrackWaitMs = 1500;

}  // namespace zeqnet

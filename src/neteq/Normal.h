// Normal playout of decoded audio. Audio that follows audio is passed on untouched. After a
// concealment it is cross-faded from the concealment's continuation over the overlap and faded in
// from the concealment's gain up to 1 (the gain only rises); after comfort noise it is
// cross-faded from the noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/ComfortNoise.h"
#include "neteq/Expand.h"
#include "neteq/Operations.h"
#include "neteq/SyncBuffer.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class Normal {
public:
    Normal(int fs_hz, size_t channels, Expand* expand, ComfortNoise* comfort_noise, SyncBuffer* sync_buffer);
    // Appends `length` samples per channel (`decoded[c]`) to the synchronisation buffer, shaped by
    // what the last operation was.
    void Process(int16_t* const* decoded, size_t length, Modes last_mode);

    // The fade-in after a concealment climbs from its gain to 1 at this rate: 0 to 1 in 10 ms.
    static constexpr int kFadeInMs = 10;

private:
    const int mFsHz;
    const size_t mChannels;
    Expand* mExpand;
    ComfortNoise* mComfortNoise;
    SyncBuffer* mSyncBuffer;
    const size_t mOverlap;
    std::vector<std::vector<int16_t>> mJoin;
    std::vector<int16_t*> mJoinPtr;
};

}  // namespace webrtc_vrio

#include "neteq/Normal.h"

#include <algorithm>

#include "neteq/DspHelper.h"

namespace webrtc_vrio {

Normal::Normal(int fs_hz, size_t channels, Expand* expand, ComfortNoise* comfort_noise, SyncBuffer* sync_buffer)
    : mFsHz(fs_hz),
      mChannels(channels),
      mExpand(expand),
      mComfortNoise(comfort_noise),
      mSyncBuffer(sync_buffer),
      mOverlap(static_cast<size_t>(fs_hz / 1600)),
      mJoin(channels, std::vector<int16_t>(static_cast<size_t>(fs_hz / 1600) + 1)),
      mJoinPtr(channels) {
    for (size_t c = 0; c < channels; ++c) mJoinPtr[c] = mJoin[c].data();
}

void Normal::Process(int16_t* const* decoded, size_t length, Modes last_mode) {
    if (length == 0) return;
    const size_t overlap = std::min(mOverlap, length);
    if (last_mode == kModeExpand && mExpand->active()) {
        // Gain per channel from where the concealment left it, rising to 1.
        float start[8] = {};
        const size_t channels = std::min<size_t>(mChannels, 8);
        for (size_t c = 0; c < channels; ++c) start[c] = mExpand->MuteFactor(c);
        mExpand->Generate(overlap, mJoinPtr.data());
        const float step = 1.0f / static_cast<float>(mFsHz / 1000 * kFadeInMs);
        for (size_t c = 0; c < channels; ++c) {
            int16_t* d = decoded[c];
            float g = start[c];
            for (size_t i = 0; i < length && g < 1.0f; ++i) {
                d[i] = dsp::Saturate(g * static_cast<float>(d[i]));
                g = std::min(1.0f, g + step);
            }
            dsp::CrossFade(mJoin[c].data(), d, overlap, d);
        }
    } else if (last_mode == kModeRfc3389Cng && mComfortNoise && mComfortNoise->has_parameters()) {
        mComfortNoise->Generate(overlap, mJoinPtr.data());
        for (size_t c = 0; c < mChannels; ++c) dsp::CrossFade(mJoin[c].data(), decoded[c], overlap, decoded[c]);
    }
    mSyncBuffer->PushBack(decoded, length);
}

}  // namespace webrtc_vrio

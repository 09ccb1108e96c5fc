#include "neteq/SyncBuffer.h"

#include <algorithm>
#include <cstring>

namespace webrtc_vrio {

SyncBuffer::SyncBuffer(size_t channels, size_t length)
    : mLength(length), mChannels(channels, std::vector<int16_t>(2 * length, 0)), mNextIndex(length) {}

void SyncBuffer::MakeRoomAtEnd(size_t n) {
    if (mStart + mLength + n <= 2 * mLength) return;
    for (auto& ch : mChannels) std::memmove(ch.data(), ch.data() + mStart, mLength * sizeof(int16_t));
    mStart = 0;
}

void SyncBuffer::PushBack(const int16_t* const* src, size_t n) {
    size_t skip = 0;
    if (n > mLength) {
        skip = n - mLength;
        n = mLength;
    }
    MakeRoomAtEnd(n);
    for (size_t c = 0; c < mChannels.size(); ++c)
        std::memcpy(mChannels[c].data() + mStart + mLength, src[c] + skip, n * sizeof(int16_t));
    mStart += n;
    mNextIndex = mNextIndex > n ? mNextIndex - n : 0;
    mDtmfIndex = mDtmfIndex > n ? mDtmfIndex - n : 0;
}

void SyncBuffer::PushBackInterleaved(const int16_t* interleaved, size_t n) {
    const size_t channels = mChannels.size();
    size_t skip = 0;
    if (n > mLength) {
        skip = n - mLength;
        n = mLength;
    }
    MakeRoomAtEnd(n);
    for (size_t c = 0; c < channels; ++c) {
        int16_t* dst = mChannels[c].data() + mStart + mLength;
        const int16_t* s = interleaved + skip * channels + c;
        for (size_t i = 0; i < n; ++i) dst[i] = s[i * channels];
    }
    mStart += n;
    mNextIndex = mNextIndex > n ? mNextIndex - n : 0;
    mDtmfIndex = mDtmfIndex > n ? mDtmfIndex - n : 0;
}

void SyncBuffer::PopBack(size_t n) {
    n = std::min(n, mLength);
    if (n == 0) return;
    if (mStart < n) {
        // Move the window to the back half so that it can slide towards the front.
        for (auto& ch : mChannels) std::memmove(ch.data() + mLength, ch.data() + mStart, mLength * sizeof(int16_t));
        mStart = mLength;
    }
    mStart -= n;
    for (auto& ch : mChannels) std::fill(ch.begin() + static_cast<std::ptrdiff_t>(mStart),
                                         ch.begin() + static_cast<std::ptrdiff_t>(mStart + n), int16_t{0});
    mNextIndex = std::min(mNextIndex + n, mLength);
    mDtmfIndex = std::min(mDtmfIndex + n, mLength);
}

void SyncBuffer::ReplaceTail(const int16_t* const* src, size_t n) {
    n = std::min(n, mLength);
    for (size_t c = 0; c < mChannels.size(); ++c)
        std::memcpy(mChannels[c].data() + mStart + mLength - n, src[c], n * sizeof(int16_t));
}

size_t SyncBuffer::GetNextAudioInterleaved(size_t n, int16_t* out) {
    n = std::min(n, FutureLength());
    const size_t channels = mChannels.size();
    for (size_t c = 0; c < channels; ++c) {
        const int16_t* s = mChannels[c].data() + mStart + mNextIndex;
        for (size_t i = 0; i < n; ++i) out[i * channels + c] = s[i];
    }
    mNextIndex += n;
    return n;
}

void SyncBuffer::Flush() {
    for (auto& ch : mChannels) std::fill(ch.begin(), ch.end(), int16_t{0});
    mStart = 0;
    mNextIndex = mLength;
    mDtmfIndex = 0;
}

}  // namespace webrtc_vrio

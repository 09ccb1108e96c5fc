// The played history and the unplayed look-ahead of the output, per channel. Every operation
// appends its audio at the end; output is read from the next index. The buffer always holds its
// full length: appending pushes the oldest samples out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class SyncBuffer {
public:
    // All silence, nothing unplayed.
    SyncBuffer(size_t channels, size_t length);

    size_t Channels() const { return mChannels.size(); }
    size_t Size() const { return mLength; }
    // Unplayed samples per channel.
    size_t FutureLength() const { return mLength - mNextIndex; }
    size_t next_index() const { return mNextIndex; }
    void set_next_index(size_t index) { mNextIndex = index < mLength ? index : mLength; }
    uint32_t end_timestamp() const { return mEndTimestamp; }
    void set_end_timestamp(uint32_t ts) { mEndTimestamp = ts; }
    void IncreaseEndTimestamp(uint32_t increment) { mEndTimestamp += increment; }
    size_t dtmf_index() const { return mDtmfIndex; }
    void set_dtmf_index(size_t index) { mDtmfIndex = index < mLength ? index : mLength; }

    // The channel's samples, oldest first; valid until the next append or removal.
    const int16_t* Channel(size_t c) const { return mChannels[c].data() + mStart; }
    int16_t* MutableChannel(size_t c) { return mChannels[c].data() + mStart; }

    // Appends `n` samples per channel (`src[c]` points at channel c's samples). More than the
    // buffer's length keeps only the newest.
    void PushBack(const int16_t* const* src, size_t n);
    // Appends from interleaved samples.
    void PushBackInterleaved(const int16_t* interleaved, size_t n);
    // Removes the newest `n` samples per channel: silence enters at the oldest end, so the
    // unplayed part shrinks and nothing played moves into it.
    void PopBack(size_t n);
    // Replaces the newest `n` samples per channel.
    void ReplaceTail(const int16_t* const* src, size_t n);
    // Reads up to `n` samples per channel from the next index into `out`, interleaved; returns the
    // number read per channel.
    size_t GetNextAudioInterleaved(size_t n, int16_t* out);
    // Silence everywhere, nothing unplayed.
    void Flush();

private:
    void MakeRoomAtEnd(size_t n);

    size_t mLength;
    // Each channel holds twice its length: the window [mStart, mStart + mLength) slides forward as
    // audio is appended and is moved back only when it reaches the end.
    std::vector<std::vector<int16_t>> mChannels;
    size_t mStart = 0;
    size_t mNextIndex;
    size_t mDtmfIndex = 0;
    uint32_t mEndTimestamp = 0;
};

}  // namespace webrtc_vrio

/*
 * Manages one packet buffer that is either owned (malloc'ed and freed here) or borrowed, together
 * with parse state that has to be dropped whenever the bytes change. Store and AttachBuffer
 * replace the bytes, and both end in ClearParseState. A header preset by the caller is consumed by
 * a single ParseRtpHeader. CopyPacket deep-copies through Store, while SwapPacket exchanges every
 * field, buffer included, without copying any bytes.
 */
#include "media/RtpPacketData.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace NetBit {

RtpPacketData::~RtpPacketData() { FreeData(); }

// Resets to the empty owned state, with mOwnsData back to true so a later Store may reuse or
// allocate freely; a borrowed buffer is only dropped, never freed.
void RtpPacketData::FreeData() {
    if (mOwnsData) std::free(mData);
    mData = nullptr;
    mOwnsData = true;
    mCapacity = 0;
    mLength = 0;
    mAllocated = 0;
}

void RtpPacketData::ClearParseState() {
    mHeader.reset();
    mHadParseHeader = false;
    mHeaderPreset = false;
    mPacketType = 0;
}

int RtpPacketData::ParseRtpHeader() {
    // A preset header is used once: clearing the flag makes the next call walk the bytes.
    if (mHeaderPreset) {
        mHeaderPreset = false;
        return 0;
    }
    return mHeader.ParseHeader(mData, mLength);
}

bool RtpPacketData::SetLength(int length) {
    if (length < 0 || length > mCapacity) return false;
    mLength = length;
    return true;
}

bool RtpPacketData::AttachBuffer(uint8_t* data, int capacity, int length, bool take_ownership) {
    if (length < 0 || capacity < length || (data == nullptr && capacity > 0)) return false;
    // Re-attaching the current buffer skips FreeData, so that buffer is not freed before it is
    // used.
    if (data != mData) FreeData();
    mData = data;
    mOwnsData = take_ownership;
    mCapacity = capacity;
    mLength = length;
    mAllocated = take_ownership ? capacity : 0;
    ClearParseState();
    return true;
}

bool RtpPacketData::Store(const void* packet, int capacity, int length, bool copy_capacity) {
    if (length < 0 || capacity < length) return false;
    const int copied = copy_capacity ? capacity : length;
    if (packet == nullptr && copied > 0) return false;
    if (capacity == 0) {
        FreeData();
        ClearParseState();
        return true;
    }
    uint8_t* target = mData;
    // Reuse needs an owned buffer already at least `capacity` big; e.g. after a 1500-byte store
    // mAllocated is 1500, so a later 200-byte store reuses it while mCapacity drops to 200.
    const bool reuse = mOwnsData && mData != nullptr && mAllocated >= capacity;
    if (!reuse) {
        target = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
        if (target == nullptr) return false;
    }
    // memmove: the packet may lie inside our own buffer.
    if (copied > 0) std::memmove(target, packet, static_cast<size_t>(copied));
    if (copied < capacity) std::memset(target + copied, 0, static_cast<size_t>(capacity - copied));
    // The old buffer is freed only after the copy, since `packet` may point into it; FreeData also
    // sets mOwnsData to true, which matches the new malloc'ed buffer.
    if (!reuse) {
        const int allocated = capacity;
        FreeData();
        mData = target;
        mAllocated = allocated;
    }
    mCapacity = capacity;
    mLength = length;
    ClearParseState();
    return true;
}

void RtpPacketData::CopyPacket(const RtpPacketData& other) {
    if (&other == this) return;
    // Out of memory leaves an empty packet rather than the old bytes under the new header.
    if (other.mData == nullptr || !Store(other.mData, other.mCapacity, other.mLength, true)) FreeData();
    mPacketType = other.mPacketType;
    mUnwraperTs = other.mUnwraperTs;
    mUnwraperSeq = other.mUnwraperSeq;
    mHeader = other.mHeader;
    mHadParseHeader = other.mHadParseHeader;
}

void RtpPacketData::SwapPacket(RtpPacketData& other) {
    std::swap(mData, other.mData);
    std::swap(mOwnsData, other.mOwnsData);
    std::swap(mCapacity, other.mCapacity);
    std::swap(mLength, other.mLength);
    std::swap(mAllocated, other.mAllocated);
    std::swap(mPacketType, other.mPacketType);
    std::swap(mUnwraperTs, other.mUnwraperTs);
    std::swap(mUnwraperSeq, other.mUnwraperSeq);
    std::swap(mHeader, other.mHeader);
    std::swap(mHadParseHeader, other.mHadParseHeader);
    std::swap(mHeaderPreset, other.mHeaderPreset);
}

}  // namespace NetBit

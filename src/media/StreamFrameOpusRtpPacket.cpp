/*
 * An Opus RTP frame. Copy and swap move the base frame header for any accepted peer, and move the
 * packet data only when the peer is an Opus packet too. Parsing the header also derives
 * mExtendedPts.
 */
#include "media/StreamFrameOpusRtpPacket.h"

#include "osal/LLog.h"

namespace NetBit {

void StreamFrameOpusRtpPacket::CopyFrame(const StreamFrameBase* other) {
    if (!AcceptPeer(other, "CopyFrame", __LINE__)) return;
    CopyHeader(*other);
    const auto* packet = dynamic_cast<const StreamFrameOpusRtpPacket*>(other);
    if (packet != nullptr) CopyPacket(*packet);
}

void StreamFrameOpusRtpPacket::SwapFrame(StreamFrameBase* other) {
    if (!AcceptPeer(other, "SwapFrame", __LINE__)) return;
    SwapHeader(*other);
    auto* packet = dynamic_cast<StreamFrameOpusRtpPacket*>(other);
    if (packet != nullptr) SwapPacket(*packet);
}

bool StreamFrameOpusRtpPacket::CopyFrame(uint64_t uid, const void* packet, int capacity, int length, int pts_ms,
                                         bool copy_capacity) {
    if (!Store(packet, capacity, length, copy_capacity)) return false;
    mUid = uid;
    mPts = pts_ms;
    return true;
}

int StreamFrameOpusRtpPacket::ParseHeader() {
    const int ret = ParseRtpHeader();
    if (ret != 0) {
        // A failed parse leaves the frame marked unparsed.
        mHadParseHeader = false;
        VLOGD("failed to parse header ret %d\n", ret);
        return -1;
    }
    mHadParseHeader = true;
    // A missing CTS or audio base counts as 0; e.g. CTS 40 with base 1000 gives 1040, and CTS 40
    // alone gives 40.
    const int64_t cts = mHeader.mHaveCts ? mHeader.mCts : 0;
    const int64_t base = mHeader.mHaveAudioBaseTs ? static_cast<int64_t>(mHeader.mAudioBaseTs) : 0;
    mExtendedPts = cts + base;
    return 0;
}

}  // namespace NetBit

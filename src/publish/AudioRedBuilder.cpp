#include "publish/AudioRedBuilder.h"

#include <algorithm>

namespace NetBit {

bool AudioRedBuilder::Fits(const AudioRedFrame& primary, const AudioRedFrame& redundant) {
    if (!redundant.data || redundant.length <= 0 || redundant.length > kMaxBlockLength) return false;
    // Unsigned differences: a frame after the primary, or one from before a timestamp step back,
    // gives a huge offset and is left out like one too far back.
    const uint32_t tsOffset = primary.rtpTimestamp - redundant.rtpTimestamp;
    if (tsOffset > kMaxTimestampOffset) return false;
    if (redundant.index >= primary.index) return false;
    return primary.index - redundant.index <= kMaxIndexOffset;
}

std::vector<AudioRedFrame> AudioRedBuilder::Select(const AudioRedFrame& primary,
                                                   const std::vector<AudioRedFrame>& history, int copies) {
    std::vector<AudioRedFrame> taken;
    int bytes = 0;
    for (size_t i = 0; i < history.size() && static_cast<int>(taken.size()) < copies && bytes < kRedundantBytesEnough;
         i += kHistoryStride) {
        if (!Fits(primary, history[i])) continue;
        taken.push_back(history[i]);
        bytes += history[i].length;
    }
    std::reverse(taken.begin(), taken.end());
    return taken;
}

int AudioRedBuilder::Write(const AudioRedFrame& primary, const std::vector<AudioRedFrame>& redundantOldestFirst,
                           std::vector<uint8_t>* out) {
    out->clear();
    std::vector<const AudioRedFrame*> blocks;
    for (const AudioRedFrame& r : redundantOldestFirst) {
        if (Fits(primary, r)) blocks.push_back(&r);
    }
    size_t total = 1 + (primary.length > 0 ? static_cast<size_t>(primary.length) : 0);
    for (const AudioRedFrame* r : blocks) total += kRedundantHeaderSize + static_cast<size_t>(r->length);
    out->reserve(total);
    for (const AudioRedFrame* r : blocks) {
        const uint32_t tsOffset = primary.rtpTimestamp - r->rtpTimestamp;
        const uint32_t length = static_cast<uint32_t>(r->length);
        out->push_back(static_cast<uint8_t>(0x80 | (r->payloadType & 0x7F)));
        out->push_back(static_cast<uint8_t>(tsOffset >> 6));
        out->push_back(static_cast<uint8_t>(((tsOffset & 0x3F) << 2) | (length >> 8)));
        out->push_back(static_cast<uint8_t>(length));
        out->push_back(static_cast<uint8_t>(primary.index - r->index));
    }
    out->push_back(static_cast<uint8_t>(primary.payloadType & 0x7F));
    for (const AudioRedFrame* r : blocks) out->insert(out->end(), r->data, r->data + r->length);
    if (primary.data && primary.length > 0) out->insert(out->end(), primary.data, primary.data + primary.length);
    return static_cast<int>(blocks.size());
}

}  // namespace NetBit

// The player's audio frames through the publish path's timing and redundancy: byte 0 picks the
// codec and the RED copies, then frames follow as [length][pts step][bytes...]. Durations must be
// -1 or within a packet's bounds, timestamps of frames that follow without a gap must advance by
// the previous frame's duration, and every redundancy payload must walk back to the frames that
// went into it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "publish/AudioFrameDuration.h"
#include "publish/AudioRedBuilder.h"
#include "publish/AudioRtpTimestamp.h"

using namespace NetBit;

namespace {

// Walks a payload the builder wrote and checks it against the frames it was given.
void CheckRed(const std::vector<uint8_t>& out, const AudioRedFrame& primary, const std::vector<AudioRedFrame>& chosen) {
    size_t pos = 0;
    std::vector<AudioRedFrame> seen;
    while (pos < out.size() && (out[pos] & 0x80)) {
        if (out.size() - pos < 6) __builtin_trap();
        const uint32_t tsOffset = (static_cast<uint32_t>(out[pos + 1]) << 6) | (out[pos + 2] >> 2);
        const int length = ((out[pos + 2] & 3) << 8) | out[pos + 3];
        AudioRedFrame f;
        f.rtpTimestamp = primary.rtpTimestamp - tsOffset;
        f.index = primary.index - out[pos + 4];
        f.length = length;
        seen.push_back(f);
        pos += 5;
    }
    if (pos >= out.size() || out[pos] != (primary.payloadType & 0x7F)) __builtin_trap();
    ++pos;
    if (seen.size() != chosen.size()) __builtin_trap();
    for (size_t i = 0; i < seen.size(); ++i) {
        const AudioRedFrame& c = chosen[i];
        if (seen[i].rtpTimestamp != c.rtpTimestamp || seen[i].index != c.index || seen[i].length != c.length) __builtin_trap();
        if (out.size() - pos < static_cast<size_t>(c.length)) __builtin_trap();
        if (std::memcmp(out.data() + pos, c.data, static_cast<size_t>(c.length)) != 0) __builtin_trap();
        pos += static_cast<size_t>(c.length);
    }
    if (out.size() - pos != static_cast<size_t>(primary.length)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const PublishAudioCodec codecs[3] = {PublishAudioCodec::kOpus, PublishAudioCodec::kAac, PublishAudioCodec::kG722};
    const PublishAudioCodec codec = codecs[(data[0] & 3) % 3];
    const int clock = codec == PublishAudioCodec::kG722 ? 8000 : 48000;
    const int sampleRate = codec == PublishAudioCodec::kG722 ? 16000 : 48000;
    const int copies = (data[0] >> 2) & 3;
    AudioRtpTimestamp stamps(codec, sampleRate, clock);
    std::deque<std::vector<uint8_t>> keep;  // the frames the history points into
    std::vector<AudioRedFrame> history;     // newest first
    size_t pos = 1;
    int64_t pts = 0;
    uint64_t index = 0;
    bool havePrevious = false;
    int64_t previousTicks = -1;
    int64_t previousPts = 0;
    uint32_t previousTs = 0;
    while (size - pos >= 2) {
        const size_t length = data[pos] * 5u;  // up to 1275: past the 10-bit block length
        pts += static_cast<int8_t>(data[pos + 1]);
        pos += 2;
        const size_t take = length < size - pos ? length : size - pos;
        keep.emplace_back(data + pos, data + pos + take);  // exact size: ASan sees any over-read
        pos += take;
        const std::vector<uint8_t>& frame = keep.back();
        const int64_t ticks = AudioFrameDuration::Ticks(codec, frame.data(), static_cast<int>(frame.size()), sampleRate, clock);
        if (ticks < -1 || ticks > 5760) __builtin_trap();
        const uint32_t ts = stamps.Next(pts, frame.data(), static_cast<int>(frame.size()));
        if (havePrevious && previousTicks >= 0) {
            const int64_t off = pts - (previousPts + previousTicks * 1000 / clock);
            const bool follows = off > -AudioRtpTimestamp::kLeapMs && off < AudioRtpTimestamp::kLeapMs;
            if (follows && ts != previousTs + static_cast<uint32_t>(previousTicks)) __builtin_trap();
        }
        havePrevious = true;
        previousTicks = ticks;
        previousPts = pts;
        previousTs = ts;

        AudioRedFrame primary;
        primary.payloadType = 111;
        primary.rtpTimestamp = ts;
        primary.index = index++;
        primary.data = frame.data();
        primary.length = static_cast<int>(frame.size());
        const std::vector<AudioRedFrame> chosen = AudioRedBuilder::Select(primary, history, copies);
        std::vector<uint8_t> out;
        if (AudioRedBuilder::Write(primary, chosen, &out) != static_cast<int>(chosen.size())) __builtin_trap();
        CheckRed(out, primary, chosen);
        history.insert(history.begin(), primary);
        if (history.size() > 16) {
            history.pop_back();
        }
        if (keep.size() > 32) keep.pop_front();
    }
    return 0;
}

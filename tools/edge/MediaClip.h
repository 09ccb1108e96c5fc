// A media file the edge plays in a loop, read into frames once at start: H.264 or HEVC access
// units from Annex B (with an optional timing sidecar "FILE.timing": "dts_ms pts_ms key" per access
// unit; without it 25 frames a second in decode order), Opus packets from Ogg, AAC frames from
// ADTS, and G.722 in 20 ms pieces from a raw file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

enum class ClipCodec { kH264, kHevc, kOpus, kAac, kG722 };

struct ClipFrame {
    std::vector<Bytes> nals;  // video: the access unit's NAL units, no start codes
    Bytes payload;            // audio: one RTP payload (an Opus packet, an ADTS frame, 20 ms of G.722)
    int64_t dtsMs = 0;        // from the clip's start
    int64_t ptsMs = 0;
    uint32_t samples = 0;     // audio: the frame's length in RTP clock ticks
    int64_t tick = 0;         // audio: start in RTP clock ticks from the clip's start
    bool key = false;         // video: IDR (H.264) or IRAP (HEVC) picture
};

// Thread safety: none needed; loaded before serving and read-only afterwards.
class MediaClip {
public:
    // Reads a file; false with *error set when it cannot be read or holds no frame.
    static bool Load(const std::string& path, ClipCodec codec, MediaClip* out, std::string* error);
    // The same from bytes (the timing text may be empty). Exposed for tests.
    static bool FromBytes(const Bytes& file, const std::string& timing, ClipCodec codec, MediaClip* out,
                          std::string* error);

    ClipCodec Codec() const { return mCodec; }
    bool IsVideo() const { return mCodec == ClipCodec::kH264 || mCodec == ClipCodec::kHevc; }
    const std::vector<ClipFrame>& Frames() const { return mFrames; }
    // One pass of the loop: the next pass starts this much later in decode time.
    int64_t LoopMs() const { return mLoopMs; }
    // Audio: one pass in RTP clock ticks (exact, where milliseconds are not).
    int64_t LoopTicks() const { return mLoopTicks; }
    uint32_t ClockRate() const { return mClockRate; }
    uint32_t SampleRate() const { return mSampleRate; }
    uint8_t Channels() const { return mChannels; }
    // The first parameter sets of a video clip (empty when absent); the AAC AudioSpecificConfig.
    const Bytes& Vps() const { return mVps; }
    const Bytes& Sps() const { return mSps; }
    const Bytes& Pps() const { return mPps; }
    const Bytes& AacConfig() const { return mAacConfig; }
    std::string Name() const { return mName; }

    // Annex B split into NAL units (start codes of 3 or 4 bytes removed).
    static std::vector<Bytes> SplitAnnexB(const uint8_t* data, size_t len);

private:
    bool LoadVideo(const Bytes& file, const std::string& timing, std::string* error);
    bool LoadOgg(const Bytes& file, std::string* error);
    bool LoadAdts(const Bytes& file, std::string* error);
    bool LoadG722(const Bytes& file, std::string* error);

    ClipCodec mCodec = ClipCodec::kH264;
    std::vector<ClipFrame> mFrames;
    int64_t mLoopMs = 0;
    int64_t mLoopTicks = 0;
    uint32_t mClockRate = 90000;
    uint32_t mSampleRate = 0;
    uint8_t mChannels = 0;
    Bytes mVps, mSps, mPps, mAacConfig;
    std::string mName;
};

// Opus packet duration in 48 kHz samples from its TOC (RFC 6716, 3.1); 0 when malformed.
uint32_t OpusPacketSamples(const uint8_t* data, size_t len);

}  // namespace edge
}  // namespace zrtc

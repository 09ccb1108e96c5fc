// The edge's reading of media files a user hands it (--source-video, --source-audio): Annex B with
// a timing text, Ogg Opus, ADTS and raw G.722. Input: the first byte picks the codec; for video the
// bytes after the first "\n\n" are the timing text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MediaClip.h"
#include "RtpPacketizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const zrtc::edge::ClipCodec codecs[] = {zrtc::edge::ClipCodec::kH264, zrtc::edge::ClipCodec::kHevc,
                                            zrtc::edge::ClipCodec::kOpus, zrtc::edge::ClipCodec::kAac,
                                            zrtc::edge::ClipCodec::kG722};
    const zrtc::edge::ClipCodec codec = codecs[data[0] % 5];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find("\n\n");
    const std::string file = rest.substr(0, split);
    const std::string timing = split == std::string::npos ? "" : rest.substr(split + 2);
    zrtc::edge::MediaClip clip;
    std::string error;
    if (!zrtc::edge::MediaClip::FromBytes(zrtc::edge::Bytes(file.begin(), file.end()), timing, codec, &clip, &error))
        return 0;
    // What is read must packetise: every access unit into payloads within the limit.
    for (const zrtc::edge::ClipFrame& f : clip.Frames()) {
        if (codec == zrtc::edge::ClipCodec::kH264) zrtc::edge::PacketizeH264(f.nals, 100);
        if (codec == zrtc::edge::ClipCodec::kHevc) zrtc::edge::PacketizeHevc(f.nals, 100);
    }
    return 0;
}

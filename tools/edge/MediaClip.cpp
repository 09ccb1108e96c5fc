#include "MediaClip.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zrtc {
namespace edge {

namespace {

// Without a timing sidecar video runs at this rate, the rate of every fixture.
constexpr int64_t kDefaultFrameMs = 40;
constexpr uint32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                     16000, 12000, 11025, 8000,  7350};
// G.722 at 64 kbit/s: 8 bits per 8 kHz clock tick; 20 ms pieces like the other audio codecs.
constexpr size_t kG722PieceBytes = 160;

bool ReadFile(const std::string& path, Bytes* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

int H264Type(const Bytes& nal) { return nal.empty() ? -1 : nal[0] & 0x1F; }
int HevcType(const Bytes& nal) { return nal.size() < 2 ? -1 : (nal[0] >> 1) & 0x3F; }

}  // namespace

uint32_t OpusPacketSamples(const uint8_t* data, size_t len) {
    if (len < 1) return 0;
    const int config = data[0] >> 3;
    // Frame sizes by configuration, in 48 kHz samples (RFC 6716, table 2).
    static const uint32_t kSilk[4] = {480, 960, 1920, 2880};
    static const uint32_t kHybrid[2] = {480, 960};
    static const uint32_t kCelt[4] = {120, 240, 480, 960};
    uint32_t frame = 0;
    if (config < 12) frame = kSilk[config & 3];
    else if (config < 16) frame = kHybrid[config & 1];
    else frame = kCelt[config & 3];
    uint32_t count = 0;
    switch (data[0] & 3) {
        case 0: count = 1; break;
        case 1:
        case 2: count = 2; break;
        default:
            if (len < 2) return 0;
            count = data[1] & 0x3F;
            break;
    }
    return frame * count;
}

std::vector<Bytes> MediaClip::SplitAnnexB(const uint8_t* data, size_t len) {
    std::vector<Bytes> out;
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 2 < len) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && data[end - 1] == 0) --end;  // trailing zeros of a 4-byte code
                if (end > start) out.emplace_back(data + start, data + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < len) out.emplace_back(data + start, data + len);
    return out;
}

bool MediaClip::Load(const std::string& path, ClipCodec codec, MediaClip* out, std::string* error) {
    Bytes file;
    if (!ReadFile(path, &file)) return *error = "cannot read " + path, false;
    std::string timing;
    if (codec == ClipCodec::kH264 || codec == ClipCodec::kHevc) {
        std::ifstream t(path + ".timing");
        if (t) timing.assign(std::istreambuf_iterator<char>(t), std::istreambuf_iterator<char>());
    }
    if (!FromBytes(file, timing, codec, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    out->mName = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

bool MediaClip::FromBytes(const Bytes& file, const std::string& timing, ClipCodec codec, MediaClip* out,
                          std::string* error) {
    *out = MediaClip();
    out->mCodec = codec;
    switch (codec) {
        case ClipCodec::kH264:
        case ClipCodec::kHevc: return out->LoadVideo(file, timing, error);
        case ClipCodec::kOpus: return out->LoadOgg(file, error);
        case ClipCodec::kAac: return out->LoadAdts(file, error);
        case ClipCodec::kG722: return out->LoadG722(file, error);
    }
    return false;
}

bool MediaClip::LoadVideo(const Bytes& file, const std::string& timing, std::string* error) {
    const bool hevc = mCodec == ClipCodec::kHevc;
    mClockRate = 90000;
    // Access units: a new one starts at a parameter set, SEI or delimiter after a picture, or at
    // the first slice of a picture (first_mb_in_slice 0 / first_slice_segment_in_pic_flag).
    ClipFrame cur;
    bool hasPicture = false;
    auto flush = [&] {
        if (hasPicture) mFrames.push_back(std::move(cur));
        cur = ClipFrame();
        hasPicture = false;
    };
    for (Bytes& nal : SplitAnnexB(file.data(), file.size())) {
        const int type = hevc ? HevcType(nal) : H264Type(nal);
        if (type < 0) continue;
        const size_t headerLen = hevc ? 2 : 1;
        const bool vcl = hevc ? type < 32 : (type >= 1 && type <= 5);
        const bool firstSlice = vcl && nal.size() > headerLen && (nal[headerLen] & 0x80) != 0;
        const bool opener = hevc ? (type >= 32 && type <= 35) || type == 39 : (type >= 6 && type <= 9);
        if ((opener || firstSlice) && hasPicture) flush();
        if (hevc) {
            if (type == 32 && mVps.empty()) mVps = nal;
            if (type == 33 && mSps.empty()) mSps = nal;
            if (type == 34 && mPps.empty()) mPps = nal;
        } else {
            if (type == 7 && mSps.empty()) mSps = nal;
            if (type == 8 && mPps.empty()) mPps = nal;
        }
        if (vcl) {
            hasPicture = true;
            if (hevc ? (type >= 16 && type <= 21) : type == 5) cur.key = true;
        }
        cur.nals.push_back(std::move(nal));
    }
    flush();
    if (mFrames.empty()) return *error = "no picture found", false;
    if (!mFrames.front().key) return *error = "does not start with a key frame", false;
    std::istringstream lines(timing);
    std::string line;
    size_t i = 0;
    int64_t lastDts = -kDefaultFrameMs;
    while (std::getline(lines, line) && i < mFrames.size()) {
        long long dts = 0, pts = 0;
        int key = 0;
        // Times up to a year of milliseconds: far beyond any clip, far from overflowing.
        constexpr long long kMaxMs = 366LL * 24 * 3600 * 1000;
        if (std::sscanf(line.c_str(), "%lld %lld %d", &dts, &pts, &key) != 3 || dts <= lastDts || pts < dts ||
            pts > kMaxMs)
            return *error = "bad timing line " + std::to_string(i + 1) + ": '" + line + "'", false;
        mFrames[i].dtsMs = dts;
        mFrames[i].ptsMs = pts;
        lastDts = dts;
        ++i;
    }
    if (i != 0 && i != mFrames.size())
        return *error = "timing has " + std::to_string(i) + " lines for " + std::to_string(mFrames.size()) +
                        " access units", false;
    if (i == 0)
        for (size_t k = 0; k < mFrames.size(); ++k) mFrames[k].dtsMs = mFrames[k].ptsMs = int64_t(k) * kDefaultFrameMs;
    // The loop length keeps the frame spacing across the seam: the last interval is repeated.
    const int64_t step = mFrames.size() > 1 ? mFrames.back().dtsMs - mFrames[mFrames.size() - 2].dtsMs : kDefaultFrameMs;
    mLoopMs = mFrames.back().dtsMs + step;
    return true;
}

bool MediaClip::LoadOgg(const Bytes& file, std::string* error) {
    // Ogg pages (RFC 3533): "OggS", version, flags, granule, serial, page, CRC, segment table.
    Bytes packet;
    int packetIndex = 0;
    size_t pos = 0;
    while (pos + 27 <= file.size()) {
        if (file[pos] != 'O' || file[pos + 1] != 'g' || file[pos + 2] != 'g' || file[pos + 3] != 'S')
            return *error = "no Ogg page at byte " + std::to_string(pos), false;
        const size_t segments = file[pos + 26];
        size_t data = pos + 27 + segments;
        if (data > file.size()) return *error = "Ogg page cut short", false;
        for (size_t s = 0; s < segments; ++s) {
            const size_t lace = file[pos + 27 + s];
            if (data + lace > file.size()) return *error = "Ogg segment cut short", false;
            packet.insert(packet.end(), file.begin() + static_cast<std::ptrdiff_t>(data),
                          file.begin() + static_cast<std::ptrdiff_t>(data + lace));
            data += lace;
            if (lace == 255) continue;  // the packet goes on in the next segment
            if (packetIndex == 0) {
                // OpusHead (RFC 7845, 5.1): channel count at byte 9.
                if (packet.size() < 19 || std::string(packet.begin(), packet.begin() + 8) != "OpusHead")
                    return *error = "no OpusHead", false;
                mChannels = packet[9];
            } else if (packetIndex > 1 && !packet.empty()) {  // packet 1 is OpusTags
                ClipFrame f;
                f.samples = OpusPacketSamples(packet.data(), packet.size());
                if (f.samples == 0) return *error = "bad Opus packet " + std::to_string(packetIndex), false;
                f.payload = packet;
                mFrames.push_back(std::move(f));
            }
            ++packetIndex;
            packet.clear();
        }
        pos = data;
    }
    mClockRate = mSampleRate = 48000;
    if (mFrames.empty()) return *error = "no Opus packet", false;
    int64_t t = 0;
    for (ClipFrame& f : mFrames) {
        f.tick = t;
        f.dtsMs = f.ptsMs = t * 1000 / mClockRate;
        t += f.samples;
    }
    mLoopTicks = t;
    mLoopMs = t * 1000 / mClockRate;
    return true;
}

bool MediaClip::LoadAdts(const Bytes& file, std::string* error) {
    size_t pos = 0;
    int64_t t = 0;
    while (pos + 7 <= file.size()) {
        const uint8_t* h = file.data() + pos;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return *error = "no ADTS sync word at byte " + std::to_string(pos), false;
        const int profile = h[2] >> 6;
        const int rateIndex = (h[2] >> 2) & 0xF;
        const int channels = ((h[2] & 1) << 2) | (h[3] >> 6);
        const size_t length = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
        if (rateIndex >= 13 || length < 7 || pos + length > file.size())
            return *error = "bad ADTS header at byte " + std::to_string(pos), false;
        if (mFrames.empty()) {
            mSampleRate = kAdtsRates[rateIndex];
            mChannels = static_cast<uint8_t>(channels);
            // AudioSpecificConfig: object type (profile + 1), frequency index, channel configuration.
            const int object = profile + 1;
            mAacConfig = {static_cast<uint8_t>((object << 3) | (rateIndex >> 1)),
                          static_cast<uint8_t>(((rateIndex & 1) << 7) | (channels << 3))};
        }
        ClipFrame f;
        f.payload.assign(h, h + length);  // the payload is the whole ADTS frame, header included
        f.samples = 1024;
        f.tick = t;
        f.dtsMs = f.ptsMs = t * 1000 / mSampleRate;
        t += 1024;
        mFrames.push_back(std::move(f));
        pos += length;
    }
    if (mFrames.empty()) return *error = "no ADTS frame", false;
    mClockRate = mSampleRate;
    mLoopTicks = t;
    mLoopMs = t * 1000 / mSampleRate;
    return true;
}

bool MediaClip::LoadG722(const Bytes& file, std::string* error) {
    // The RTP clock of G.722 runs at 8000 Hz although it carries 16 kHz audio (RFC 3551, 4.5.2).
    mClockRate = 8000;
    mSampleRate = 16000;
    mChannels = 1;
    for (size_t pos = 0; pos + kG722PieceBytes <= file.size(); pos += kG722PieceBytes) {
        ClipFrame f;
        f.payload.assign(file.begin() + static_cast<std::ptrdiff_t>(pos),
                         file.begin() + static_cast<std::ptrdiff_t>(pos + kG722PieceBytes));
        f.samples = kG722PieceBytes;
        f.tick = int64_t(mFrames.size()) * kG722PieceBytes;
        f.dtsMs = f.ptsMs = int64_t(mFrames.size()) * 20;
        mFrames.push_back(std::move(f));
    }
    if (mFrames.empty()) return *error = "shorter than 20 ms", false;
    mLoopMs = int64_t(mFrames.size()) * 20;
    mLoopTicks = int64_t(mFrames.size()) * kG722PieceBytes;
    return true;
}

}  // namespace edge
}  // namespace zrtc

// What a player reads of a live Opus, AAC or G.722 stream through zeq_net_read when it installs
// its own decoders as a real player does (AAC through the configuration record, G.722 through the
// option setter; the stand-ins are independent libraries): PCM at the stream's rate and channels,
// at the clock's pace, and on a clean link the very samples a direct decode of the edge's source
// clip gives.
//
// What is compared. The edge loops its clip, so the reference is the clip decoded three times in a
// row by one decoder, of which the last two passes are kept: every sample of the loop then appears
// with the decoder history it has in the live stream. The first second read is start-up and is left
// out: the playout engine's decoder joins mid-stream and needs a while to reach the same state
// (for every join point of these clips at most 28 frames, 0.56 s, for Opus and G.722 and one frame
// for AAC, whose clips are made without noise substitution for this reason). After it,
// every 10 ms frame read is looked up in the reference: a frame that continues the previous one
// sample for sample is exact; a frame found at one other place is exact too but restarts the walk
// there (the engine left out or repeated a little audio just before it); a frame found nowhere is
// one the engine made itself (stretched or concealed). The source time walked counts every frame
// plus the jumps of the restarts: it is the stretch of the edge's clip the audio read stands for,
// so "duration within 1 % of the time played" is read against it, not against the reader's
// clock, which a loaded machine makes too coarse for 1 %.
//
// A decoder rate the playout engine does not run at (44.1 or 22.05 kHz AAC) is resampled to the
// engine's rate (48 or 32 kHz), and that is the rate the player reads and the stream information
// gives. The reference is then the looping decode resampled the same way (the library's own
// resampling stage) from the packet where the engine's decoder started: a resampler started at
// another packet samples the signal at other instants, and the output grid does not repeat with the
// loop either, so that packet is found by trying each of the loop's packets until the first frame
// read after the start-up appears; from there the comparison is as exact as for the other rates.
//
// The edge's play configuration switches the engine's time-stretching off
// ("ajb_neteq_enable_accelerate" 0): on a loaded machine the scheduling jitter alone makes the
// default engine stretch and conceal (sound behaviour, but no decode comparison); with it off
// every frame is decoded audio and the buffer absorbs the jitter. The default path is read in
// AudioRead_test.cpp.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "MediaClip.h"
#include "PlayerProbe.h"
#include "neteq/DecoderOutputResampler.h"
#include "neteq/PlayoutRate.h"
#include "neteq/test/HostDecoders.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;       // generous for a loaded machine under a sanitizer
constexpr int64_t kStartUpMs = 1000;  // left out of every measure (see above)
constexpr int64_t kMeasuredMs = 4000;
// Passes of the clip decoded for the reference; the first is the decoder's own start-up.
constexpr int kReferencePasses = 3;
// For a resampled stream: the decoder's start-up, the pass the engine's decoder starts in, and
// enough after it for all the audio read (start-up and measure, 5 s, with the jitter buffer's
// delay) as one stretch that does not loop.
constexpr int kResampledPasses = 5;
// AAC frames are 1024 samples per channel (ISO/IEC 14496-3, AAC-LC).
constexpr size_t kAacFrameSamples = 1024;
// Of the resampled reference, this much is searched for the first frame read after the start-up
// (which comes about 1 s after the engine's first frame).
constexpr int64_t kStartSearchMs = 2000;

struct CodecCase {
    const char* name;
    const char* stream;  // the edge's stream word
    const char* clip;    // the fixture it plays
    zrtc::edge::ClipCodec codec;
    int rate;
    int channels;
};

// Test names show the case's name, not its bytes.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// The rate of the PCM read: the playout engine's for the stream's decoder rate.
int PlayRate(const CodecCase& c) { return webrtc_vrio::PlayoutRateHz(c.rate); }
bool Resampled(const CodecCase& c) { return PlayRate(c) != c.rate; }

const CodecCase kCases[] = {
    {"Opus48kStereo", "live=opus", "opus_48k_stereo.opus", zrtc::edge::ClipCodec::kOpus, 48000, 2},
    {"AacLc48kStereo", "live=aac", "aac_lc_48k_stereo.aac", zrtc::edge::ClipCodec::kAac, 48000, 2},
    {"AacLc32kMono", "live=aac-32k-mono", "aac_lc_32k_mono.aac", zrtc::edge::ClipCodec::kAac, 32000, 1},
    {"G722At16kMono", "live=g722", "g722_16k.g722", zrtc::edge::ClipCodec::kG722, 16000, 1},
};

std::string Address(void (*fn)()) { return std::to_string(reinterpret_cast<uintptr_t>(fn)); }

// The clip decoded `passes` times in a row by one decoder of the kind the player installs.
std::vector<int16_t> DecodeClip(const CodecCase& c, const zrtc::edge::MediaClip& clip, int passes) {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> out(5760 * 2 * sizeof(int16_t));
    OpusDecoder* opus = nullptr;
    void* host = nullptr;
    if (c.codec == zrtc::edge::ClipCodec::kOpus) {
        int err = 0;
        opus = opus_decoder_create(c.rate, c.channels, &err);
    } else if (c.codec == zrtc::edge::ClipCodec::kAac) {
        host = neteq_test::AvcodecAacCreate(c.rate, c.channels);
    } else {
        host = neteq_test::SpandspG722Create(c.rate, c.channels);
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (const zrtc::edge::ClipFrame& f : clip.Frames()) {
            std::vector<uint8_t> in(f.payload);
            in.resize(f.payload.size() + 16, 0);  // the library pads what it hands the host too
            int samples = 0;
            if (opus) {
                samples = opus_decode(opus, in.data(), static_cast<int32_t>(f.payload.size()),
                                      reinterpret_cast<int16_t*>(out.data()), 5760, 0) * c.channels;
            } else {
                unsigned bytes = static_cast<unsigned>(out.size());
                const int rc = c.codec == zrtc::edge::ClipCodec::kAac
                                   ? neteq_test::AvcodecAacDecode(host, in.data(), static_cast<int>(f.payload.size()),
                                                                  out.data(), &bytes)
                                   : neteq_test::SpandspG722Decode(host, in.data(), static_cast<int>(f.payload.size()),
                                                                   out.data(), &bytes);
                samples = rc == 0 ? static_cast<int>(bytes / 2) : -1;
            }
            if (samples <= 0) return {};
            const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
            pcm.insert(pcm.end(), s, s + samples);
        }
    }
    if (opus) opus_decoder_destroy(opus);
    if (c.codec == zrtc::edge::ClipCodec::kAac) neteq_test::AvcodecAacDestroy(host);
    if (c.codec == zrtc::edge::ClipCodec::kG722) neteq_test::SpandspG722Destroy(host);
    return pcm;
}

// The walk of the read frames through the looping reference (see the file comment).
struct Walk {
    size_t frames = 0;
    size_t exact = 0;
    size_t restarts = 0;
    size_t unmatched = 0;
    size_t longestRunSamples = 0;
    int64_t sourceAdvance = 0;  // interleaved samples of the source walked through
    int64_t readSamples = 0;
};

class LoopReference {
public:
    LoopReference(std::vector<int16_t> twoLoops, size_t loop, int channels)
        : mRef(std::move(twoLoops)), mLoop(loop), mChannels(static_cast<size_t>(channels)) {}

    bool MatchesAt(size_t pos, const std::vector<int16_t>& f) const {
        return pos + f.size() <= mRef.size() && std::equal(f.begin(), f.end(), mRef.begin() + static_cast<long>(pos));
    }
    // Every position in the loop where `f` appears; stops after two.
    std::vector<size_t> Find(const std::vector<int16_t>& f) const {
        std::vector<size_t> at;
        for (size_t p = 0; p < mLoop && at.size() < 2; p += mChannels)
            if (mRef[p] == f[0] && MatchesAt(p, f)) at.push_back(p);
        return at;
    }
    size_t Loop() const { return mLoop; }

private:
    std::vector<int16_t> mRef;  // two loops' worth: a frame starting anywhere in the first fits
    size_t mLoop;
    size_t mChannels;
};

Walk WalkFrames(const LoopReference& ref, const std::vector<std::vector<int16_t>>& frames) {
    Walk w;
    bool placed = false;
    size_t pos = 0;
    size_t run = 0;
    const int64_t loop = static_cast<int64_t>(ref.Loop());
    for (const std::vector<int16_t>& f : frames) {
        ++w.frames;
        w.readSamples += static_cast<int64_t>(f.size());
        if (f.empty()) {
            ++w.unmatched;
            continue;
        }
        if (placed && ref.MatchesAt(pos, f)) {
            ++w.exact;
            run += f.size();
            w.sourceAdvance += static_cast<int64_t>(f.size());
            pos = (pos + f.size()) % ref.Loop();
        } else {
            const std::vector<size_t> at = ref.Find(f);
            if (at.size() == 1) {
                if (placed) {
                    // The engine left out or repeated a little source: a short signed jump.
                    int64_t jump = (static_cast<int64_t>(at[0]) - static_cast<int64_t>(pos)) % loop;
                    if (jump > loop / 2) jump -= loop;
                    if (jump < -loop / 2) jump += loop;
                    w.sourceAdvance += jump;
                }
                ++w.exact;
                ++w.restarts;
                run = f.size();
                w.sourceAdvance += static_cast<int64_t>(f.size());
                placed = true;
                pos = (at[0] + f.size()) % ref.Loop();
            } else {
                // Made by the engine: it stands in for the source it covers, and the walk moves on
                // (a frame found at two places leaves the walk to be placed again).
                ++w.unmatched;
                run = 0;
                w.sourceAdvance += placed ? static_cast<int64_t>(f.size()) : 0;
                if (placed) pos = (pos + f.size()) % ref.Loop();
                placed = placed && at.empty();
            }
        }
        w.longestRunSamples = std::max(w.longestRunSamples, run);
    }
    return w;
}

// Least-squares slope of audio read (ms) over wall time (ms).
double LeastSquaresSlope(const std::vector<std::pair<int64_t, int64_t>>& points) {
    if (points.size() < 2) return 0;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int64_t x0 = points.front().first;
    for (const auto& p : points) {
        const double x = static_cast<double>(p.first - x0), y = static_cast<double>(p.second);
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The pace at which the library makes audio, from the reads: a read comes at or after the audio
// was made, later when the reader was not scheduled, so the line of production is the reads'
// upper edge. Of each eighth of the run (half a second) the read furthest ahead of the clock
// stands for it, and the slope is fitted to those eight: a reader held up for a while (a loaded
// machine) then bends nothing, while audio made slower or faster than the clock still shows.
constexpr int kPaceWindows = 8;
double PaceSlope(const std::vector<std::pair<int64_t, int64_t>>& points) {
    if (points.size() < 2 * kPaceWindows) return LeastSquaresSlope(points);
    const int64_t x0 = points.front().first;
    const int64_t span = points.back().first - x0 + 1;
    std::vector<std::pair<int64_t, int64_t>> edge(kPaceWindows, {0, 0});
    std::vector<bool> have(kPaceWindows, false);
    for (const auto& p : points) {
        const size_t w = static_cast<size_t>((p.first - x0) * kPaceWindows / span);
        if (!have[w] || p.second - p.first > edge[w].second - edge[w].first) edge[w] = p, have[w] = true;
    }
    std::vector<std::pair<int64_t, int64_t>> picked;
    for (size_t w = 0; w < edge.size(); ++w)
        if (have[w]) picked.push_back(edge[w]);
    return LeastSquaresSlope(picked);
}

// The edge's arguments: the stream and the engine's time-stretching off (see above).
std::vector<std::string> EdgeArgs(const char* stream) {
    return {"--stream", stream, "--play-config", "{\"cfgs\":[{\"ajb_neteq_enable_accelerate\":\"0\"}]}"};
}

// The player's G.722 decoder, installed by name as the player does before it opens anything.
void InstallG722Decoder() {
    const std::pair<const char*, void (*)()> hooks[] = {
        {"G722dCreateCallback", reinterpret_cast<void (*)()>(&neteq_test::SpandspG722Create)},
        {"G722dDecodeCallback", reinterpret_cast<void (*)()>(&neteq_test::SpandspG722Decode)},
        {"G722dCloseCallback", reinterpret_cast<void (*)()>(&neteq_test::SpandspG722Destroy)},
    };
    for (const auto& hook : hooks) ASSERT_EQ(SetProcessOption(hook.first, Address(hook.second).c_str()), 0);
}

// The player's AAC decoder in its configuration record.
vrio_net_config WithAacDecoder(vrio_net_config cfg) {
    cfg.AacdCreateCallback = reinterpret_cast<vrio_generic_fn>(&neteq_test::AvcodecAacCreate);
    cfg.AacdDecodeCallback = reinterpret_cast<vrio_generic_fn>(&neteq_test::AvcodecAacDecode);
    cfg.AacdCloseCallback = reinterpret_cast<vrio_generic_fn>(&neteq_test::AvcodecAacDestroy);
    return cfg;
}

bool LoadClip(const CodecCase& c, zrtc::edge::MediaClip* clip) {
    std::string error;
    if (!zrtc::edge::MediaClip::Load(std::string(VRIO_EDGE_FIXTURES) + "/" + c.clip, c.codec, clip, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

// The clip's looping reference; empty when the clip does not load or decode.
std::unique_ptr<LoopReference> ReferenceOf(const CodecCase& c) {
    zrtc::edge::MediaClip clip;
    if (!LoadClip(c, &clip)) return nullptr;
    const std::vector<int16_t> decoded = DecodeClip(c, clip, kReferencePasses);
    if (decoded.empty()) return nullptr;
    const size_t loop = decoded.size() / kReferencePasses;
    return std::make_unique<LoopReference>(std::vector<int16_t>(decoded.begin() + static_cast<long>(loop), decoded.end()),
                                           loop, c.channels);
}

// `pcm` from interleaved sample `from` on, `inputSamples` per channel of it, resampled to the play
// rate in AAC frames as the engine does (the timeline's count per frame; how the output is cut
// into frames does not change it).
std::vector<int16_t> ResampleFrom(const CodecCase& c, const std::vector<int16_t>& pcm, size_t from,
                                  size_t inputSamples) {
    const size_t ch = static_cast<size_t>(c.channels);
    webrtc_vrio::DecoderOutputResampler resampler;
    if (!resampler.Configure(c.rate, PlayRate(c), ch)) return {};
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(4 * kAacFrameSamples * ch);
    const auto at = [&](uint64_t n) { return n * static_cast<uint64_t>(PlayRate(c)) / static_cast<uint64_t>(c.rate); };
    const size_t frame = kAacFrameSamples;
    for (size_t done = 0; done + frame <= inputSamples && from + (done + frame) * ch <= pcm.size(); done += frame) {
        const size_t want = static_cast<size_t>(at(done + frame) - at(done));
        if (resampler.Process(pcm.data() + from + done * ch, frame, want, chunk.data(), chunk.size()) != want)
            return {};
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(want * ch));
    }
    return out;
}

// The reference of a resampled stream (see the file comment): the looping decode resampled from
// the packet of the loop at which `firstMeasured` appears soonest after a fresh start. Empty when
// no packet gives it.
std::unique_ptr<LoopReference> ResampledReferenceOf(const CodecCase& c, const std::vector<int16_t>& firstMeasured) {
    zrtc::edge::MediaClip clip;
    if (!LoadClip(c, &clip)) return nullptr;
    const std::vector<int16_t> decoded = DecodeClip(c, clip, kResampledPasses);
    const size_t ch = static_cast<size_t>(c.channels);
    const size_t loop = decoded.size() / kResampledPasses / ch;  // per channel
    if (decoded.empty() || loop % kAacFrameSamples != 0 || firstMeasured.empty()) return nullptr;
    const size_t search = static_cast<size_t>(c.rate * kStartSearchMs / 1000);
    for (size_t k = 0; k < loop / kAacFrameSamples; ++k) {
        const size_t from = (loop + k * kAacFrameSamples) * ch;  // after a pass of the decoder's start-up
        std::vector<int16_t> start = ResampleFrom(c, decoded, from, search);
        const size_t n = start.size();
        if (LoopReference(std::move(start), n, c.channels).Find(firstMeasured).empty()) continue;
        std::vector<int16_t> all = ResampleFrom(c, decoded, from, decoded.size() / ch);
        std::printf("%s: the engine's resampling started at packet %zu of the loop\n", c.name, k);
        const size_t size = all.size();
        return std::make_unique<LoopReference>(std::move(all), size, c.channels);
    }
    return nullptr;
}

// Audio read until `totalMs` of it came (or a generous deadline passed).
struct ReadAudio {
    std::vector<std::vector<int16_t>> frames;       // after the start-up
    std::vector<std::pair<int64_t, int64_t>> pace;  // (read at, audio ms read) after the start-up
    int64_t audioMs = 0;
    size_t badSizes = 0;  // frames whose size is not their duration at the stream's rate and channels
};

ReadAudio Read(zeq_net_conn* handle, const CodecCase& c, int64_t totalMs) {
    ReadAudio r;
    const int64_t end = osal_get_time_ms() + 6 * kWaitMs;
    while (r.audioMs < totalMs && osal_get_time_ms() < end) {
        vrio_frame* f = nullptr;
        if (zeq_net_read(handle, 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        if (f->type == 1) {
            const uint64_t expected = uint64_t{f->duration} * static_cast<uint64_t>(PlayRate(c)) / 1000 *
                                      static_cast<uint64_t>(c.channels) * sizeof(int16_t);
            r.badSizes += f->duration == 0 || f->size != expected;
            r.audioMs += f->duration;
            if (r.audioMs > kStartUpMs) {
                const int16_t* s = reinterpret_cast<const int16_t*>(f->data);
                r.frames.emplace_back(s, s + f->size / sizeof(int16_t));
                r.pace.emplace_back(osal_get_time_ms(), r.audioMs);
            }
        }
        f->release(f);
    }
    return r;
}

// Every frame after the start-up is the direct decode's, in order.
void ExpectDirectDecode(const CodecCase& c, const LoopReference& ref, const ReadAudio& r) {
    const Walk w = WalkFrames(ref, r.frames);
    const double perMs = PlayRate(c) / 1000.0 * c.channels;
    std::printf("%s: %zu frames, %zu exact (%zu restarts), %zu made by the engine, longest exact run %.0f ms, "
                "source walked %.0f ms for %.0f ms read\n",
                c.name, w.frames, w.exact, w.restarts, w.unmatched, static_cast<double>(w.longestRunSamples) / perMs,
                static_cast<double>(w.sourceAdvance) / perMs, static_cast<double>(w.readSamples) / perMs);
    ASSERT_GT(w.frames, 0u);
    // The walk starts once, at the first frame read.
    EXPECT_GE(w.exact * 100, w.frames * 99) << "frames equal to the direct decode";
    EXPECT_LE(w.restarts, 2u) << "the engine left out or repeated audio on a clean link";
    EXPECT_GE(static_cast<double>(w.longestRunSamples), 0.9 * static_cast<double>(w.readSamples))
        << "the longest sample-exact span";
    EXPECT_NEAR(static_cast<double>(w.sourceAdvance), static_cast<double>(w.readSamples),
                0.01 * static_cast<double>(w.readSamples))
        << "source time played against audio read";
}

// The whole check of one case: stream information, frame sizes, pace and samples. `paceTolerance`
// bounds the least-squares slope of audio read over wall time.
void ExpectSourceDecodedAtItsRateAndPace(const CodecCase& c, double paceTolerance = 0.05) {
    std::unique_ptr<LoopReference> ref;
    if (!Resampled(c)) {
        ref = ReferenceOf(c);
        ASSERT_TRUE(ref) << "the clip does not decode";
    }
    // The player's decoders, whatever the stream carries.
    InstallG722Decoder();
    PlayerProbe player;
    zrtc::EdgeProcess edge(EdgeArgs(c.stream));
    ASSERT_TRUE(edge.Started());
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live"), WithAacDecoder(player.Config())));
    vrio_worker_demux_info info{};
    ASSERT_EQ(player.WaitStreamInfo(&info, kWaitMs), 0) << edge.Log();
    EXPECT_EQ(info.audio_present, 1);
    EXPECT_EQ(info.audio_sample_rate, PlayRate(c)) << "the rate of the PCM read";
    EXPECT_EQ(info.audio_channels, c.channels);

    const ReadAudio r = Read(player.Handle(), c, kStartUpMs + kMeasuredMs);
    ASSERT_GE(r.audioMs, kStartUpMs + kMeasuredMs) << edge.Log();
    EXPECT_EQ(r.badSizes, 0u) << "frames whose size is not their duration at " << PlayRate(c) << " Hz x "
                              << c.channels;
    // Audio comes at about the clock's pace (the reader waits for it).
    const double slope = PaceSlope(r.pace);
    std::printf("%s: pace %.4f ms of audio per ms\n", c.name, slope);
    EXPECT_NEAR(slope, 1.0, paceTolerance) << "ms of audio per ms of wall time";
    if (Resampled(c)) {
        ASSERT_FALSE(r.frames.empty());
        ref = ResampledReferenceOf(c, r.frames.front());
        ASSERT_TRUE(ref) << "no packet of the loop resamples to the first frame read";
    }
    ExpectDirectDecode(c, *ref, r);
}

class AudioDecode : public testing::TestWithParam<CodecCase> {};

TEST_P(AudioDecode, PcmIsTheSourceDecodedAtItsRateAndPace) { ExpectSourceDecodedAtItsRateAndPace(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Codecs, AudioDecode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodecCase>& p) { return std::string(p.param.name); });

// A connection whose record has no AAC decoder offers none: a later connection of the same process
// with one still gets its decoder into the playout engine.
TEST(AudioDecodeHooks, AConnectionWithoutAacDecoderLocksNoLaterOneOut) {
    const CodecCase& c = kCases[1];
    ASSERT_EQ(c.codec, zrtc::edge::ClipCodec::kAac);
    const std::unique_ptr<LoopReference> ref = ReferenceOf(c);
    ASSERT_TRUE(ref);
    zrtc::EdgeProcess edge(EdgeArgs(c.stream));
    ASSERT_TRUE(edge.Started());
    {
        // Its open offers the record's empty set; its stream starts an engine with nothing to hand.
        PlayerProbe bare;
        ASSERT_TRUE(bare.Open(EdgeUrl(edge.Port(), "live"), bare.Config()));
        vrio_worker_demux_info info{};
        ASSERT_EQ(bare.WaitStreamInfo(&info, kWaitMs), 0) << edge.Log();
    }
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live"), WithAacDecoder(player.Config())));
    const ReadAudio r = Read(player.Handle(), c, kStartUpMs + 2000);
    ASSERT_GE(r.audioMs, kStartUpMs + 2000) << edge.Log();
    ExpectDirectDecode(c, *ref, r);
}

// Rates the playout engine does not run at (8, 16, 32 and 48 kHz): 44.1 kHz is played at 48 kHz,
// 22.05 kHz at 32 kHz. The stream information, every frame's size and duration and the pace agree
// on that rate, the audio comes at the pace of its own timestamps (within 1 % of wall time: the
// slope follows the reads' upper edge, which a reader held up by a loaded machine does not bend,
// see PaceSlope), and the samples are the source's decode resampled.
constexpr double kOwnRatePaceTolerance = 0.01;

TEST(AudioDecodeOffEngineRate, Aac44kMonoPlaysAtItsOwnRate) {
    ExpectSourceDecodedAtItsRateAndPace(
        {"AacLc44kMono", "live=aac-44k-mono", "aac_lc_44k_mono.aac", zrtc::edge::ClipCodec::kAac, 44100, 1},
        kOwnRatePaceTolerance);
}

TEST(AudioDecodeOffEngineRate, Aac22kMonoPlaysAtItsOwnRate) {
    ExpectSourceDecodedAtItsRateAndPace(
        {"AacLc22kMono", "live=aac-22k-mono", "aac_lc_22k_mono.aac", zrtc::edge::ClipCodec::kAac, 22050, 1},
        kOwnRatePaceTolerance);
}

}  // namespace
}  // namespace e2e

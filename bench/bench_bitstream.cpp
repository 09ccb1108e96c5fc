// Cost of looking inside a video access unit: splitting a 720p key frame into NAL units (ns per
// byte; the start-code scan runs over every published and received key frame, so it should stay
// at memory-scan speed, under 1 ns per byte) and decoding the parameter sets the system reports
// picture size, profile and level from (ns per parameter set).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bitstream/BitWriter.h"
#include "bitstream/H264SPS.h"
#include "bitstream/HEVCDecoderConfigurationRecord.h"
#include "bitstream/HEVCParamSets.h"
#include "bitstream/NALPacket.h"
#include "bitstream/ParameterSetBuilders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zeqvc::test::BitWriter;

// Slice data as an encoder leaves it: entropy-coded bytes (uniform), escaped like a real unit.
Bytes SliceBody(std::mt19937& rng, size_t size, uint8_t header) {
    Bytes raw(size);
    for (uint8_t& b : raw) b = static_cast<uint8_t>(rng());
    raw[0] = header;
    raw.back() = 0x80;
    return BitWriter::Escape(raw);
}

// A 720p H.264 key frame of about 90 KB: SPS, PPS, SEI and four slices, 4-byte start codes first,
// 3-byte ones after, as x264 writes them.
Bytes KeyFrame720p(bool length_prefixed) {
    std::mt19937 rng(720);
    zeqvc::test::H264SpsFields sps;
    sps.width_mbs_minus1 = 79;
    sps.height_map_units_minus1 = 44;
    sps.crop = 0;
    Bytes sps_unit = {0x67};
    const Bytes body = sps.Body();
    sps_unit.insert(sps_unit.end(), body.begin(), body.end());
    const std::vector<Bytes> units = {sps_unit, {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0}, SliceBody(rng, 700, 0x06),
                                      SliceBody(rng, 22000, 0x65), SliceBody(rng, 22000, 0x65),
                                      SliceBody(rng, 22000, 0x65), SliceBody(rng, 22000, 0x65)};
    Bytes au;
    for (size_t i = 0; i < units.size(); ++i) {
        const Bytes& u = units[i];
        if (length_prefixed) {
            const uint32_t n = static_cast<uint32_t>(u.size());
            au.insert(au.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        } else if (i < 3) {
            au.insert(au.end(), {0, 0, 0, 1});
        } else {
            au.insert(au.end(), {0, 0, 1});
        }
        au.insert(au.end(), u.begin(), u.end());
    }
    return au;
}

// CPU time of the calling thread in ns: the per-byte figure should not depend on how busy the
// machine's other cores are.
double ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

void SetPerByte(benchmark::State& state, size_t bytes, double cpu_ns) {
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["cpu_ns_per_byte"] = total > 0 ? cpu_ns / total : 0;
}

void BM_SplitAnnexB720p(benchmark::State& state) {
    const Bytes au = KeyFrame720p(false);
    zeqvc::NALPacket packet;
    const double start = ThreadCpuNs();
    for (auto _ : state) {
        packet.Parse(au.data(), static_cast<int>(au.size()), zeqvc::kVideoCodecH264, zeqvc::kStreamTypeAnnexB, false);
        benchmark::DoNotOptimize(packet.units().data());
    }
    const double cpu_ns = ThreadCpuNs() - start;
    if (packet.units().size() != 7) state.SkipWithError("unexpected unit count");
    SetPerByte(state, au.size(), cpu_ns);
}
BENCHMARK(BM_SplitAnnexB720p);

void BM_SplitLengthPrefixed720p(benchmark::State& state) {
    const Bytes au = KeyFrame720p(true);
    zeqvc::NALPacket packet;
    const double start = ThreadCpuNs();
    for (auto _ : state) {
        packet.Parse(au.data(), static_cast<int>(au.size()), zeqvc::kVideoCodecH264, zeqvc::kStreamTypeLengthPrefixed,
                     false);
        benchmark::DoNotOptimize(packet.units().data());
    }
    const double cpu_ns = ThreadCpuNs() - start;
    if (packet.units().size() != 7) state.SkipWithError("unexpected unit count");
    SetPerByte(state, au.size(), cpu_ns);
}
BENCHMARK(BM_SplitLengthPrefixed720p);

void BM_H264SpsDec(benchmark::State& state) {
    zeqvc::test::H264SpsFields f;
    f.width_mbs_minus1 = 79;
    f.height_map_units_minus1 = 44;
    f.crop = 0;
    f.vui = 1;
    f.aspect_ratio_idc = 1;
    f.timing = 1;
    f.bitstream_restriction = 1;
    const Bytes body = f.Body();
    zeqvc::SPS sps;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zeqvc::sps_dec(&sps, body.data(), static_cast<int>(body.size()), 0));
    }
    if (sps.width != 1280 || sps.height != 720) state.SkipWithError("wrong size");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_H264SpsDec);

// The whole HEVC path of the callers: VPS and SPS into a fresh store, then the configuration
// record from VPS, SPS and PPS.
void BM_HevcParameterSets(benchmark::State& state) {
    zeqvc::test::HevcSpsFields f;
    f.width = 1280;
    f.height = 720;
    f.conformance_window = 0;
    f.vui = 1;
    f.vui_timing = 1;
    zeqvc::test::HevcRpsFields rps;
    rps.negative_minus1 = {0, 1, 3};
    f.rps = {rps, rps, rps, rps};
    const Bytes vps = zeqvc::test::HevcVpsFields().Body();
    const Bytes sps_body = f.Body();
    const Bytes pps = zeqvc::test::HevcPpsBody(0, 0);
    std::unique_ptr<zeqvc::HEVCSPS> sps(new zeqvc::HEVCSPS());
    int width = 0;
    for (auto _ : state) {
        zeqvc::HEVCParamSets sets;
        zeqvc::HEVCVPS v;
        zeqvc::hevc_decode_vps(&v, vps.data(), static_cast<int>(vps.size()), &sets);
        zeqvc::hevc_decode_sps(sps.get(), sps_body.data(), static_cast<int>(sps_body.size()), &sets, 1);
        zeqvc::HEVCDecoderConfigurationRecord hvcc;
        zeqvc::hvcc_parse_vps(&hvcc, vps.data(), static_cast<int>(vps.size()));
        zeqvc::hvcc_parse_sps(&hvcc, sps_body.data(), static_cast<int>(sps_body.size()));
        zeqvc::hvcc_parse_pps(&hvcc, pps.data(), static_cast<int>(pps.size()));
        width = sps->width;
        benchmark::DoNotOptimize(hvcc.general_level_idc);
    }
    if (width != 1280) state.SkipWithError("wrong size");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HevcParameterSets);

}  // namespace

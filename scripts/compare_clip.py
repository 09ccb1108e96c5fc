#!/usr/bin/env python3
"""Compares a freshly encoded clip with the committed one where the encoder's bytes depend on the CPU.

libopus, ffmpeg's AAC encoder and x265 pick SIMD code at run time and promise no bit-exact output
across CPUs: libopus gives other bytes from the same input and settings on another CPU (its float
paths round differently), and nothing keeps the other two from doing so.
What the settings fix is compared exactly; the decoded content within a bound:

  opus   the OpusHead and OpusTags packets, the number of audio packets, every packet's TOC byte
         and duration, the final granule position; decoded PCM within MIN_SNR_DB["opus"]
  aac    the number of ADTS frames, every frame's fixed header (profile, rate, channels) and
         number of raw data blocks; decoded PCM within MIN_SNR_DB["aac"]
  h264, hevc
         the sequence of NAL unit headers (types, layers, temporal ids), every parameter set byte
         for byte, the number of decoded pictures; every decoded picture within MIN_PSNR_DB

Usage: compare_clip.py KIND COMMITTED FRESH    (exit 0: the same clip; 1: not, with the reasons)
Decoding goes through ffmpeg (Debian's, as scripts/make_fixtures.sh uses).
"""
import array
import math
import subprocess
import sys

# Decoded audio of two encodes of one source on different CPUs (the encodes of
# scripts/make_fixtures.sh on the machine that made the clips, on one with AVX-512, and under
# qemu-x86_64 as qemu64, Nehalem and Haswell) agree to 50-53 dB SNR for the Opus tone and 60-66 dB
# for the Opus beeps; the AAC clips came out identical. A wrong clip of the same structure scores
# far below: the tone at 430 Hz instead of 440 -3 dB, the AAC tone 6 dB quieter 6 dB, the AAC tone
# 1 ms later -6 dB. The bound sits 20 dB under what CPU rounding costs.
MIN_SNR_DB = {"opus": 30.0, "aac": 30.0}
# Decoded pictures (ffmpeg's psnr filter, luma and chroma together), the lowest of the clip. x265
# gave the same bytes on all the CPUs above; x264 without cpu-independent differed, to 43.9 dB at
# the worst picture. The HEVC clip encoded one frame later (testsrc moves a little each frame)
# scores 24.6 dB, mirrored 5.3 dB.
MIN_PSNR_DB = 35.0


class Mismatch(Exception):
    pass


def ogg_packets(data):
    """(packets, last granule position) of a single-stream Ogg file."""
    packets, pending, granule, pos = [], b"", -1, 0
    while pos < len(data):
        if data[pos:pos + 4] != b"OggS" or pos + 27 > len(data):
            raise Mismatch(f"not an Ogg page at byte {pos}")
        granule = int.from_bytes(data[pos + 6:pos + 14], "little", signed=True)
        nseg = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nseg]
        body = pos + 27 + nseg
        for lace in lacing:
            pending += data[body:body + lace]
            body += lace
            if lace < 255:
                packets.append(pending)
                pending = b""
        if body > len(data):
            raise Mismatch("truncated Ogg page")
        pos = body
    return packets, granule


def opus_duration(packet):
    """Samples at 48 kHz of one Opus packet, from its TOC byte (RFC 6716 section 3.1)."""
    if not packet:
        raise Mismatch("empty Opus packet")
    config, code = packet[0] >> 3, packet[0] & 3
    if config < 12:  # SILK: 10, 20, 40, 60 ms
        size = (480, 960, 1920, 2880)[config & 3]
    elif config < 16:  # hybrid: 10, 20 ms
        size = (480, 960)[config & 1]
    else:  # CELT: 2.5, 5, 10, 20 ms
        size = (120, 240, 480, 960)[config & 3]
    if code == 0:
        frames = 1
    elif code in (1, 2):
        frames = 2
    else:
        if len(packet) < 2:
            raise Mismatch("Opus code 3 packet without its frame count")
        frames = packet[1] & 0x3F
    return size * frames


def compare_opus(committed, fresh):
    a_packets, a_granule = ogg_packets(committed)
    b_packets, b_granule = ogg_packets(fresh)
    if len(a_packets) < 2 or not a_packets[0].startswith(b"OpusHead"):
        raise Mismatch("the committed clip is not Ogg Opus")
    if a_packets[0] != b_packets[0]:
        raise Mismatch("OpusHead differs (channels, pre-skip, rate or mapping)")
    if a_packets[1] != b_packets[1]:
        raise Mismatch("OpusTags differ")
    a_audio, b_audio = a_packets[2:], b_packets[2:]
    if len(a_audio) != len(b_audio):
        raise Mismatch(f"{len(a_audio)} audio packets committed, {len(b_audio)} fresh")
    for i, (a, b) in enumerate(zip(a_audio, b_audio)):
        if not b:
            raise Mismatch(f"packet {i} is empty in the fresh clip")
        if a[0] != b[0]:
            raise Mismatch(f"packet {i}: TOC {a[0]:#04x} committed, {b[0]:#04x} fresh")
        if opus_duration(a) != opus_duration(b):
            raise Mismatch(f"packet {i}: {opus_duration(a)} samples committed, {opus_duration(b)} fresh")
    if a_granule != b_granule:
        raise Mismatch(f"final granule position {a_granule} committed, {b_granule} fresh")
    return f"{len(a_audio)} packets, TOCs and durations equal"


ADTS_HEADER = 7


def adts_frames(data):
    """(fixed header fields, raw data blocks) of every ADTS frame."""
    frames, pos = [], 0
    while pos < len(data):
        h = data[pos:pos + ADTS_HEADER]
        if len(h) < ADTS_HEADER or h[0] != 0xFF or (h[1] & 0xF0) != 0xF0:
            raise Mismatch(f"no ADTS sync word at byte {pos}")
        # ID, layer, protection_absent, profile, sampling_frequency_index, private bit,
        # channel_configuration, original_copy, home: the fixed header (ISO/IEC 13818-7, 6.2).
        fixed = (h[1] & 0x0F, h[2], h[3] >> 4 & 0x0C | h[3] >> 6 & 0x03)
        length = (h[3] & 0x03) << 11 | h[4] << 3 | h[5] >> 5
        if length < ADTS_HEADER or pos + length > len(data):
            raise Mismatch(f"ADTS frame at byte {pos} has a bad length {length}")
        frames.append((fixed, h[6] & 0x03))
        pos += length
    return frames


def compare_aac(committed, fresh):
    a, b = adts_frames(committed), adts_frames(fresh)
    if not a:
        raise Mismatch("the committed clip holds no ADTS frame")
    if len(a) != len(b):
        raise Mismatch(f"{len(a)} ADTS frames committed, {len(b)} fresh")
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            raise Mismatch(f"ADTS frame {i}: header {x} committed, {y} fresh")
    return f"{len(a)} frames, headers equal"


def nal_units(data):
    """The NAL units of an Annex B stream, without their start codes."""
    units, starts, i = [], [], 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    for n, s in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        units.append(data[s:end].rstrip(b"\x00"))  # a four-byte start code leaves a zero behind
    return [u for u in units if u]


def compare_video(kind, committed, fresh):
    a, b = nal_units(committed), nal_units(fresh)
    if not a:
        raise Mismatch("the committed clip holds no NAL unit")
    header = 2 if kind == "hevc" else 1
    a_headers = [u[:header] for u in a]
    if a_headers != [u[:header] for u in b]:
        raise Mismatch(f"NAL unit headers differ ({len(a)} units committed, {len(b)} fresh)")
    if kind == "hevc":
        is_ps = lambda u: 32 <= (u[0] >> 1 & 0x3F) <= 34  # VPS, SPS, PPS
    else:
        is_ps = lambda u: (u[0] & 0x1F) in (7, 8)  # SPS, PPS
    for i, (x, y) in enumerate(zip(a, b)):
        if is_ps(x) and x != y:
            raise Mismatch(f"parameter set at NAL unit {i} differs")
    return f"{len(a)} NAL units, headers and parameter sets equal"


def decode_pcm(path):
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                          "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    samples = array.array("f")
    samples.frombytes(out)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def snr_db(reference, other):
    if len(reference) != len(other):
        raise Mismatch(f"{len(reference)} decoded samples committed, {len(other)} fresh")
    signal = sum(x * x for x in reference)
    noise = sum((x - y) * (x - y) for x, y in zip(reference, other))
    if signal == 0:
        raise Mismatch("the committed clip decodes to silence")
    return math.inf if noise == 0 else 10 * math.log10(signal / noise)


def min_psnr_db(committed_path, fresh_path):
    """The lowest per-picture PSNR of the fresh decode against the committed one, and the count."""
    log = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-threads", "1",
                          "-i", committed_path, "-i", fresh_path,
                          "-lavfi", "[1:v][0:v]psnr=stats_file=-", "-f", "null", "-"],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    values = []
    for line in log.splitlines():
        for field in line.split():
            if field.startswith("psnr_avg:"):
                v = field.split(":", 1)[1]
                values.append(math.inf if v == "inf" else float(v))
    if not values:
        raise Mismatch("ffmpeg's psnr filter compared no picture")
    return min(values), len(values)


def frame_count(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return int(out.strip())


def compare(kind, committed_path, fresh_path):
    with open(committed_path, "rb") as f:
        committed = f.read()
    with open(fresh_path, "rb") as f:
        fresh = f.read()
    if kind in ("opus", "aac"):
        what = compare_opus(committed, fresh) if kind == "opus" else compare_aac(committed, fresh)
        snr = snr_db(decode_pcm(committed_path), decode_pcm(fresh_path))
        if snr < MIN_SNR_DB[kind]:
            raise Mismatch(f"decoded PCM {snr:.1f} dB SNR from the committed clip's, below {MIN_SNR_DB[kind]} dB")
        return f"{what}, decoded PCM {snr:.1f} dB SNR (bound {MIN_SNR_DB[kind]} dB)"
    if kind in ("h264", "hevc"):
        what = compare_video(kind, committed, fresh)
        a, b = frame_count(committed_path), frame_count(fresh_path)
        if a != b:
            raise Mismatch(f"{a} pictures committed, {b} fresh")
        low, n = min_psnr_db(committed_path, fresh_path)
        if low < MIN_PSNR_DB:
            raise Mismatch(f"a decoded picture is {low:.1f} dB PSNR from the committed one, below {MIN_PSNR_DB} dB")
        return f"{what}, {n} pictures, lowest PSNR {low:.1f} dB (bound {MIN_PSNR_DB} dB)"
    raise SystemExit(f"compare_clip: unknown kind {kind}")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    kind, committed, fresh = sys.argv[1:]
    try:
        print(f"compare_clip: {committed}: {compare(kind, committed, fresh)}")
    except Mismatch as e:
        print(f"compare_clip: {committed} differs from the fresh encode: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

// Test helper: synthetic speech from espeak-ng, resampled by ffmpeg, made at test time (both
// are installed by scripts/setup). Empty when either tool is missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace neteq_test {

inline std::vector<int16_t> EspeakSpeech(const std::string& text, int rate, int channels) {
    const std::string cmd = "espeak-ng --stdout -s 150 \"" + text +
                            "\" 2>/dev/null | ffmpeg -loglevel quiet -f wav -i - -ar " + std::to_string(rate) +
                            " -ac " + std::to_string(channels) + " -f s16le - 2>/dev/null";
    std::vector<int16_t> pcm;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return pcm;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0) pcm.insert(pcm.end(), buf, buf + n);
    pclose(p);
    return pcm;
}

}  // namespace neteq_test

#include "test/MediaClient.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zrtc {
namespace edge {
namespace test {

namespace {

uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void Put32(Packet* p, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) p->push_back(static_cast<uint8_t>(v >> s));
}
void SetLength(Packet* p) {
    const size_t words = p->size() / 4 - 1;
    (*p)[2] = static_cast<uint8_t>(words >> 8);
    (*p)[3] = static_cast<uint8_t>(words);
}
const char kStart[4] = {0, 0, 0, 1};

}  // namespace

bool ReadRtp(const Packet& p, RtpView* v) {
    if (p.size() < 12 || (p[0] >> 6) != 2) return false;
    v->padding = (p[0] & 0x20) != 0;
    v->marker = (p[1] & 0x80) != 0;
    v->payloadType = p[1] & 0x7F;
    v->seq = static_cast<uint16_t>((p[2] << 8) | p[3]);
    v->timestamp = Get32(&p[4]);
    v->ssrc = Get32(&p[8]);
    size_t pos = 12 + 4 * size_t(p[0] & 0xF);
    if (p[0] & 0x10) {
        if (pos + 4 > p.size()) return false;
        const size_t end = pos + 4 + 4 * ((size_t(p[pos + 2]) << 8) | p[pos + 3]);
        if (end > p.size()) return false;
        if (p[pos] == 0xBE && p[pos + 1] == 0xDE) {
            for (size_t i = pos + 4; i < end;) {
                if (p[i] == 0) {
                    ++i;
                    continue;
                }
                const uint8_t id = p[i] >> 4;
                const size_t n = (p[i] & 0xF) + 1u;
                if (i + 1 + n > end) return false;
                uint32_t value = 0;
                for (size_t k = 0; k < n && k < 4; ++k) value = (value << 8) | p[i + 1 + k];
                v->ext[id] = value;
                i += 1 + n;
            }
        }
        pos = end;
    }
    size_t end = p.size();
    if (v->padding) {
        if (p.back() == 0 || p.back() > end - pos) return false;
        end -= p.back();
    }
    v->payloadOffset = pos;
    v->payloadLen = end - pos;
    return true;
}

void TrackCollector::Add(const Packet& p, const RtpView& v) {
    int64_t full = v.seq;
    if (mLast >= 0) {
        full = mLast + static_cast<int16_t>(static_cast<uint16_t>(v.seq - static_cast<uint16_t>(mLast)));
    } else {
        full += 1 << 20;  // room below the first number for reordered packets
    }
    if (mLast < 0 || full > mLast) mLast = full;
    if (!mPackets.emplace(full, p).second) ++mDuplicates;
}

std::vector<uint16_t> TrackCollector::Missing() const {
    std::vector<uint16_t> out;
    if (mPackets.empty()) return out;
    int64_t expect = mPackets.begin()->first;
    for (const auto& kv : mPackets) {
        for (; expect < kv.first; ++expect) out.push_back(static_cast<uint16_t>(expect));
        expect = kv.first + 1;
    }
    return out;
}

std::string TrackCollector::AnnexB(bool hevc, int* frames) const {
    std::string out;
    std::string frame;
    std::string fu;
    bool inFu = false;
    bool started = false;
    bool frameBroken = false;
    *frames = 0;
    int64_t prev = -1;
    for (const auto& kv : mPackets) {
        if (prev >= 0 && kv.first != prev + 1) break;  // a hole: the rest cannot be decoded
        prev = kv.first;
        RtpView v;
        if (!ReadRtp(kv.second, &v) || v.payloadLen == 0) continue;
        const uint8_t* pl = kv.second.data() + v.payloadOffset;
        const size_t n = v.payloadLen;
        const int type = hevc ? (pl[0] >> 1) & 0x3F : pl[0] & 0x1F;
        auto emit = [&](const uint8_t* nal, size_t len) {
            const int t = hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
            if (!started && (hevc ? t == 32 : t == 7)) started = true;  // a key frame's parameter sets
            frame.append(kStart, 4);
            frame.append(reinterpret_cast<const char*>(nal), len);
        };
        if ((!hevc && type == 24) || (hevc && type == 48)) {  // STAP-A / AP (no DONL)
            for (size_t pos = hevc ? 2 : 1; pos + 2 <= n;) {
                const size_t len = (size_t(pl[pos]) << 8) | pl[pos + 1];
                if (len < (hevc ? 2u : 1u) || pos + 2 + len > n) {
                    frameBroken = true;
                    break;
                }
                emit(pl + pos + 2, len);
                pos += 2 + len;
            }
        } else if ((!hevc && type == 28) || (hevc && type == 49)) {  // FU-A / FU
            const size_t h = hevc ? 3 : 2;
            if (n <= h) {
                frameBroken = true;
            } else {
                const uint8_t fuHeader = pl[h - 1];
                if (fuHeader & 0x80) {
                    fu.clear();
                    if (hevc) {
                        fu.push_back(static_cast<char>((pl[0] & 0x81) | ((fuHeader & 0x3F) << 1)));
                        fu.push_back(static_cast<char>(pl[1]));
                    } else {
                        fu.push_back(static_cast<char>((pl[0] & 0xE0) | (fuHeader & 0x1F)));
                    }
                    inFu = true;
                } else if (!inFu) {
                    frameBroken = true;
                }
                fu.append(reinterpret_cast<const char*>(pl + h), n - h);
                if (fuHeader & 0x40) {
                    if (inFu) emit(reinterpret_cast<const uint8_t*>(fu.data()), fu.size());
                    inFu = false;
                }
            }
        } else {
            emit(pl, n);
        }
        if (v.marker) {
            if (started && !frameBroken) {
                out += frame;
                ++*frames;
            }
            frame.clear();
            frameBroken = false;
        }
    }
    return out;
}

Packet BuildNack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& seqs) {
    Packet p{0x81, 205, 0, 0};
    Put32(&p, sender);
    Put32(&p, media);
    for (size_t i = 0; i < seqs.size();) {
        const uint16_t pid = seqs[i++];
        uint16_t blp = 0;
        while (i < seqs.size() && static_cast<uint16_t>(seqs[i] - pid) >= 1 && static_cast<uint16_t>(seqs[i] - pid) <= 16) {
            blp |= static_cast<uint16_t>(1u << (static_cast<uint16_t>(seqs[i] - pid) - 1));
            ++i;
        }
        p.insert(p.end(), {static_cast<uint8_t>(pid >> 8), static_cast<uint8_t>(pid), static_cast<uint8_t>(blp >> 8),
                           static_cast<uint8_t>(blp)});
    }
    SetLength(&p);
    return p;
}

Packet BuildPli(uint32_t sender, uint32_t media) {
    Packet p{0x81, 206, 0, 2};
    Put32(&p, sender);
    Put32(&p, media);
    return p;
}

Packet BuildFir(uint32_t sender, uint32_t media, uint8_t seq) {
    Packet p{0x84, 206, 0, 4};
    Put32(&p, sender);
    Put32(&p, 0);
    Put32(&p, media);
    p.insert(p.end(), {seq, 0, 0, 0});
    return p;
}

Packet BuildRrtr(uint32_t sender, uint64_t ntp) {
    Packet p{0x80, 207, 0, 4};
    Put32(&p, sender);
    p.insert(p.end(), {4, 0, 0, 2});
    Put32(&p, static_cast<uint32_t>(ntp >> 32));
    Put32(&p, static_cast<uint32_t>(ntp));
    return p;
}

Packet BuildTransportFeedback(uint32_t sender, uint32_t media, uint16_t base, const std::vector<int64_t>& arrivalsUs,
                              uint8_t feedbackCount) {
    Packet p{0x8F, 205, 0, 0};
    Put32(&p, sender);
    Put32(&p, media);
    int64_t reference = -1;
    for (int64_t a : arrivalsUs)
        if (a >= 0) {
            reference = a / 64000;
            break;
        }
    if (reference < 0) reference = 0;
    const size_t count = arrivalsUs.size();
    p.insert(p.end(), {static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base), static_cast<uint8_t>(count >> 8),
                       static_cast<uint8_t>(count), static_cast<uint8_t>(reference >> 16),
                       static_cast<uint8_t>(reference >> 8), static_cast<uint8_t>(reference), feedbackCount});
    for (size_t i = 0; i < count; i += 7) {
        uint16_t chunk = 0xC000;
        for (size_t k = 0; k < 7; ++k) {
            const bool got = i + k < count && arrivalsUs[i + k] >= 0;
            chunk = static_cast<uint16_t>(chunk | ((got ? 2 : 0) << (2 * (6 - k))));
        }
        p.push_back(static_cast<uint8_t>(chunk >> 8));
        p.push_back(static_cast<uint8_t>(chunk));
    }
    int64_t t = reference * 64000;
    for (int64_t a : arrivalsUs) {
        if (a < 0) continue;
        const int64_t delta = (a - t) / 250;
        t += delta * 250;
        p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(delta) >> 8));
        p.push_back(static_cast<uint8_t>(delta));
    }
    while (p.size() % 4 != 0) p.push_back(0);
    SetLength(&p);
    return p;
}

std::vector<std::string> FrameMd5s(const std::string& path, const char* format) {
    std::vector<std::string> out;
    const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f ") + format +
                            " -i '" + path + "' -f framemd5 - 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char line[512];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        if (line[0] == '#') continue;
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        const size_t comma = s.find_last_of(',');
        if (comma == std::string::npos) continue;
        std::string md5 = s.substr(comma + 1);
        while (!md5.empty() && md5.front() == ' ') md5.erase(md5.begin());
        out.push_back(md5);
    }
    pclose(p);
    return out;
}

std::vector<std::string> ManifestMd5s(const std::string& manifest, const std::string& clip) {
    std::vector<std::string> out;
    std::ifstream f(manifest);
    std::string word, name, index, md5;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        if (in >> word >> name >> index >> md5 && word == "frame" && name == clip) out.push_back(md5);
    }
    return out;
}

bool IsCyclicRun(const std::vector<std::string>& got, const std::vector<std::string>& loop, std::string* why) {
    if (got.empty() || loop.empty()) return *why = "nothing to compare", false;
    for (size_t start = 0; start < loop.size(); ++start) {
        if (loop[start] != got[0]) continue;
        size_t i = 0;
        while (i < got.size() && got[i] == loop[(start + i) % loop.size()]) ++i;
        if (i == got.size()) return true;
        *why = "frame " + std::to_string(i) + " of " + std::to_string(got.size()) + " differs (start " +
               std::to_string(start) + ")";
    }
    if (why->empty()) *why = "the first frame is not in the clip";
    return false;
}

}  // namespace test
}  // namespace edge
}  // namespace zrtc

#include "SubscribeMsidCheck.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zrtc {
namespace edge {

namespace {

constexpr uint8_t kTagMiniSdp = 4, kTagTrackMode = 12, kTagMsidList = 22;
constexpr uint8_t kSdpAudio = 2, kSdpVideo = 3, kEntryMsid = 2;

// Visits the entries of a TLV list in order; stops at the first one that runs past the end (the
// catalogue check reports it) and at trailing padding.
void ForEachEntry(const uint8_t* data, size_t len, const std::function<void(uint8_t, const uint8_t*, size_t)>& fn) {
    size_t pos = 0;
    while (len - pos >= 3) {
        const size_t valueLen = (size_t{data[pos + 1]} << 8) | data[pos + 2];
        if (valueLen > len - pos - 3) return;
        fn(data[pos], data + pos + 3, valueLen);
        pos += 3 + valueLen;
    }
}

std::string Quoted(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "'" : ", '") + n + "'";
    return out;
}

}  // namespace

std::vector<std::string> MiniSdpTrackNames(const WireMessage& subscribe) {
    bool standard = true;  // a request without tag 12 is reported by the catalogue check
    std::vector<std::string> audio, video;
    ForEachEntry(subscribe.body, subscribe.bodyLen, [&](uint8_t tag, const uint8_t* value, size_t len) {
        if (tag == kTagTrackMode && len >= 1) standard = value[0] != 0;
        if (tag != kTagMiniSdp) return;
        ForEachEntry(value, len, [&](uint8_t kind, const uint8_t* entry, size_t entryLen) {
            if (kind != kSdpAudio && kind != kSdpVideo) return;
            std::string msid;
            ForEachEntry(entry, entryLen, [&msid](uint8_t t, const uint8_t* v, size_t l) {
                if (t == kEntryMsid && msid.empty()) msid.assign(reinterpret_cast<const char*>(v), l);
            });
            (kind == kSdpAudio ? audio : video).push_back(msid);
        });
    });
    for (std::string& a : audio)
        if (a.empty()) a = standard ? "vrio audio" : "quenlo_audio";
    for (std::string& v : video)
        if (v.empty()) v = standard ? "vrio video" : "quenlo_video_camera_large";
    audio.insert(audio.end(), video.begin(), video.end());
    return audio;
}

std::vector<std::string> MsidList(const WireMessage& subscribe) {
    std::vector<std::string> list;
    ForEachEntry(subscribe.body, subscribe.bodyLen, [&list](uint8_t tag, const uint8_t* value, size_t len) {
        if (tag == kTagMsidList) list.emplace_back(reinterpret_cast<const char*>(value), len);
    });
    return list;
}

std::string CheckSubscribeMsids(const WireMessage& subscribe) {
    const std::vector<std::string> tracks = MiniSdpTrackNames(subscribe);
    const std::vector<std::string> list = MsidList(subscribe);
    if (list.empty() && !tracks.empty())
        return "no msid list (tag 22) for the " + std::to_string(tracks.size()) +
               " track(s) of its mini SDP: " + Quoted(tracks);
    if (list.size() != tracks.size())
        return "its msid list (tag 22) names " + std::to_string(list.size()) + " track(s), " + Quoted(list) +
               ", for the " + std::to_string(tracks.size()) + " of its mini SDP: " + Quoted(tracks);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != tracks[i])
            return "its msid list (tag 22) names " + Quoted(list) + ", not the tracks of its mini SDP: " +
                   Quoted(tracks);
    }
    return "";
}

}  // namespace edge
}  // namespace zrtc

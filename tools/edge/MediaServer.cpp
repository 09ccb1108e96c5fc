#include "MediaServer.h"

#include <algorithm>
#include <limits>

#include "EdgeLog.h"
#include "vrio/osal.h"

namespace zrtc {
namespace edge {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool MediaServer::CodecOfFile(const std::string& path, ClipCodec* codec) {
    for (const char* e : {".h264", ".264", ".avc"})
        if (EndsWith(path, e)) return *codec = ClipCodec::kH264, true;
    for (const char* e : {".hevc", ".h265", ".265"})
        if (EndsWith(path, e)) return *codec = ClipCodec::kHevc, true;
    for (const char* e : {".opus", ".ogg"})
        if (EndsWith(path, e)) return *codec = ClipCodec::kOpus, true;
    for (const char* e : {".aac", ".adts"})
        if (EndsWith(path, e)) return *codec = ClipCodec::kAac, true;
    if (EndsWith(path, ".g722")) return *codec = ClipCodec::kG722, true;
    return false;
}

const MediaClip* MediaServer::Clip(const std::string& path, ClipCodec codec, std::string* error) {
    auto it = mClips.find(path);
    if (it != mClips.end()) return it->second.get();
    auto clip = std::make_unique<MediaClip>();
    if (!MediaClip::Load(path, codec, clip.get(), error)) return nullptr;
    EdgeLog("media clip %s: %zu frames, %lld ms a pass", clip->Name().c_str(), clip->Frames().size(),
            static_cast<long long>(clip->LoopMs()));
    const MediaClip* raw = clip.get();
    mSwitchClips.push_back(raw);
    mClips[path] = std::move(clip);
    return raw;
}

bool MediaServer::Load(const MediaSources& sources, StreamCatalogue* catalogue, std::string* error) {
    // Every fixture clip may be switched to, whether a stream plays it or not.
    for (const char* name : {"h264_cb.h264", "h264_main.h264", "flash.h264", "h264_small.h264", "hevc.hevc",
                             "hevc_small.hevc", "opus_48k_stereo.opus", "flash.opus", "aac_lc_48k_stereo.aac",
                             "g722_16k.g722"}) {
        ClipCodec codec;
        CodecOfFile(name, &codec);
        std::string ignored;
        Clip(sources.fixtureDir + "/" + name, codec, &ignored);
    }
    std::vector<StreamDescription> streams = catalogue->Streams();
    StreamCatalogue updated;
    for (StreamDescription& s : streams) {
        if (s.video != VideoCodec::kNone) {
            ClipCodec codec = s.video == VideoCodec::kHevc ? ClipCodec::kHevc : ClipCodec::kH264;
            std::string path = sources.fixtureDir + "/" + s.videoClip;
            if (!sources.videoFile.empty()) {
                path = sources.videoFile;
                if (!CodecOfFile(path, &codec) || (codec != ClipCodec::kH264 && codec != ClipCodec::kHevc))
                    return *error = path + ": not a .h264/.264 or .hevc/.h265/.265 file", false;
                s.video = codec == ClipCodec::kHevc ? VideoCodec::kHevc : VideoCodec::kH264;
            }
            const MediaClip* clip = Clip(path, codec, error);
            if (clip == nullptr) return false;
            mStreamVideo[s.name] = clip;
            s.vps = clip->Vps();
            s.sps = clip->Sps();
            s.pps = clip->Pps();
        }
        if (s.audio != AudioCodec::kNone) {
            ClipCodec codec = s.audio == AudioCodec::kAac    ? ClipCodec::kAac
                              : s.audio == AudioCodec::kG722 ? ClipCodec::kG722
                                                             : ClipCodec::kOpus;
            std::string path = sources.fixtureDir + "/" + s.audioClip;
            if (!sources.audioFile.empty()) {
                path = sources.audioFile;
                if (!CodecOfFile(path, &codec) || !(codec == ClipCodec::kOpus || codec == ClipCodec::kAac ||
                                                    codec == ClipCodec::kG722))
                    return *error = path + ": not a .opus/.ogg, .aac/.adts or .g722 file", false;
                s.audio = codec == ClipCodec::kAac ? AudioCodec::kAac
                          : codec == ClipCodec::kG722 ? AudioCodec::kG722 : AudioCodec::kOpus;
            }
            const MediaClip* clip = Clip(path, codec, error);
            if (clip == nullptr) return false;
            mStreamAudio[s.name] = clip;
            s.sampleRate = clip->SampleRate();
            s.channels = clip->Channels();
            s.aacConfig = clip->AacConfig();
        }
        updated.Add(s);
    }
    *catalogue = std::move(updated);
    return true;
}

void MediaServer::OnSubscribed(const std::string& peer, const StreamDescription& stream, uint32_t audioSsrc,
                               uint32_t videoSsrc, const std::vector<uint8_t>& extensions, ClientChannel* channel) {
    MediaTrackSetup audio;
    MediaTrackSetup video;
    const auto a = mStreamAudio.find(stream.name);
    if (audioSsrc != 0 && a != mStreamAudio.end()) {
        audio.clip = a->second;
        audio.ssrc = audioSsrc;
        audio.payloadType = stream.audio == AudioCodec::kAac    ? StreamCatalogue::kAacPayloadType
                            : stream.audio == AudioCodec::kG722 ? StreamCatalogue::kG722PayloadType
                                                                : StreamCatalogue::kOpusPayloadType;
    }
    const auto v = mStreamVideo.find(stream.name);
    if (videoSsrc != 0 && v != mStreamVideo.end()) {
        video.clip = v->second;
        video.ssrc = videoSsrc;
        video.payloadType =
            stream.video == VideoCodec::kHevc ? StreamCatalogue::kHevcPayloadType : StreamCatalogue::kH264PayloadType;
    }
    const int64_t now = osal_get_time_ms();
    mSessions[peer] = std::make_unique<MediaSession>(
        peer, mNextIndex++, audio, video, GrantedExtensions::FromPairs(extensions.data(), extensions.size()), channel,
        mSettings, mEpochMs, now);
    mStopped.erase(peer);
}

void MediaServer::OnPublished(const std::string& peer, const PublishGrant& grant, ClientChannel* channel) {
    auto old = mPublishers.find(peer);
    if (old != mPublishers.end()) old->second->Finish(osal_get_time_ms());
    mPublishersDone.erase(peer);
    mPublishers[peer] = std::make_unique<PublishSession>(peer, mNextPublishIndex++, grant, channel, mPublishSettings,
                                                         mCapacity, osal_get_time_ms());
}

void MediaServer::OnClientSent(const std::string& peer, const uint8_t* data, size_t len, int64_t nowMs) {
    if (IsSignalling(data, len)) return;
    auto it = mPublishers.find(peer);
    if (it != mPublishers.end()) it->second->OnSent(data, len, nowMs);
}

void MediaServer::OnStreamStopped(const std::string& peer) {
    auto pub = mPublishers.find(peer);
    if (pub != mPublishers.end()) {
        pub->second->Finish(osal_get_time_ms());
        mPublishersDone[peer] = std::move(pub->second);
        mPublishers.erase(pub);
    }
    auto it = mSessions.find(peer);
    if (it == mSessions.end()) return;
    mStopped[peer] = std::move(it->second);
    mSessions.erase(it);
}

void MediaServer::OnTrackUpdate(const std::string& peer, bool video, bool add) {
    auto pub = mPublishers.find(peer);
    if (pub != mPublishers.end()) {
        pub->second->SetTrackEnabled(video, add);
        return;
    }
    auto it = mSessions.find(peer);
    if (it != mSessions.end()) it->second->SetTrackEnabled(video, add);
}

void MediaServer::OnClientMedia(const std::string& peer, const uint8_t* data, size_t len, int64_t nowMs) {
    auto pub = mPublishers.find(peer);
    if (pub != mPublishers.end()) {
        pub->second->OnArrived(data, len, nowMs);
        return;
    }
    auto it = mSessions.find(peer);
    if (it != mSessions.end()) it->second->OnClientPacket(data, len, nowMs);
}

void MediaServer::OnSessionEnding(const std::string& peer) {
    auto pub = mPublishers.find(peer);
    if (pub != mPublishers.end()) pub->second->Finish(osal_get_time_ms());
}

void MediaServer::OnSessionEnded(const std::string& peer) {
    mPublishers.erase(peer);
    mPublishersDone.erase(peer);
    mSessions.erase(peer);
    mStopped.erase(peer);
}

void MediaServer::Poll(int64_t nowMs) {
    for (auto& kv : mSessions) kv.second->Poll(nowMs);
    for (auto& kv : mPublishers) kv.second->Poll(nowMs);
}

int64_t MediaServer::NextWakeMs() const {
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const auto& kv : mSessions) next = std::min(next, kv.second->NextWakeMs());
    for (const auto& kv : mPublishers) next = std::min(next, kv.second->NextWakeMs());
    return next;
}

void MediaServer::OnDelivered(const std::string& peer, const uint8_t* data, size_t len) {
    auto it = mSessions.find(peer);
    if (it != mSessions.end()) it->second->OnDelivered(data, len);
}

std::string MediaServer::Control(const std::string& peer, const std::vector<std::string>& words, int64_t nowMs) {
    auto pub = mPublishers.find(peer);
    if (pub != mPublishers.end()) return pub->second->Control(words, nowMs);
    auto it = mSessions.find(peer);
    if (it == mSessions.end()) return "no media for " + peer;
    return it->second->Control(words, mSwitchClips, nowMs);
}

const MediaSession* MediaServer::Find(const std::string& peer) const {
    auto it = mSessions.find(peer);
    if (it != mSessions.end()) return it->second.get();
    it = mStopped.find(peer);
    return it != mStopped.end() ? it->second.get() : nullptr;
}

const PublishSession* MediaServer::FindPublisher(const std::string& peer) const {
    auto it = mPublishers.find(peer);
    if (it != mPublishers.end()) return it->second.get();
    it = mPublishersDone.find(peer);
    return it != mPublishersDone.end() ? it->second.get() : nullptr;
}

std::string MediaServer::SummaryLine(const std::string& peer) const {
    const MediaSession* s = Find(peer);
    const PublishSession* p = FindPublisher(peer);
    std::string line = s == nullptr ? "" : s->StatsLine();
    if (p != nullptr) line += (line.empty() ? "" : " ") + p->StatsLine();
    return line;
}

std::string MediaServer::SummaryJson(const std::string& peer) const {
    const MediaSession* s = Find(peer);
    const PublishSession* p = FindPublisher(peer);
    if (p == nullptr) return s == nullptr ? "" : s->StatsJson();
    if (s == nullptr) return "{\"publish\":" + p->StatsJson() + "}";
    std::string json = s->StatsJson();
    json.insert(json.size() - 1, ",\"publish\":" + p->StatsJson());
    return json;
}

}  // namespace edge
}  // namespace zrtc

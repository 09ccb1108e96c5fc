// Plays clips to subscribers: loads each stream's clips once, puts their parameter sets into the
// catalogue (so the subscribe answer describes what is really sent), and runs one MediaSession per
// subscribed client.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MediaClip.h"
#include "MediaHooks.h"
#include "MediaSession.h"
#include "PublishSession.h"
#include "StreamCatalogue.h"

namespace zrtc {
namespace edge {

struct MediaSources {
    std::string fixtureDir;   // where the clips the stream words name live
    std::string videoFile;    // a user's Annex-B file for every stream's video (empty: the fixtures)
    std::string audioFile;    // a user's Ogg Opus, ADTS or G.722 file for every stream's audio
};

// Thread safety: none; built before the server runs, then used on its loop thread only.
class MediaServer : public MediaHooks {
public:
    MediaServer(MediaSettings settings, int64_t epochMs) : mSettings(settings), mEpochMs(epochMs) {}

    // Loads the clips of every stream and describes them in the catalogue; false with *error set
    // when a file is missing or unreadable.
    bool Load(const MediaSources& sources, StreamCatalogue* catalogue, std::string* error);

    void OnSubscribed(const std::string& peer, const StreamDescription& stream, uint32_t audioSsrc,
                      uint32_t videoSsrc, const std::vector<uint8_t>& extensions, ClientChannel* channel) override;
    // Where publishers' media goes and where the uplink's capacity is read.
    void SetPublishSettings(const PublishSettings& settings, const CapacitySource* capacity) {
        mPublishSettings = settings;
        mCapacity = capacity;
    }
    void OnPublished(const std::string& peer, const PublishGrant& grant, ClientChannel* channel) override;
    void OnClientSent(const std::string& peer, const uint8_t* data, size_t len, int64_t nowMs) override;
    void OnStreamStopped(const std::string& peer) override;
    void OnTrackUpdate(const std::string& peer, bool video, bool add) override;
    void OnClientMedia(const std::string& peer, const uint8_t* data, size_t len, int64_t nowMs) override;
    void OnSessionEnding(const std::string& peer) override;
    void OnSessionEnded(const std::string& peer) override;
    void Poll(int64_t nowMs) override;
    int64_t NextWakeMs() const override;
    void OnDelivered(const std::string& peer, const uint8_t* data, size_t len) override;
    std::string Control(const std::string& peer, const std::vector<std::string>& words, int64_t nowMs) override;
    std::string SummaryLine(const std::string& peer) const override;
    std::string SummaryJson(const std::string& peer) const override;

    // The codec of a file by its name ending; false when the ending is not known.
    static bool CodecOfFile(const std::string& path, ClipCodec* codec);

private:
    const MediaClip* Clip(const std::string& path, ClipCodec codec, std::string* error);
    const MediaSession* Find(const std::string& peer) const;  // live or stopped
    const PublishSession* FindPublisher(const std::string& peer) const;

    const MediaSettings mSettings;
    const int64_t mEpochMs;
    uint32_t mNextIndex = 1;
    std::map<std::string, std::unique_ptr<MediaClip>> mClips;  // by path
    std::vector<const MediaClip*> mSwitchClips;                // what `switch` may choose
    std::map<std::string, const MediaClip*> mStreamAudio;      // by stream name
    std::map<std::string, const MediaClip*> mStreamVideo;
    std::map<std::string, std::unique_ptr<MediaSession>> mSessions;  // by peer
    std::map<std::string, std::unique_ptr<MediaSession>> mStopped;   // kept for the summary
    PublishSettings mPublishSettings;
    const CapacitySource* mCapacity = nullptr;
    uint32_t mNextPublishIndex = 1;
    std::map<std::string, std::unique_ptr<PublishSession>> mPublishers;      // by peer
    std::map<std::string, std::unique_ptr<PublishSession>> mPublishersDone;  // stopped, kept for the summary
};

}  // namespace edge
}  // namespace zrtc

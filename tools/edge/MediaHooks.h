// Where media meets the sessions. A media source or sink (stream playback, publish capture,
// loop-back) plugs in here without touching the session logic; `MediaServer` plays clips to
// subscribers. Without hooks media datagrams from clients are counted and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "PublishGrant.h"
#include "StreamCatalogue.h"

namespace zrtc {
namespace edge {

// Sends datagrams to one client through its downlink.
// Thread safety: call on the server's loop thread only (the one that delivers the hooks).
class ClientChannel {
public:
    virtual ~ClientChannel() = default;
    virtual void SendToClient(const uint8_t* data, size_t len) = 0;
};

// Thread safety: every hook runs on the server's loop thread.
class MediaHooks {
public:
    virtual ~MediaHooks() = default;
    // A subscriber was granted tracks of `stream` (SSRCs 0 when a track was not granted) with the
    // header extensions in `extensions` ((type, id) pairs); media for it goes out through
    // `channel`, valid until OnSessionEnded.
    virtual void OnSubscribed(const std::string& peer, const StreamDescription& stream, uint32_t audioSsrc,
                              uint32_t videoSsrc, const std::vector<uint8_t>& extensions,
                              ClientChannel* channel) = 0;
    // A publisher was granted `grant`; feedback for it goes out through `channel`, valid until
    // OnSessionEnded.
    virtual void OnPublished(const std::string& peer, const PublishGrant& grant, ClientChannel* channel) = 0;
    // A datagram from the client as it was sent, before the uplink emulator bent it (signalling
    // included); the publish checks judge the sender, not the network.
    virtual void OnClientSent(const std::string& /*peer*/, const uint8_t* /*data*/, size_t /*len*/,
                              int64_t /*nowMs*/) {}
    // A SubscribeUpdate of a subscriber, or an update of a publisher, added (`add`) or deleted a
    // track.
    virtual void OnTrackUpdate(const std::string& /*peer*/, bool /*video*/, bool /*add*/) {}
    // The client stopped its stream (Stop request); the session goes on.
    virtual void OnStreamStopped(const std::string& peer) = 0;
    // A datagram from the client that is not signalling (RTP, RTCP feedback).
    virtual void OnClientMedia(const std::string& peer, const uint8_t* data, size_t len, int64_t nowMs) = 0;
    // The session is about to end: its summary is asked for next, then OnSessionEnded.
    virtual void OnSessionEnding(const std::string& /*peer*/) {}
    virtual void OnSessionEnded(const std::string& peer) = 0;

    // Sends what is due; the loop calls it on every pass.
    virtual void Poll(int64_t /*nowMs*/) {}
    // When Poll next has work; INT64_MAX when nothing is pending.
    virtual int64_t NextWakeMs() const { return std::numeric_limits<int64_t>::max(); }
    // A datagram the downlink delivered to `peer` (after the link emulator).
    virtual void OnDelivered(const std::string& /*peer*/, const uint8_t* /*data*/, size_t /*len*/) {}
    // A "media" control command for `peer`: "" when carried out, else the error.
    virtual std::string Control(const std::string& /*peer*/, const std::vector<std::string>& /*words*/,
                                int64_t /*nowMs*/) {
        return "no media served";
    }
    // The session's media figures for its summary line and JSON ("" when there are none).
    virtual std::string SummaryLine(const std::string& /*peer*/) const { return ""; }
    virtual std::string SummaryJson(const std::string& /*peer*/) const { return ""; }
};

}  // namespace edge
}  // namespace zrtc

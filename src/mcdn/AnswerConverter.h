// Turns the edge's answers into the result messages of the listener: the result code and texts,
// and for Publish, Subscribe and SubscribeUpdate one description per granted track of the answer's
// mini SDP (at most 2 audio and 4 video tracks), each logged as it is taken. The engine keeps what
// an answer changes in itself (link state, cookie); this class only reads the answer.
#pragma once

#include <string>

#include "engine/MsgParam.h"
#include "signalling/MessageBodies.h"

namespace zeqmcdn {

// Thread safety: stateless.
class AnswerConverter {
public:
    // `out` carries the invoke id of the request's record already.
    static void Convert(const dive::RtcpAppRspConnect& rsp, MsgConnResult* out);
    static void Convert(const dive::RtcpAppRspPublish& rsp, MsgPubResult* out);
    static void Convert(const dive::RtcpAppRspSubscribe& rsp, MsgSubResult* out);
    // `url` is the stream URL of the request.
    static void Convert(const dive::RtcpAppRspUpdate& rsp, const std::string& url, MsgSubUpdateResult* out);
    // Stop and Disconnect: the result code, 0 without an answer body.
    static void Convert(const dive::RtcpAppRspResult* rsp, MsgStopResult* out);
    static void Convert(const dive::RtcpAppRspResult* rsp, MsgDisconnResult* out);

    // Profile, sampling rate and channel count of an AAC track from its AudioSpecificConfig; the
    // description is left as it is when the configuration is shorter than 2 bytes or refused.
    static void ApplyAacConfig(const dive::DiveBuffer& asc, AudioDesc* d);
};

}  // namespace zeqmcdn

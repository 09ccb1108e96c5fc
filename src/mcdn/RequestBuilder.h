// Turns a queued signalling command into the request that goes to the edge: message type, the
// kind that names its invoke id and the name that names it in the log, the stream URL its record
// keeps, and the body record (Connect, Publish, Subscribe, SubscribeUpdate, Stop; Disconnect has
// none).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "engine/SigCmdParam.h"
#include "signalling/MessageBodies.h"
#include "signalling/RtcpAppMsg.h"

namespace zeqmcdn {

// Thread safety: stateless.
class RequestBuilder {
public:
    // The client protocol version a Connect announces.
    static constexpr uint32_t kClientVersion = 0x01040100;

    struct Request {
        dive::DiveRtcpAppSubType type = dive::kRtcpAppConnect;
        const char* kind = "";  // in the invoke id: "conn", "disconn", "pub", "sub", "subup", "stop"
        const char* name = "";  // in "Send command %s ...": "connect", "disconnect", "publish", ...
        std::string url;        // kept in the request's record
        std::variant<std::monostate, dive::RtcpAppReqConnect, dive::RtcpAppReqPublish, dive::RtcpAppReqSubscribe,
                     dive::RtcpAppReqUpdate, dive::RtcpAppReqStop>
            body;
        // The body for the codec; null for a Disconnect.
        void* Body();
    };

    // The request of `cmd`, with the session `cookie`; a Disconnect records `engineUrl`. False for a
    // command id that is not a request.
    static bool Build(const SigCmdParam& cmd, const std::string& cookie, const std::string& engineUrl, Request* out);
    // "<prefix>-<kind>-<sequence>-<random>".
    static std::string InvokeId(const char* kind, const SigCmdParam& cmd, const std::string& random);
};

}  // namespace zeqmcdn

// The transport as a participant uses it: registration for its datagrams and results, its SSRC
// filter, and the engine's command and packet queues.
#pragma once

#include <cstdint>
#include <string>

namespace zeqmcdn {

class SigCmdParam;
class ZeqMediaCdnListener;

// Thread safety: every call may come from any thread. The transport calls its listeners with its
// receiver lock held: a listener must not hold a lock of its own that it also holds while calling
// RegisterReceiver, DeregisterReceiver or SetSsrcFilter.
class ParticipantTransport {
public:
    virtual ~ParticipantTransport() = default;
    virtual void RegisterReceiver(uint32_t uid, const std::string& name, ZeqMediaCdnListener* listener) = 0;
    // Also clears the user's SSRC filter. After it returns no datagram or result reaches the listener.
    virtual void DeregisterReceiver(uint32_t uid) = 0;
    virtual void SetSsrcFilter(uint32_t uid, const uint32_t* ssrcs, int count) = 0;
    // False when there is no engine (no session), the session is not connected yet (a request
    // before the Connect answer would carry no cookie) or the engine refused.
    virtual bool QueueCommand(const SigCmdParam& cmd) = 0;
    virtual int QueueRtpPacket(const uint8_t* data, int len) = 0;
};

}  // namespace zeqmcdn

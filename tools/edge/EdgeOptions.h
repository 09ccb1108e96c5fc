// The command line of zrtc-edge.
#pragma once

#include <cstdint>
#include <string>

#include "EdgeSession.h"
#include "MediaServer.h"
#include "MediaSession.h"
#include "PublishSession.h"
#include "SessionSwitches.h"
#include "StreamCatalogue.h"

namespace zrtc {
namespace edge {

struct EdgeOptions {
    bool portGiven = false;
    uint16_t port = 0;          // 0: a free port, printed
    bool controlGiven = false;
    uint16_t controlPort = 0;   // 0: a free port, printed
    bool anyAddress = false;    // listen on every address, not only loopback
    SessionSwitches switches;   // of every new session
    SessionConfig session;
    StreamCatalogue catalogue;
    std::string statsJson;      // file written at exit; empty = none
    std::string linkUp;         // link description text, client to edge
    std::string linkDown;       // edge to client
    std::string pcap;           // every datagram as the client sees it; empty = none
    std::vector<std::string> mirrors;  // HOST:PORTs that each get a copy of every RTP packet delivered
    bool media = true;          // play clips to subscribers
    MediaSources sources;
    MediaSettings mediaSettings;
    PublishSettings publish;    // where publishers' media goes
    std::string scenario;       // link scenario file applied to every session; empty = none
    bool help = false;
};

// False with *error set on a bad or missing switch; --help sets options->help and returns true.
bool ParseEdgeOptions(int argc, const char* const* argv, EdgeOptions* options, std::string* error);
std::string EdgeUsage();

}  // namespace edge
}  // namespace zrtc

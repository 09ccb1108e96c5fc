#include "EdgeOptions.h"

#include "ControlCommand.h"
#include "osal/DecimalText.h"

namespace zrtc {
namespace edge {

namespace {

bool ParsePort(const std::string& text, uint16_t* out) {
    uint64_t n = 0;
    if (!zeqnet::ParseUnsigned(text.c_str(), &n) || n > 0xFFFF) return false;
    *out = static_cast<uint16_t>(n);
    return true;
}

}  // namespace

bool ParseEdgeOptions(int argc, const char* const* argv, EdgeOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return *error = arg + " needs a value", false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            o->help = true;
            return true;
        } else if (arg == "--port") {
            if (!value(&v)) return false;
            if (!ParsePort(v, &o->port)) return *error = "bad port '" + v + "'", false;
            o->portGiven = true;
        } else if (arg == "--control-port") {
            if (!value(&v)) return false;
            if (!ParsePort(v, &o->controlPort)) return *error = "bad control port '" + v + "'", false;
            o->controlGiven = true;
        } else if (arg == "--any") {
            o->anyAddress = true;
        } else if (arg == "--switches") {
            if (!value(&v)) return false;
            if (!o->switches.Apply(v, error)) return false;
        } else if (arg == "--stream") {
            if (!value(&v)) return false;
            if (!o->catalogue.Add(v, error)) return false;
        } else if (arg == "--strict-streams") {
            o->session.fallbackStream = false;
        } else if (arg == "--play-config") {
            if (!value(&o->session.playConfig)) return false;
        } else if (arg == "--idle-timeout") {
            if (!value(&v)) return false;
            uint64_t ms = 0;
            // At least a second: below that a client's own heartbeat spacing would end its session.
            if (!zeqnet::ParseUnsigned(v.c_str(), &ms) || ms < 1000 || ms > 3600000)
                return *error = "bad idle timeout '" + v + "' (1000..3600000 ms)", false;
            o->session.idleTimeoutMs = static_cast<int64_t>(ms);
        } else if (arg == "--stats-json") {
            if (!value(&o->statsJson)) return false;
        } else if (arg == "--link-up") {
            if (!value(&o->linkUp)) return false;
        } else if (arg == "--link-down") {
            if (!value(&o->linkDown)) return false;
        } else if (arg == "--pcap") {
            if (!value(&o->pcap)) return false;
        } else if (arg == "--mirror") {
            std::string mirror;
            if (!value(&mirror)) return false;
            if (mirror.empty()) return *error = "--mirror needs HOST:PORT", false;
            o->mirrors.push_back(mirror);
        } else if (arg == "--nack-history") {
            if (!value(&v)) return false;
            uint64_t ms = 0;
            // Up to a minute: far beyond any client's NACK window.
            if (!zeqnet::ParseUnsigned(v.c_str(), &ms) || ms > 60000)
                return *error = "bad NACK history '" + v + "' (0..60000 ms)", false;
            o->mediaSettings.historyMs = static_cast<int64_t>(ms);
        } else if (arg == "--no-media") {
            o->media = false;
        } else if (arg == "--fixtures") {
            if (!value(&o->sources.fixtureDir)) return false;
        } else if (arg == "--source-video") {
            if (!value(&o->sources.videoFile)) return false;
        } else if (arg == "--source-audio") {
            if (!value(&o->sources.audioFile)) return false;
        } else if (arg == "--packet-size") {
            if (!value(&v)) return false;
            uint64_t n = 0;
            // Room for an FU header and a few bytes of data at the low end; a jumbo datagram at the top.
            if (!zeqnet::ParseUnsigned(v.c_str(), &n) || n < 100 || n > 8000)
                return *error = "bad packet size '" + v + "' (100..8000)", false;
            o->mediaSettings.maxPayload = static_cast<size_t>(n);
        } else if (arg == "--media-seed") {
            if (!value(&v)) return false;
            if (!zeqnet::ParseUnsigned(v.c_str(), &o->mediaSettings.seed)) return *error = "bad seed '" + v + "'", false;
        } else if (arg == "--aggregate-parameter-sets") {
            if (!value(&v)) return false;
            if (v != "on" && v != "off") return *error = "--aggregate-parameter-sets takes on or off", false;
            o->mediaSettings.aggregateParameterSets = v == "on";
        } else if (arg == "--start") {
            if (!value(&v)) return false;
            if (v != "key" && v != "live") return *error = "--start takes key or live", false;
            o->mediaSettings.startAtKey = v == "key";
        } else {
            return *error = "unknown argument '" + arg + "' (see --help)", false;
        }
    }
    if (!o->portGiven) return *error = "--port is required (0 picks a free one)", false;
    o->catalogue.AddDefaultIfEmpty();
    return true;
}

std::string EdgeUsage() {
    return std::string(
               "usage: zrtc-edge --port N [options]\n"
               "A media edge for tests and demos: answers the signalling of the library over UDP.\n"
               "\n"
               "  --port N             UDP port on 127.0.0.1 and ::1 (0: a free one; the first line of\n"
               "                       standard output ends with it)\n"
               "  --any                listen on every address instead of loopback only\n"
               "  --control-port N     one-line commands over UDP on 127.0.0.1 (0: a free one, printed on\n"
               "                       the next line); answers \"ok ...\" or \"error ...\"\n"
               "  --stream NAME=AUDIO+VIDEO\n"
               "                       a stream of the catalogue (repeatable). AUDIO: opus, beep, aac,\n"
               "                       aac-32k-mono, aac-44k-mono, aac-22k-mono, g722 or none; VIDEO: h264,\n"
               "                       h264-main, hevc, flash or none (each word plays a fixture clip).\n"
               "                       Default: live=opus+h264\n"
               "  --strict-streams     an unknown stream name gets 404 (default: the first stream)\n"
               "  --play-config TEXT   play configuration sent to subscribers\n"
               "  --switches LIST      behaviour of every new session:\n    ") +
           SwitchHelp() +
           "\n"
           "  --idle-timeout MS    a client silent this long is gone (default 16000)\n"
           "  --stats-json FILE    write every session's figures as JSON at exit\n"
           "  --link-up TEXT       emulated link, client to edge, for every session, e.g.\n"
           "                       loss=2%,delay=40ms,jitter=10ms,rate=1500kbps,queue=50 (see tools/netem)\n"
           "  --link-down TEXT     emulated link, edge to client\n"
           "  --pcap FILE          write every datagram as the client sees it (pcap, raw IP)\n"
           "  --mirror HOST:PORT   send a copy of every RTP packet the downlink delivers (after the link\n"
           "                       emulator, at the same moment) to this plain UDP port; repeat it for\n"
           "                       several receivers\n"
           "  --nack-history MS    how long sent packets are kept for NACKs (default 3000; 0: none\n"
           "                       is sent again)\n"
           "  --no-media           signalling only: send no media to subscribers\n"
           "  --fixtures DIR       where the clips of the stream words are (default: the built-in\n"
           "                       tools/edge/fixtures)\n"
           "  --source-video FILE  play this Annex-B file (.h264/.264, .hevc/.h265/.265; FILE.timing\n"
           "                       optional) as every stream's video\n"
           "  --source-audio FILE  play this Ogg Opus (.opus/.ogg), ADTS (.aac) or G.722 (.g722) file\n"
           "  --packet-size N      largest RTP payload (default 1200)\n"
           "  --aggregate-parameter-sets on|off\n"
           "                       parameter sets in one aggregation packet (H.264 STAP-A, HEVC AP)\n"
           "                       or each alone (default: H.264 aggregated, HEVC alone)\n"
           "  --media-seed N       seed of the initial sequence numbers and timestamps (default 1)\n"
           "  --start key|live     video starts at the latest key frame (default) or at the live frame\n"
           "  --help               this text\n"
           "\n"
           "Control commands: " +
           ControlHelp() +
           "\n"
           "SIGINT or SIGTERM ends every session (one summary line each) and exits.\n";
}

}  // namespace edge
}  // namespace zrtc

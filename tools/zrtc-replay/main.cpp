// zrtc-replay: plays a capture of an edge session (a pcap of its UDP datagrams, as
// `zrtc-edge --pcap` writes) through the library's receive path on a simulated clock and prints one
// line per frame: when its packets arrived, when it left the jitter buffer, when the player read it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ReplaySession.h"
#include "osal/LLog.h"

namespace {

// Prints the options and exit codes to `to`: stdout for --help (exit 0), stderr before each exit
// with status 2.
void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: zrtc-replay [options] CAPTURE.pcap\n"
                 "  --edge-port N     the edge's UDP port (default: where the first datagram went)\n"
                 "  --tail-ms N       simulated time after the last datagram (default 3000)\n"
                 "  --read-every-ms N the player's read poll (default 10)\n"
                 "  --no-audio-lines  no line per audio frame\n"
                 "  --video-out FILE  write the video frames read (Annex B)\n"
                 "  --quiet           no frame lines, the summary only\n"
                 "  --log-level N     the library's log threshold: 0 errors (default), 1 warnings, 2 info, 3 debug\n"
                 "Exit status: 0 played, 1 capture refused or unusable, 2 bad arguments.\n");
}

// Parses `text` as a whole base-10 number within [lo, hi]: empty text, trailing characters ("80x"
// stops at 'x') and values out of range are refused, and *out is then left untouched.
bool Number(const char* text, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!text[0] || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zrtc::replay::ReplayOptions options;
    const char* capture = nullptr;
    const char* videoOut = nullptr;
    bool quiet = false;
    long long logLevel = LLOG_ERROR;
    // An option whose value is missing or fails Number falls through to the '-' branch, so
    // "--tail-ms 700000" is reported as a bad argument and exits 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long long n = 0;
        const bool hasValue = i + 1 < argc;
        if (a == "--help") {
            Usage(stdout);
            return 0;
        } else if (a == "--edge-port" && hasValue && Number(argv[i + 1], 1, 65535, &n)) {
            options.edgePort = static_cast<uint16_t>(n);
            ++i;
        } else if (a == "--tail-ms" && hasValue && Number(argv[i + 1], 0, 600000, &n)) {
            options.tailMs = n;
            ++i;
        } else if (a == "--read-every-ms" && hasValue && Number(argv[i + 1], 1, 1000, &n)) {
            options.readEveryMs = n;
            ++i;
        } else if (a == "--log-level" && hasValue && Number(argv[i + 1], 0, 3, &n)) {
            logLevel = n;
            ++i;
        } else if (a == "--no-audio-lines") {
            options.audioLines = false;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--video-out" && hasValue) {
            // Setting keepVideo is what makes the session hold every video frame read, which is
            // written out once Run returns.
            videoOut = argv[++i];
            options.keepVideo = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "zrtc-replay: bad argument %s\n", a.c_str());
            Usage(stderr);
            return 2;
        } else if (!capture) {
            capture = argv[i];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (!capture) {
        Usage(stderr);
        return 2;
    }
    // Set before the session is built and run, so all of the library's logging during the replay
    // obeys the threshold.
    osal::LLogInterface::GetInst()->SetLogLevel(static_cast<LLogLevel>(logLevel));
    // One read of the whole file: the capture's datagrams are handed out from this buffer.
    // (Not zeroed first: a capture of minutes is tens of megabytes.)
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    // Opening at the end makes tellg give the file's size for the single allocation and read.
    std::ifstream in(capture, std::ios::binary | std::ios::ate);
    if (in) {
        size = static_cast<size_t>(in.tellg());
        // At least one byte is allocated, so an empty file still gets a buffer; Run then sees size
        // 0 and refuses the capture itself.
        bytes.reset(new char[size > 0 ? size : 1]);
        in.seekg(0);
        in.read(bytes.get(), static_cast<std::streamsize>(size));
    }
    // This covers both a file that failed to open and a read that came up short.
    if (!in) {
        std::fprintf(stderr, "zrtc-replay: cannot read %s\n", capture);
        return 1;
    }
    zrtc::replay::ReplaySession session(options);
    std::string error;
    std::FILE* out = stdout;
    if (quiet) options.audioLines = false;
    // A null stream makes Run write neither frame lines nor its summary, so quiet mode prints its
    // own summary from the counts below.
    std::FILE* lines = quiet ? nullptr : out;
    if (!session.Run(reinterpret_cast<const uint8_t*>(bytes.get()), size, lines, &error)) {
        std::fprintf(stderr, "zrtc-replay: %s\n", error.c_str());
        return 1;
    }
    if (quiet) {
        const zrtc::replay::ReplayCounts& c = session.Counts();
        std::printf("summary: %llu datagrams, video %llu packets %llu frames read, audio %llu packets %llu frames read, "
                    "%lld ms simulated\n",
                    static_cast<unsigned long long>(c.datagrams), static_cast<unsigned long long>(c.videoPackets),
                    static_cast<unsigned long long>(c.videoRead), static_cast<unsigned long long>(c.audioPackets),
                    static_cast<unsigned long long>(c.audioRead), static_cast<long long>(c.spanMs));
    }
    // The frames are written back to back in the order they were read, only after a successful
    // Run; failing to open the file still exits 1 after the lines were printed.
    if (videoOut) {
        std::FILE* v = std::fopen(videoOut, "wb");
        if (!v) {
            std::fprintf(stderr, "zrtc-replay: cannot write %s\n", videoOut);
            return 1;
        }
        for (const auto& f : session.ReadVideo()) std::fwrite(f.data(), 1, f.size(), v);
        std::fclose(v);
    }
    return 0;
}

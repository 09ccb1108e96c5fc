// zrtc-edge: a media edge for tests and demos (see README.md).
#include <csignal>
#include <memory>
#include <cstdio>
#include <string>

#include "EdgeOptions.h"
#include "EdgeServer.h"
#include "MediaServer.h"
#include "vrio/osal.h"

namespace {
volatile std::sig_atomic_t gQuit = 0;
void OnSignal(int) { gQuit = 1; }
}  // namespace

int main(int argc, char** argv) {
    zrtc::edge::EdgeOptions options;
    std::string error;
    if (!zrtc::edge::ParseEdgeOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zrtc-edge: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zrtc::edge::EdgeUsage().c_str(), stdout);
        return 0;
    }
    std::unique_ptr<zrtc::edge::MediaServer> media;
    if (options.media) {
        if (options.sources.fixtureDir.empty()) options.sources.fixtureDir = ZRTC_EDGE_FIXTURES;
        media = std::make_unique<zrtc::edge::MediaServer>(options.mediaSettings, osal_get_time_ms());
        if (!media->Load(options.sources, &options.catalogue, &error)) {
            std::fprintf(stderr, "zrtc-edge: %s\n", error.c_str());
            return 1;
        }
    }
    const zrtc::edge::PublishSettings publish = options.publish;
    zrtc::edge::EdgeServer server(std::move(options), media.get());
    if (media) media->SetPublishSettings(publish, &server);
    if (!server.Open(&error)) {
        std::fprintf(stderr, "zrtc-edge: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("zrtc-edge listening on udp port %u\n", server.Port());
    if (server.ControlPort() != 0) std::printf("zrtc-edge control on udp port %u\n", server.ControlPort());
    std::fflush(stdout);
    server.Run(&gQuit);
    return 0;
}

// Test helper: the real buffer level filter, with its output pinned where a case needs a level.
#pragma once

#include <optional>

#include "neteq/BufferLevelFilter.h"

namespace neteq_test {

class PinnedLevelFilter : public webrtc_vrio::BufferLevelFilter {
public:
    void Update(size_t packets, int stretched, size_t packet_len) override {
        last_packets = packets;
        last_stretched = stretched;
        ++updates;
        BufferLevelFilter::Update(packets, stretched, packet_len);
    }
    int filtered_current_level() const override {
        return pinned ? *pinned : BufferLevelFilter::filtered_current_level();
    }
    std::optional<int> pinned;
    size_t last_packets = 0;
    int last_stretched = 0;
    int updates = 0;
};

}  // namespace neteq_test

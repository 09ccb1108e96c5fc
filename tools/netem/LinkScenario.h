// A link that changes over time: a scenario file lists, by time from a session's start, changes
// of one direction's description (syntax in README.md, "Scenarios"), for example
//   # RFC 8867, 5.1
//   0s   up  rate=1mbps,delay=50ms,queue=37500B
//   40s  up  rate=2500kbps,queue=93750B
// Each change applies over the running settings of its direction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrtc {
namespace netem {

struct ScenarioStep {
    int64_t atUs = 0;
    bool up = true;    // client to edge; false: edge to client
    std::string text;  // a link description change
};

// Thread safety: none (plain value; read-only once parsed).
struct LinkScenario {
    std::vector<ScenarioStep> steps;  // by time, in file order for equal times
    int64_t durationUs = 0;           // from a "duration T" line; 0: not given
};

// False with *error ("line N: why") on a bad line: a time without unit, a direction other than
// up, down or both ("both" gives two steps), a description the link refuses, or times out of order.
bool ParseLinkScenario(std::string_view text, LinkScenario* out, std::string* error);
bool LoadLinkScenario(const std::string& path, LinkScenario* out, std::string* error);

}  // namespace netem
}  // namespace zrtc

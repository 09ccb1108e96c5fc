// Scenario files: every shipped scenario reads and each step is a description the link takes;
// bad lines are refused with their line number.
#include <gtest/gtest.h>

#include <dirent.h>

#include "netem/LinkProfileText.h"
#include "netem/LinkScenario.h"

namespace zrtc {
namespace netem {
namespace {

TEST(LinkScenarioTest, ShippedScenariosReadAndTheRfc8867StepsAreThere) {
    DIR* d = opendir(NETEM_SCENARIOS);
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
        LinkScenario s;
        std::string error;
        EXPECT_TRUE(LoadLinkScenario(std::string(NETEM_SCENARIOS) + "/" + name, &s, &error)) << error;
        EXPECT_FALSE(s.steps.empty()) << name;
        EXPECT_GT(s.durationUs, 0) << name;
        ++files;
    }
    closedir(d);
    EXPECT_GE(files, 6);
    LinkScenario s;
    std::string error;
    ASSERT_TRUE(LoadLinkScenario(std::string(NETEM_SCENARIOS) + "/rfc8867-5.1.txt", &s, &error)) << error;
    // Capacity over time on the uplink, each change applied over the running settings.
    LinkProfile up;
    std::vector<std::pair<int64_t, uint64_t>> rates;
    for (const ScenarioStep& step : s.steps) {
        if (!step.up) continue;
        ASSERT_TRUE(ParseLinkProfile(step.text, &up, &error)) << error;
        rates.emplace_back(step.atUs / 1000000, up.rateBps);
        EXPECT_EQ(up.delayUs, 50000);
        EXPECT_EQ(up.queueBytes * 8 * 1000 / up.rateBps, 300u) << "a 300 ms queue at " << up.rateBps;
    }
    EXPECT_EQ(rates, (std::vector<std::pair<int64_t, uint64_t>>{{0, 1000000}, {40, 2500000}, {60, 600000}, {80, 1000000}}));
    EXPECT_EQ(s.durationUs, 100000000);
}

TEST(LinkScenarioTest, BadLinesAreRefusedWithTheirNumber) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"0s up rate=1mbps\n10 up loss=1%", "line 2: bad time '10'"},
        {"5s up rate=1mbps\n1s up loss=1%", "line 2: time 1s before the line above"},
        {"0s sideways rate=1mbps", "line 1: direction must be up, down or both"},
        {"# only a comment\n0s up warp=9", "line 2:"},
        {"0s down", "line 1: no link description"},
        {"duration soon", "line 1: duration needs a time"},
    };
    for (const auto& c : cases) {
        LinkScenario s;
        std::string error;
        EXPECT_FALSE(ParseLinkScenario(c.text, &s, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << c.text << " -> " << error;
    }
    LinkScenario s;
    std::string error;
    ASSERT_TRUE(ParseLinkScenario("1s both loss=1%  # both ways\n", &s, &error)) << error;
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_TRUE(s.steps[0].up);
    EXPECT_FALSE(s.steps[1].up);
    EXPECT_EQ(s.steps[1].text, "loss=1%");
}

}  // namespace
}  // namespace netem
}  // namespace zrtc

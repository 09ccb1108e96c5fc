#include "netem/LinkScenario.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "netem/LinkProfileText.h"

namespace zrtc {
namespace netem {

namespace {

// A time in the link description's own syntax ("40s", "1500ms").
bool ParseAt(const std::string& word, int64_t* us, std::string* why) {
    LinkProfile p;
    if (!ParseLinkProfile("delay=" + word, &p, why)) return false;
    *us = p.delayUs;
    return true;
}

}  // namespace

bool ParseLinkScenario(std::string_view text, LinkScenario* out, std::string* error) {
    LinkScenario s;
    std::istringstream in{std::string(text)};
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string first, second;
        if (!(words >> first)) continue;
        std::string why;
        if (first == "duration") {
            if (!(words >> second) || !ParseAt(second, &s.durationUs, &why))
                return *error = "line " + std::to_string(n) + ": duration needs a time (" + why + ")", false;
            continue;
        }
        ScenarioStep step;
        if (!ParseAt(first, &step.atUs, &why))
            return *error = "line " + std::to_string(n) + ": bad time '" + first + "' (" + why + ")", false;
        if (!s.steps.empty() && step.atUs < s.steps.back().atUs)
            return *error = "line " + std::to_string(n) + ": time " + first + " before the line above", false;
        if (!(words >> second) || (second != "up" && second != "down" && second != "both"))
            return *error = "line " + std::to_string(n) + ": direction must be up, down or both", false;
        std::getline(words, step.text);
        const size_t start = step.text.find_first_not_of(" \t");
        step.text = start == std::string::npos ? "" : step.text.substr(start);
        while (!step.text.empty() && (step.text.back() == ' ' || step.text.back() == '\t' || step.text.back() == '\r'))
            step.text.pop_back();
        LinkProfile check;
        if (step.text.empty() || !ParseLinkProfile(step.text, &check, &why))
            return *error = "line " + std::to_string(n) + ": " + (step.text.empty() ? "no link description" : why), false;
        step.up = second != "down";
        s.steps.push_back(step);
        if (second == "both") {
            step.up = false;
            s.steps.push_back(step);
        }
    }
    *out = std::move(s);
    return true;
}

bool LoadLinkScenario(const std::string& path, LinkScenario* out, std::string* error) {
    std::ifstream f(path);
    if (!f) return *error = "cannot read " + path, false;
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!ParseLinkScenario(text, out, error)) return *error = path + ": " + *error, false;
    return true;
}

}  // namespace netem
}  // namespace zrtc

#include "telemetry/CrashReport.h"

#include <cstdio>
#include <fstream>

namespace CrashHandler {
namespace {

constexpr char kCodeType[] = "Code Type:";
constexpr char kDateTime[] = "Date/Time:";
constexpr char kCrashThread[] = "Crash Thread:";
constexpr char kBacktrace[] = "Crash Thread Backtrace:";
constexpr char kImages[] = "Binary Images:";
// Lines shorter than this end a backtrace or image section (an empty line, a lone '\r').
constexpr size_t kMinSectionLine = 2;

// Whether the first occurrence of `label` in `line` is at its start.
bool BeginsWith(const std::string& line, const std::string& label) { return line.find(label) == 0; }

// The text after the label: trimmed of ' ', "na" when nothing follows, unchanged when only blanks.
std::string ValueAfter(const std::string& line, const std::string& label) {
    const std::string rest = line.substr(label.size());
    if (rest.empty()) return "na";
    const size_t first = rest.find_first_not_of(' ');
    if (first == std::string::npos) return rest;
    const size_t last = rest.find_last_not_of(' ');
    return rest.substr(first, last - first + 1);
}

bool NamesModule(const std::string& line, const std::vector<std::string>& modules) {
    if (line.empty()) return false;
    if (modules.empty()) return true;
    for (const std::string& m : modules)
        if (m.empty() || line.find(m) != std::string::npos) return true;
    return false;
}

}  // namespace

bool ParseCrashInfo(const std::string& path, const std::vector<std::string>& modules, std::string& out) {
    std::ifstream file(path);
    if (!file.is_open()) {
        std::printf("fail to open crash file=%s\n", path.c_str());
        return false;
    }
    std::string arch, time, crashThread, threadLine;
    bool haveArch = false, haveTime = false, haveThread = false, haveThreadLine = false;
    bool inBacktrace = false, inImages = false;
    std::vector<std::string> backtrace, images;
    std::string line;
    while (std::getline(file, line)) {
        if (!haveArch && BeginsWith(line, kCodeType)) {
            arch = ValueAfter(line, kCodeType);
            haveArch = true;
            continue;
        }
        if (!haveTime && BeginsWith(line, kDateTime)) {
            time = ValueAfter(line, kDateTime);
            haveTime = true;
            continue;
        }
        if (!haveThread && BeginsWith(line, kCrashThread)) {
            crashThread = "Thread " + ValueAfter(line, kCrashThread);
            haveThread = true;
            continue;
        }
        if (backtrace.empty() && !inBacktrace && BeginsWith(line, kBacktrace)) {
            inBacktrace = true;
            continue;
        }
        if (inBacktrace) {
            if (line.size() >= kMinSectionLine) {
                backtrace.push_back(line);
            } else {
                inBacktrace = false;
            }
            continue;
        }
        if (images.empty() && !inImages && BeginsWith(line, kImages)) {
            inImages = true;
            continue;
        }
        if (inImages) {
            if (line.size() < kMinSectionLine) {
                inImages = false;
                continue;
            }
            if (NamesModule(line, modules)) images.push_back(line);
        }
        if (haveThread && !haveThreadLine && BeginsWith(line, crashThread)) {
            threadLine = ValueAfter(line, crashThread);
            haveThreadLine = true;
        }
    }
    bool matched = false;
    for (const std::string& bt : backtrace)
        if (bt.find("0x") != std::string::npos && NamesModule(bt, modules)) matched = true;
    if (!matched) {
        std::printf("fail to match crash backtrace, bt=%zu, modules=%zu\n", backtrace.size(), modules.size());
        return false;
    }
    if (haveArch) out += ",arch:" + arch;
    if (haveTime) out += ",time:" + time;
    if (haveThreadLine) {
        if (!threadLine.empty() && threadLine.back() == ':') threadLine.pop_back();
        out += ",thread:" + threadLine;
    }
    out += ",backtrace:\n";
    for (const std::string& bt : backtrace) out += bt + "\n";
    out += ",images:\n";
    for (const std::string& im : images) out += im + "\n";
    return true;
}

}  // namespace CrashHandler

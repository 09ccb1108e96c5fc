// Arbitrary crash record files through the crash report summariser, with a module list and with
// none: a refused file leaves the output alone, an accepted one adds the backtrace section.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "telemetry/CrashReport.h"

namespace {

std::string RecordPath() {
    static int fd = memfd_create("crash_record", 0);
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = RecordPath();
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const std::vector<std::string>& modules :
         {std::vector<std::string>{"VrioSDK"}, std::vector<std::string>{}}) {
        std::string out = "x";
        if (CrashHandler::ParseCrashInfo(path, modules, out)) {
            if (out.find(",backtrace:\n") == std::string::npos) __builtin_trap();
        } else if (out != "x") {
            __builtin_trap();
        }
    }
    return 0;
}

#include "telemetry/CrashReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace CrashHandler {
namespace {

const char kRecord[] =
    "Process: player\n"
    "Code Type:   ARM-64  \n"
    "Date/Time: 2024-01-01 10:00:00\n"
    "Crash Thread: 3\n"
    "\n"
    "Crash Thread Backtrace:\n"
    "0 libc.so 0x0000007f12345678 abort + 4\n"
    "1 libVrioSDK.so 0x0000007f00001000 Decode + 20\n"
    "\n"
    "Thread 0:\n"
    "0 libc.so 0x1 read\n"
    "Thread 3 Crashed:\n"
    "Binary Images:\n"
    "0x7f000000 - 0x7f100000 libVrioSDK.so\n"
    "0x7f200000 - 0x7f300000 libc.so\n"
    "\n"
    "Code Type: other\n";

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> modules;
    bool ok;
    std::string out;
};

TEST(ParseCrashInfo, TableOfRecords) {
    const Case cases[] = {
        {"full record", kRecord, {"VrioSDK"}, true,
         ",arch:ARM-64,time:2024-01-01 10:00:00,thread:Crashed,backtrace:\n"
         "0 libc.so 0x0000007f12345678 abort + 4\n1 libVrioSDK.so 0x0000007f00001000 Decode + 20\n"
         ",images:\n0x7f000000 - 0x7f100000 libVrioSDK.so\n"},
        {"no module in the backtrace", kRecord, {"libnothing"}, false, ""},
        {"empty module list matches any 0x line", kRecord, {}, true,
         ",arch:ARM-64,time:2024-01-01 10:00:00,thread:Crashed,backtrace:\n"
         "0 libc.so 0x0000007f12345678 abort + 4\n1 libVrioSDK.so 0x0000007f00001000 Decode + 20\n"
         ",images:\n0x7f000000 - 0x7f100000 libVrioSDK.so\n0x7f200000 - 0x7f300000 libc.so\n"},
        {"an empty name matches too", kRecord, {"libnothing", ""}, true,
         ",arch:ARM-64,time:2024-01-01 10:00:00,thread:Crashed,backtrace:\n"
         "0 libc.so 0x0000007f12345678 abort + 4\n1 libVrioSDK.so 0x0000007f00001000 Decode + 20\n"
         ",images:\n0x7f000000 - 0x7f100000 libVrioSDK.so\n0x7f200000 - 0x7f300000 libc.so\n"},
        {"labels without values", "Code Type:\nDate/Time:   \nCrash Thread Backtrace:\n1 VrioSDK 0x1\n", {"VrioSDK"}, true,
         ",arch:na,time:   ,backtrace:\n1 VrioSDK 0x1\n,images:\n"},
        {"module named but no address", "Crash Thread Backtrace:\n1 VrioSDK frame\n", {"VrioSDK"}, false, ""},
        {"no backtrace", "Code Type: X\nBinary Images:\n0x1 VrioSDK\n", {"VrioSDK"}, false, ""},
        {"label not at the start", " Code Type: X\nCrash Thread Backtrace:\n0x1 VrioSDK\n", {"VrioSDK"}, true,
         ",backtrace:\n0x1 VrioSDK\n,images:\n"},
    };
    for (const Case& c : cases) {
        char path[] = "/tmp/vrio_crashrec_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::ofstream(path) << c.text;
        std::string out = "prefix";
        EXPECT_EQ(ParseCrashInfo(path, c.modules, out), c.ok) << c.name;
        EXPECT_EQ(out, "prefix" + c.out) << c.name;
        std::remove(path);
        close(fd);
    }
    std::string out;
    EXPECT_FALSE(ParseCrashInfo("/tmp/no/such/crash.log", {}, out));
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace CrashHandler

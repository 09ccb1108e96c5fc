#include "api/CrashFileReport.h"

#include <vector>

#include "osal/LLog.h"
#include "telemetry/CrashFiles.h"

namespace zeqnet {
namespace {

using CrashHandler::getDirFileByPrefixAndSuffix;
using CrashHandler::getDirInPath;
using CrashHandler::GetDumpFileSuffix;

constexpr unsigned kCrashFileMessage = 20060;
constexpr char kCrashPrefix[] = "Crash";
constexpr char kReportedPrefix[] = "VrioSDK";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

size_t ReportCrashFiles(const std::string& dumpDir, const std::function<void(unsigned, const std::string&)>& post) {
    const std::vector<std::string> modules = getDirInPath(dumpDir);
    VLOGI("crash dump dir=%s, sdk num=%zu\n", dumpDir.c_str(), modules.size());
    size_t reported = 0;
    for (const std::string& module : modules) {
        const std::string subDir = JoinPath(dumpDir, module);
        const std::vector<std::string> files = getDirFileByPrefixAndSuffix(subDir, kCrashPrefix, GetDumpFileSuffix());
        VLOGI("crash logs=%zu in sub dir=%s\n", files.size(), subDir.c_str());
        for (const std::string& name : files) {
            // Reported records carry the other prefix and so never match the listing above; the
            // rename below is what keeps a record from being reported twice.
            if (StartsWith(name, kReportedPrefix)) {
                VLOGI("crash file already report, file=%s\n", name.c_str());
                continue;
            }
            const std::string text = "cf:" + name;
            VLOGI("%s\n", text.c_str());
            if (post) post(kCrashFileMessage, text);
            ++reported;
            const std::string from = JoinPath(subDir, name);
            const std::string to = JoinPath(subDir, kReportedPrefix + name.substr(sizeof(kCrashPrefix) - 1));
            // A reported record of the same name may exist (a dump directory restored from a
            // backup, a component that reuses names): it is never replaced, the new one takes a
            // free name next to it.
            std::string used = to;
            const int ret = CrashHandler::RenameNoReplace(from, to, &used);
            if (ret == 0) {
                VLOGI("rename file %s, ret %d, newfile %s\n", from.c_str(), ret, used.c_str());
            } else {
                VLOGW("rename file %s, ret %d, newfile %s\n", from.c_str(), ret, to.c_str());
            }
        }
    }
    return reported;
}

}  // namespace zeqnet

#include "telemetry/CrashFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace CrashHandler {
namespace {

// Alternative names tried when the wanted one exists: more than any directory of crash records
// holds of one name.
constexpr int kMaxRenameAttempts = 1000;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

template <typename Take>
bool ForEachEntry(const std::string& dir, Take take) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        take(d, *e, name);
    }
    closedir(d);
    return true;
}

// rename(2) that fails with EEXIST instead of replacing: renameat2 where the file system has
// it, otherwise link + unlink (link never replaces either).
int RenameExclusive(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    if (link(from, to) != 0) return -1;
    if (unlink(from) != 0) {
        const int saved = errno;
        unlink(to);
        errno = saved;
        return -1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> getDirInPath(const std::string& dir) {
    std::vector<std::string> out;
    ForEachEntry(dir, [&out](DIR* d, const dirent& e, const std::string& name) {
        bool isDir = e.d_type == DT_DIR;
        if (e.d_type == DT_UNKNOWN || e.d_type == DT_LNK) {
            struct stat st {};
            isDir = fstatat(dirfd(d), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) out.push_back(name);
    });
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> getDirFileByPrefixAndSuffix(const std::string& dir, const std::string& prefix,
                                                     const std::string& suffix) {
    std::vector<std::string> out;
    ForEachEntry(dir, [&](DIR*, const dirent&, const std::string& name) {
        if (!StartsWith(name, prefix)) return;
        if (!suffix.empty()) {
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, suffix) != 0) return;
        }
        out.push_back(name);
    });
    std::sort(out.begin(), out.end());
    return out;
}

const char* GetDumpFileSuffix() { return "log"; }

std::string UniformFileSeparator(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool parseCrashInfoFromLogFile(const std::string& name, std::string* a, std::string* b, std::string* c, std::string* d) {
    const std::string stem = name.substr(0, name.rfind('.'));
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t us = stem.find('_', start);
        pieces.push_back(stem.substr(start, us == std::string::npos ? std::string::npos : us - start));
        if (us == std::string::npos) break;
        start = us + 1;
    }
    if (pieces.size() != 5) return false;
    if (a) *a = pieces[1];
    if (b) *b = pieces[2];
    if (c) *c = pieces[3];
    if (d) *d = pieces[4];
    return true;
}

bool checkSuffixFile(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string parseTimeFromLogFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    const std::string name = path.substr(slash + 1);
    const size_t first = name.find('_');
    const size_t last = name.rfind('_');
    if (first == std::string::npos || first == last) return std::string();
    return name.substr(first + 1, last - first - 1);
}

int RenameNoReplace(const std::string& from, const std::string& to, std::string* used) {
    if (RenameExclusive(from.c_str(), to.c_str()) == 0) {
        if (used) *used = to;
        return 0;
    }
    if (errno != EEXIST) return -1;
    const size_t slash = to.rfind('/');
    const size_t dot = to.rfind('.');
    const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : to.size();
    for (int n = 2; n < kMaxRenameAttempts; ++n) {
        const std::string candidate = to.substr(0, cut) + "-" + std::to_string(n) + to.substr(cut);
        if (RenameExclusive(from.c_str(), candidate.c_str()) == 0) {
            if (used) *used = candidate;
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace CrashHandler

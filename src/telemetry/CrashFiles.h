// Helpers over crash record files and their names.
#pragma once

#include <string>
#include <vector>

namespace CrashHandler {

// Names of the sub-directories of `dir` (symbolic links to directories included; not "." and
// ".."), sorted; empty when the directory cannot be opened.
std::vector<std::string> getDirInPath(const std::string& dir);
// Names in `dir` (files and sub-directories, not "." and "..") that begin with `prefix` and whose
// text after the last '.' equals `suffix` (any name for an empty suffix), sorted; empty when the
// directory cannot be opened.
std::vector<std::string> getDirFileByPrefixAndSuffix(const std::string& dir, const std::string& prefix,
                                                     const std::string& suffix);
// "log".
const char* GetDumpFileSuffix();
// `path` with every '\\' replaced by '/'.
std::string UniformFileSeparator(const std::string& path);
// Drops everything from the last '.', splits the rest at '_'; true only with exactly five pieces,
// giving pieces 2 to 5.
bool parseCrashInfoFromLogFile(const std::string& name, std::string* a, std::string* b, std::string* c, std::string* d);
// Whether `name` ends with `suffix` (always for an empty suffix).
bool checkSuffixFile(const std::string& name, const std::string& suffix);
// In the file name after the last '/', the text strictly between the first and the last '_';
// empty when `path` holds no '/' or the name fewer than two '_'.
std::string parseTimeFromLogFileName(const std::string& path);

// Renames `from` to `to` without ever replacing an existing `to`. When `to` exists, the first
// free name of the form stem + "-N" + suffix (N = 2, 3, ...; the suffix is the text from the
// last '.' of the name) is taken instead. Returns 0 and the name used in `used`, or -1 (errno
// kept) when no rename happened.
int RenameNoReplace(const std::string& from, const std::string& to, std::string* used);

}  // namespace CrashHandler

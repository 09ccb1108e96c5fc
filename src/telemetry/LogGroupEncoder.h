// The log service's log group in protobuf wire format (proto2 encoding), written directly into a
// growing buffer, and the in-place rewrite of the log times of a serialised group.
//
//   LogGroup { repeated Log logs = 1; optional string topic = 3; optional string source = 4;
//              repeated LogTag tags = 6; }
//   Log      { required uint32 time = 1; repeated Content contents = 2; }
//   Content / LogTag { required string key = 1; required string value = 2; }
//
// Every field here is either a varint (wire type 0) or length-delimited (wire type 2):
//
//   +---------+----------------+----------------+
//   | tag     | varint length  | bytes ...      |   tag = field number << 3 | wire type
//   +---------+----------------+----------------+
//
// The time of a Log is always written as a 5-byte varint, so a later rewrite of the time never
// moves a byte of the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace telemetry {

// Log times below this are raised to it: the service refuses times before its own epoch.
constexpr uint32_t kMinLogTime = 1263563523;

using LogTags = std::vector<std::pair<std::string, std::string>>;

// Thread safety: none; one group is filled under its producer's lock.
class LogGroupEncoder {
public:
    // Appends one Log with `time` (Unix seconds; negative and small values are raised to
    // kMinLogTime) and the key/value contents in the order given.
    void AddLog(int64_t time, size_t count, const char* const* keys, const size_t* key_lens,
                const char* const* values, const size_t* value_lens);

    size_t LogCount() const { return mCount; }
    size_t EncodedBytes() const { return mLogs.size(); }
    size_t Capacity() const { return mLogs.capacity(); }

    // The serialised group: every Log in the order added, then the topic (when not empty), the
    // source, then the tags in order.
    std::string Serialize(const std::string& topic, const std::string& source, const LogTags& tags) const;

private:
    void Reserve(size_t need);

    std::string mLogs;
    size_t mCount = 0;
};

// Protobuf primitives, shared with the tests' own decoder.
void AppendVarint(std::string& out, uint64_t value);
void AppendLengthDelimited(std::string& out, uint8_t tag, const char* bytes, size_t len);
// The 5-byte varint of a log time (after raising it to kMinLogTime).
void AppendTimeVarint(std::string& out, int64_t time);

// Sets the time of every top-level Log of a serialised group to `time`, in place. Refuses (false,
// bytes possibly partly rewritten) a buffer that is not a well-formed group of this encoder: a
// truncated varint or length, an unknown wire type, a Log without a 5-byte time.
bool RewriteLogTimes(uint8_t* bytes, size_t len, int64_t time);

}  // namespace telemetry

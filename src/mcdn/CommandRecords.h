// The records of the requests still waiting for their answer: message id -> {invoke id, stream
// URL, creation time}. An answer is matched by exact message id and takes its record; a record
// older than its lifetime is gone, so a late answer (or a second answer) finds none.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "osal/Mutex.h"

namespace zeqmcdn {

struct CommandRecord {
    std::string invokeId;
    std::string streamUrl;
    int64_t created = 0;  // ms
};

// Thread safety: every operation takes the one mutex; the command thread adds, the channel's
// reader thread takes.
class CommandRecords {
public:
    // An answer later than this is no longer waited for (the channel resends for about 300 ms).
    static constexpr int64_t kLifetimeMs = 4000;

    // Drops every record older than the lifetime, then stores `record` under `msgId` (replacing
    // a record of the same id).
    void Add(uint16_t msgId, const CommandRecord& record, int64_t now);
    // Takes the record of `msgId`: false when there is none or it has outlived its lifetime (it is
    // dropped then too).
    bool Take(uint16_t msgId, int64_t now, CommandRecord* out);
    size_t Size() const;

private:
    mutable osal::mutex mLock;
    std::map<uint16_t, CommandRecord> mRecords;  // guarded by mLock
};

}  // namespace zeqmcdn

#include "telemetry/LogGroupEncoder.h"

#include <algorithm>

namespace telemetry {
namespace {

constexpr uint8_t kTagLog = 0x0A;      // field 1, length-delimited
constexpr uint8_t kTagTopic = 0x1A;    // field 3, length-delimited
constexpr uint8_t kTagSource = 0x22;   // field 4, length-delimited
constexpr uint8_t kTagLogTag = 0x32;   // field 6, length-delimited
constexpr uint8_t kTagTime = 0x08;     // Log field 1, varint
constexpr uint8_t kTagContent = 0x12;  // Log field 2, length-delimited
constexpr uint8_t kTagKey = 0x0A;      // Content/LogTag field 1
constexpr uint8_t kTagValue = 0x12;    // Content/LogTag field 2
constexpr size_t kTimeVarintBytes = 5;
// A varint of 64 bits takes at most 10 bytes.
constexpr size_t kMaxVarintBytes = 10;

size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Bytes of a Content or LogTag message body.
size_t PairSize(size_t key_len, size_t value_len) {
    return 1 + VarintSize(key_len) + key_len + 1 + VarintSize(value_len) + value_len;
}

void AppendPair(std::string& out, uint8_t tag, const char* key, size_t key_len, const char* value, size_t value_len) {
    out.push_back(static_cast<char>(tag));
    AppendVarint(out, PairSize(key_len, value_len));
    AppendLengthDelimited(out, kTagKey, key, key_len);
    AppendLengthDelimited(out, kTagValue, value, value_len);
}

uint32_t ClampTime(int64_t time) {
    if (time < kMinLogTime) return kMinLogTime;
    if (time > UINT32_MAX) return UINT32_MAX;
    return static_cast<uint32_t>(time);
}

// Reads a varint at `pos`; false when it runs past `end` or over 10 bytes.
bool ReadVarint(const uint8_t* bytes, size_t end, size_t& pos, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < kMaxVarintBytes; ++i) {
        if (pos >= end) return false;
        const uint8_t b = bytes[pos++];
        value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Skips one field of wire type `type` at `pos`; false when it does not fit.
bool SkipField(const uint8_t* bytes, size_t end, size_t& pos, uint64_t type) {
    uint64_t v = 0;
    switch (type) {
        case 0:
            return ReadVarint(bytes, end, pos, v);
        case 1:
            if (end - pos < 8) return false;
            pos += 8;
            return true;
        case 2:
            if (!ReadVarint(bytes, end, pos, v) || v > end - pos) return false;
            pos += v;
            return true;
        case 5:
            if (end - pos < 4) return false;
            pos += 4;
            return true;
        default:
            return false;
    }
}

bool RewriteOneLog(uint8_t* bytes, size_t begin, size_t end, uint32_t time) {
    size_t pos = begin;
    bool rewrote = false;
    while (pos < end) {
        uint64_t key = 0;
        if (!ReadVarint(bytes, end, pos, key)) return false;
        if (key == kTagTime) {
            if (end - pos < kTimeVarintBytes) return false;
            const uint8_t* t = bytes + pos;
            for (size_t i = 0; i < kTimeVarintBytes - 1; ++i)
                if (!(t[i] & 0x80)) return false;
            if (t[kTimeVarintBytes - 1] & 0x80) return false;
            std::string encoded;
            AppendTimeVarint(encoded, time);
            std::copy(encoded.begin(), encoded.end(), bytes + pos);
            pos += kTimeVarintBytes;
            rewrote = true;
        } else if (!SkipField(bytes, end, pos, key & 7)) {
            return false;
        }
    }
    return rewrote;
}

}  // namespace

void AppendVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void AppendLengthDelimited(std::string& out, uint8_t tag, const char* bytes, size_t len) {
    out.push_back(static_cast<char>(tag));
    AppendVarint(out, len);
    if (len) out.append(bytes, len);
}

void AppendTimeVarint(std::string& out, int64_t time) {
    const uint32_t t = ClampTime(time);
    out.push_back(static_cast<char>((t & 0x7F) | 0x80));
    out.push_back(static_cast<char>(((t >> 7) & 0x7F) | 0x80));
    out.push_back(static_cast<char>(((t >> 14) & 0x7F) | 0x80));
    out.push_back(static_cast<char>(((t >> 21) & 0x7F) | 0x80));
    out.push_back(static_cast<char>((t >> 28) & 0x0F));
}

void LogGroupEncoder::Reserve(size_t need) {
    const size_t used = mLogs.size();
    if (mLogs.capacity() - used >= need) return;
    // The first log sizes the buffer for about four like it; afterwards the buffer at least
    // doubles, so a group of n logs costs O(log n) copies.
    const size_t grown = used == 0 ? 4 * need : std::max(2 * mLogs.capacity(), used + need);
    mLogs.reserve(grown);
}

void LogGroupEncoder::AddLog(int64_t time, size_t count, const char* const* keys, const size_t* key_lens,
                             const char* const* values, const size_t* value_lens) {
    size_t body = 1 + kTimeVarintBytes;
    for (size_t i = 0; i < count; ++i) {
        const size_t pair = PairSize(key_lens[i], value_lens[i]);
        body += 1 + VarintSize(pair) + pair;
    }
    Reserve(1 + VarintSize(body) + body);
    mLogs.push_back(static_cast<char>(kTagLog));
    AppendVarint(mLogs, body);
    mLogs.push_back(static_cast<char>(kTagTime));
    AppendTimeVarint(mLogs, time);
    for (size_t i = 0; i < count; ++i) {
        const size_t pair = PairSize(key_lens[i], value_lens[i]);
        mLogs.push_back(static_cast<char>(kTagContent));
        AppendVarint(mLogs, pair);
        AppendLengthDelimited(mLogs, kTagKey, keys[i], key_lens[i]);
        AppendLengthDelimited(mLogs, kTagValue, values[i], value_lens[i]);
    }
    ++mCount;
}

std::string LogGroupEncoder::Serialize(const std::string& topic, const std::string& source, const LogTags& tags) const {
    std::string out;
    size_t tail = 1 + kMaxVarintBytes + topic.size() + 1 + kMaxVarintBytes + source.size();
    for (const auto& tag : tags) tail += 1 + kMaxVarintBytes + PairSize(tag.first.size(), tag.second.size());
    out.reserve(mLogs.size() + tail);
    out = mLogs;
    if (!topic.empty()) AppendLengthDelimited(out, kTagTopic, topic.data(), topic.size());
    AppendLengthDelimited(out, kTagSource, source.data(), source.size());
    for (const auto& tag : tags)
        AppendPair(out, kTagLogTag, tag.first.data(), tag.first.size(), tag.second.data(), tag.second.size());
    return out;
}

bool RewriteLogTimes(uint8_t* bytes, size_t len, int64_t time) {
    if (!bytes && len) return false;
    const uint32_t t = ClampTime(time);
    size_t pos = 0;
    while (pos < len) {
        uint64_t key = 0;
        if (!ReadVarint(bytes, len, pos, key)) return false;
        if (key == kTagLog) {
            uint64_t n = 0;
            if (!ReadVarint(bytes, len, pos, n) || n > len - pos) return false;
            if (!RewriteOneLog(bytes, pos, pos + n, t)) return false;
            pos += n;
        } else if (!SkipField(bytes, len, pos, key & 7)) {
            return false;
        }
    }
    return true;
}

}  // namespace telemetry

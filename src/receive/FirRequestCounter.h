// Command sequence numbers of full intra requests, one counter per media sender: the first request
// to a sender carries 45, every new request the next number (modulo 256). A sender takes a repeated
// number as a retransmission of a request it already served.
#pragma once

#include <cstdint>
#include <map>

namespace zeqmcdn {

// Thread safety: none; the participant worker's only.
class FirRequestCounter {
public:
    static constexpr uint8_t kFirstSeqNr = 45;

    uint8_t Next(uint32_t media_ssrc) {
        auto it = mNext.emplace(media_ssrc, kFirstSeqNr).first;
        return it->second++;
    }

private:
    std::map<uint32_t, uint8_t> mNext;
};

}  // namespace zeqmcdn

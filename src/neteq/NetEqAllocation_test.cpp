// The output path allocates nothing per 10 ms: every buffer is made at a rate change. Only
// packets cost memory (their record and payload at insertion, a list node while extracted).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "neteq/test/AudioFixtures.h"
#include "neteq/test/NetEqHarness.h"

// The replaced operators pair malloc with free themselves; an optimising GCC sees only the free
// behind a delete expression and warns about a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace webrtc_vrio {
namespace {

// 48 kHz stereo with loss and jitter, so that normal playout, concealment, merge and both
// stretches all run.
TEST(NetEqAllocationTest, OutputPathAllocatesOnlyPerExtractedPacket) {
    neteq_test::OpusEncoding enc;
    enc.channels = 2;
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 2, 8000), enc);
    neteq_test::Harness h(48000, 2);
    size_t silent_frames = 0, operations_seen = 0, worst_per_packet = 0;
    bool seen[14] = {};
    webrtc::AudioFrame frame;
    bool muted = false;
    size_t next = 0;
    for (size_t tick = 0; tick < 2 * packets.size(); ++tick) {
        // Bursts: every 40th packet lost, packets arriving in pairs now and then.
        while (next < packets.size() && 2 * next <= tick + (next % 50 < 10 ? 2 : 0)) {
            if (next % 40 != 39) h.Insert(static_cast<uint16_t>(next), 960u * static_cast<uint32_t>(next), packets[next], 0);
            ++next;
        }
        g_allocations = 0;
        g_counting = true;
        const int ret = h.neteq()->GetAudio(&frame, &muted);
        g_counting = false;
        const size_t allocations = g_allocations;
        ASSERT_EQ(ret, 0);
        const size_t extracted = h.neteq()->LastDecodedTimestamps().size();
        const Operations op = h.impl()->last_operation();
        if (op >= 0 && op < 14 && !seen[op]) {
            seen[op] = true;
            ++operations_seen;
        }
        if (tick < 20) continue;  // the first decisions create their countdowns
        if (extracted == 0) {
            EXPECT_EQ(allocations, 0u) << "tick " << tick << " op " << op;
            ++silent_frames;
        } else {
            worst_per_packet = std::max(worst_per_packet, allocations / extracted);
        }
    }
    EXPECT_GT(silent_frames, 100u);
    EXPECT_TRUE(seen[kNormal] && seen[kExpand] && seen[kMerge]);
    EXPECT_TRUE(seen[kAccelerate] || seen[kFastAccelerate] || seen[kPreemptiveExpand]);
    EXPECT_LE(worst_per_packet, 3u);
    std::printf("operations seen: %zu, frames without extraction: %zu, allocations per extracted packet <= %zu\n",
                operations_seen, silent_frames, worst_per_packet);
}

}  // namespace
}  // namespace webrtc_vrio

// The capture reader: the layouts it reads, what it skips, and the damage it refuses.
#include "PcapReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zrtc {
namespace replay {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes* b, uint32_t v, int n, bool big) {
    for (int i = 0; i < n; ++i) b->push_back(static_cast<uint8_t>(v >> (big ? 8 * (n - 1 - i) : 8 * i)));
}

Bytes Udp4(const Bytes& payload, uint16_t flagsFragment = 0x4000, uint8_t proto = 17) {
    Bytes ip = {0x45, 0};
    Put(&ip, static_cast<uint32_t>(28 + payload.size()), 2, true);
    Put(&ip, 0, 2, true);
    Put(&ip, flagsFragment, 2, true);
    ip.insert(ip.end(), {64, proto, 0, 0, 127, 0, 0, 1, 127, 0, 0, 2});
    Put(&ip, 5000, 2, true);
    Put(&ip, 6000, 2, true);
    Put(&ip, static_cast<uint32_t>(8 + payload.size()), 2, true);
    Put(&ip, 0, 2, true);
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ip;
}

Bytes Udp6(const Bytes& payload) {
    Bytes ip = {0x60, 0, 0, 0};
    Put(&ip, static_cast<uint32_t>(8 + payload.size()), 2, true);
    ip.push_back(17);
    ip.push_back(64);
    for (int i = 0; i < 32; ++i) ip.push_back(i % 16 == 15 ? 1 : 0);
    Put(&ip, 7000, 2, true);
    Put(&ip, 8000, 2, true);
    Put(&ip, static_cast<uint32_t>(8 + payload.size()), 2, true);
    Put(&ip, 0, 2, true);
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ip;
}

struct Capture {
    bool big = false;
    uint32_t magic = 0xA1B2C3D4u;
    uint32_t link = 101;
    Bytes bytes;
    Capture(bool bigEndian, uint32_t m, uint32_t l) : big(bigEndian), magic(m), link(l) {
        Put(&bytes, magic, 4, big);
        Put(&bytes, 2, 2, big);
        Put(&bytes, 4, 2, big);
        Put(&bytes, 0, 4, big);
        Put(&bytes, 0, 4, big);
        Put(&bytes, 65535, 4, big);
        Put(&bytes, link, 4, big);
    }
    void Record(const Bytes& data, uint32_t sec, uint32_t frac, uint32_t orig = 0) {
        Put(&bytes, sec, 4, big);
        Put(&bytes, frac, 4, big);
        Put(&bytes, static_cast<uint32_t>(data.size()), 4, big);
        Put(&bytes, orig ? orig : static_cast<uint32_t>(data.size()), 4, big);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
};

std::vector<PcapDatagram> ReadAll(PcapReader* reader) {
    std::vector<PcapDatagram> out;
    PcapDatagram d;
    while (reader->Next(&d)) out.push_back(d);
    return out;
}

TEST(PcapReader, ReadsEveryLayoutAndSkipsWhatHoldsNoDatagram) {
    const Bytes payload = {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0x41};
    const Bytes eth4 = [&] {
        Bytes e(12, 0);
        e.insert(e.end(), {0x08, 0x00});
        Bytes ip = Udp4(payload);
        e.insert(e.end(), ip.begin(), ip.end());
        return e;
    }();
    struct Case {
        const char* name;
        bool big;
        uint32_t magic;
        uint32_t link;
        Bytes record;
        bool ipv6;
        uint16_t srcPort;
    };
    const Case cases[] = {
        {"raw ipv4, native", false, 0xA1B2C3D4u, 101, Udp4(payload), false, 5000},
        {"raw ipv6, swapped, ns", true, 0xA1B23C4Du, 101, Udp6(payload), true, 7000},
        {"ipv4 link type", false, 0xA1B2C3D4u, 228, Udp4(payload), false, 5000},
        {"ethernet", false, 0xA1B2C3D4u, 1, eth4, false, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap(c.big, c.magic, c.link);
        cap.Record(c.record, 1700000000, c.magic == 0xA1B23C4Du ? 250000000 : 250000);
        cap.Record(Udp4(payload, 0x2000), 1700000001, 0);     // a first fragment: skipped
        cap.Record(Udp4(payload, 0x4000, 6), 1700000001, 0);  // TCP: skipped
        cap.Record(c.record, 1700000002, 0);
        PcapReader reader(cap.bytes.data(), cap.bytes.size());
        const std::vector<PcapDatagram> got = ReadAll(&reader);
        ASSERT_FALSE(reader.Refused()) << reader.Error();
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ(4u, reader.Records());
        EXPECT_EQ(2u, reader.Skipped());
        EXPECT_EQ(1700000000250000, got[0].timeUs);
        EXPECT_EQ(1700000002000000, got[1].timeUs);
        EXPECT_EQ(c.ipv6, got[0].ipv6);
        EXPECT_EQ(c.srcPort, got[0].srcPort);
        ASSERT_EQ(payload.size(), got[0].size);
        EXPECT_EQ(0, std::memcmp(payload.data(), got[0].payload, payload.size()));
    }
}

TEST(PcapReader, RefusesDamageWithAReason) {
    const Bytes dgram = Udp4({1, 2, 3, 4});
    Capture good(false, 0xA1B2C3D4u, 101);
    good.Record(dgram, 1, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
        size_t datagramsBefore;
    };
    auto with = [&](auto edit) {
        Bytes b = good.bytes;
        edit(&b);
        return b;
    };
    const Case cases[] = {
        {"empty", {}, "no global header", 0},
        {"bad magic", with([](Bytes* b) { (*b)[0] = 0; }), "magic", 0},
        {"version", with([](Bytes* b) { (*b)[4] = 3; }), "version", 0},
        {"link type", with([](Bytes* b) { (*b)[20] = 105; }), "link type", 0},
        {"truncated record", with([](Bytes* b) { b->pop_back(); }), "truncated record", 0},
        {"truncated header", with([&](Bytes* b) { b->insert(b->end(), {1, 0, 0, 0, 0, 0}); }), "truncated record header", 1},
        {"captured above original", with([](Bytes* b) { (*b)[24 + 12] = 1; }), "original length", 0},
        {"huge record", with([](Bytes* b) { (*b)[24 + 8 + 3] = 0x7F; }), "bytes", 0},
        {"microseconds", with([](Bytes* b) { (*b)[24 + 4 + 3] = 0x10; }), "sub-second", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcapReader reader(c.bytes.data(), c.bytes.size());
        const std::vector<PcapDatagram> got = ReadAll(&reader);
        EXPECT_EQ(c.datagramsBefore, got.size());
        ASSERT_TRUE(reader.Refused());
        EXPECT_NE(std::string::npos, reader.Error().find(c.reason)) << reader.Error();
        PcapDatagram d;
        EXPECT_FALSE(reader.Next(&d));  // a refusal is final
    }
}

}  // namespace
}  // namespace replay
}  // namespace zrtc

#!/usr/bin/env python3
"""Cuts a capture of an edge session for the figure-4 runs.

   pcap_rtp.py IN OUT --seconds S          OUT: the records of IN's first S seconds (a pcap)
   pcap_rtp.py IN OUT --rtp-dump [--seconds S] [--pt 96]
        OUT: the edge's RTP packets of payload type PT (video) as zrtc-gst-replay reads them:
        per packet a 4-byte length and an 8-byte capture time in µs (big-endian), then the packet.

The edge's port is where the capture's first datagram went (the client's Connect). Reads the pcap
files zrtc-edge --pcap writes (raw IP, link type 101, either byte order, µs timestamps).
"""
import argparse
import struct
import sys

ap = argparse.ArgumentParser()
ap.add_argument("src")
ap.add_argument("dst")
ap.add_argument("--seconds", type=float)
ap.add_argument("--rtp-dump", action="store_true")
ap.add_argument("--pt", type=int, default=96)
a = ap.parse_args()

blob = open(a.src, "rb").read()
magic = blob[:4]
order = "<" if magic == b"\xd4\xc3\xb2\xa1" else ">" if magic == b"\xa1\xb2\xc3\xd4" else None
if order is None or struct.unpack(order + "I", blob[20:24])[0] != 101:
    sys.exit("pcap_rtp: %s is no raw-IP pcap with microsecond times" % a.src)
out = bytearray() if a.rtp_dump else bytearray(blob[:24])
pos, first, edge, kept = 24, None, None, 0
while pos + 16 <= len(blob):
    sec, usec, incl, _ = struct.unpack(order + "IIII", blob[pos:pos + 16])
    rec = blob[pos + 16:pos + 16 + incl]
    header = blob[pos:pos + 16]
    pos += 16 + incl
    us = sec * 1000000 + usec
    first = us if first is None else first
    if a.seconds is not None and us - first >= a.seconds * 1e6:
        break
    ihl = (rec[0] & 15) * 4 if rec[0] >> 4 == 4 else 40
    sport, dport = struct.unpack(">HH", rec[ihl:ihl + 4])
    edge = dport if edge is None else edge
    if not a.rtp_dump:
        out += header + rec
        kept += 1
        continue
    payload = rec[ihl + 8:]
    if sport != edge or len(payload) < 12 or payload[0] >> 6 != 2 or (payload[1] & 0x7F) != a.pt:
        continue
    if 192 <= payload[1] <= 223:  # RTCP
        continue
    out += struct.pack(">IQ", len(payload), us) + payload
    kept += 1
open(a.dst, "wb").write(out)
print("pcap_rtp: %d %s to %s" % (kept, "packets" if a.rtp_dump else "records", a.dst))

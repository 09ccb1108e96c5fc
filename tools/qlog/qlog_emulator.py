#!/usr/bin/python3
"""Loopback emulators of the telemetry services, for tests: a token service and a log service.

Token service (GET /?...): checks AuthInfo (MD5 of "<phone uuid>|secret|AuthTimestamp"), refuses a
reused SignatureNonce, and for a request that names earlier credentials checks their security
token and the HMAC-SHA1 signature of the canonical query. It answers temporary credentials with a
chosen lifetime, can fail the first N requests, and can pad its answers to a given size.

Log service (POST /logstores/<store>/shards/lb): checks the headers, Content-MD5, the raw size, the
security token and the HMAC-SHA1 signature with the secret of the credentials it issued, and
answers a scripted sequence of statuses (a number, "hang" for no answer, "close" to drop the
connection; the last entry repeats). A request that fails a check is answered 401. Every body is
kept in the output directory: upload-N.bin (as received), upload-N.raw (LZ4 undone with the raw
size header), upload-N.json (headers, checks, the status answered).

Prints "token_port=N log_port=N" on its first line once both listen on 127.0.0.1. Python 3
standard library plus python3-lz4 (Debian) for the raw block format.
"""
import argparse
import base64
import calendar
import hashlib
import hmac
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import lz4.block

CLIENT_ID = "<phone uuid>"


def quote(text):
    return urllib.parse.quote(text, safe="-._~")


def varint(data, pos):
    value, shift = 0, 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def fields(data):
    """(field number, wire type, value) of a protobuf message; value is bytes or an int."""
    pos = 0
    while pos < len(data):
        key, pos = varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = varint(data, pos)
        elif wire == 2:
            n, pos = varint(data, pos)
            value = data[pos:pos + n]
            if len(value) != n:
                raise ValueError("truncated")
            pos += n
        else:
            raise ValueError("wire type %d" % wire)
        yield number, wire, value


def pair(data):
    kv = {number: value for number, _, value in fields(data)}
    return [kv.get(1, b"").decode("utf-8", "replace"), kv.get(2, b"").decode("utf-8", "replace")]


def decode_group(raw):
    """The log group of the log service's protobuf layout, read by its schema."""
    group = {"logs": [], "tags": [], "topic": None, "source": None}
    for number, _, value in fields(raw):
        if number == 1:
            log = {"time": None, "contents": []}
            for n, _, v in fields(value):
                if n == 1:
                    log["time"] = v
                elif n == 2:
                    log["contents"].append(pair(v))
            group["logs"].append(log)
        elif number == 3:
            group["topic"] = value.decode()
        elif number == 4:
            group["source"] = value.decode()
        elif number == 6:
            group["tags"].append(pair(value))
    return group


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.nonces = set()
        self.issued = {}  # access key id -> (secret, token)
        self.count = 0
        self.token_requests = 0
        self.fail_left = args.token_fail
        self.uploads = 0
        self.answers = [a.strip() for a in args.log_answers.split(",") if a.strip()]
        self.log = open(os.path.join(args.out, "token.jsonl"), "a", buffering=1)

    def next_answer(self):
        with self.lock:
            if len(self.answers) > 1:
                return self.answers.pop(0)
            return self.answers[0] if self.answers else "200"


class TokenHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        st = self.server.state
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        checks = {}
        expected_auth = hashlib.md5(
            (CLIENT_ID + "|" + st.args.secret + "|" + params.get("AuthTimestamp", "")).encode()).hexdigest()
        checks["auth_info"] = params.get("AuthInfo") == expected_auth
        nonce = params.get("SignatureNonce", "")
        with st.lock:
            checks["nonce_fresh"] = bool(nonce) and nonce not in st.nonces
            st.nonces.add(nonce)
            st.token_requests += 1
            issued = dict(st.issued)
        key_id = params.get("AccessKeyId")
        if key_id is not None:
            secret, token = issued.get(key_id, (None, None))
            checks["known_key"] = secret is not None
            checks["token"] = params.get("SecurityToken") == token
            unsigned = {k: v for k, v in params.items() if k != "Signature"}
            canonical = "&".join(quote(k) + "=" + quote(unsigned[k]) for k in sorted(unsigned))
            to_sign = "GET&" + quote("/") + "&" + quote(canonical)
            want = base64.b64encode(
                hmac.new(((secret or "") + "&").encode(), to_sign.encode(), hashlib.sha1).digest()).decode()
            checks["signature"] = params.get("Signature") == want
        else:
            checks["first_request_unsigned"] = "Signature" not in params and "SecurityToken" not in params
        ok = all(checks.values())
        st.log.write(json.dumps({"params": params, "checks": checks}) + "\n")
        if not ok:
            self.reply(403, '{"Code":"InvalidRequest"}')
            return
        with st.lock:
            if st.fail_left > 0:
                st.fail_left -= 1
                fail = True
            else:
                fail = False
                st.count += 1
                n = st.count
        if fail:
            self.reply(500, '{"Code":"ServiceUnavailable"}')
            return
        key_id, secret = "STS.emu%d" % n, "emu-secret-%d" % n
        token = "emu-token-%d-" % n + "t" * st.args.token_pad
        with st.lock:
            st.issued[key_id] = (secret, token)
        expiration = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + st.args.lifetime))
        inner = json.dumps({"AccessKeyId": key_id, "AccessKeySecret": secret, "SecurityToken": token,
                            "Expiration": expiration})
        self.reply(200, json.dumps({"QlogAuthResult": base64.b64encode(inner.encode()).decode()}))


class LogHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_POST(self):
        st = self.server.state
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        h = self.headers
        checks = {}
        store = self.path.split("/")[2] if self.path.startswith("/logstores/") else ""
        checks["path"] = self.path == "/logstores/%s/shards/lb" % store and bool(store)
        checks["host"] = h.get("Host", "").startswith(st.args.project + ".")
        checks["content_type"] = h.get("Content-Type") == "application/x-protobuf"
        checks["api_version"] = h.get("x-log-apiversion") == "0.6.0"
        checks["signature_method"] = h.get("x-log-signaturemethod") == "hmac-sha1"
        checks["content_md5"] = h.get("Content-MD5") == hashlib.md5(body).hexdigest().upper()
        raw_size = int(h.get("x-log-bodyrawsize", "-1"))
        lz4_used = h.get("x-log-compresstype") == "lz4"
        raw = b""
        try:
            raw = lz4.block.decompress(body, uncompressed_size=raw_size) if lz4_used else body
            checks["raw_size"] = len(raw) == raw_size
        except Exception:
            checks["raw_size"] = False
        auth = h.get("Authorization", "")
        key_id, _, signature = auth[len("LOG "):].partition(":") if auth.startswith("LOG ") else ("", "", "")
        with st.lock:
            secret, token = st.issued.get(key_id, (None, None))
        checks["known_key"] = secret is not None
        sent_token = h.get("x-acs-security-token")
        checks["token"] = sent_token == token
        to_sign = "POST\n%s\napplication/x-protobuf\n%s\n" % (h.get("Content-MD5"), h.get("Date"))
        if sent_token is not None:
            to_sign += "x-acs-security-token:%s\n" % sent_token
        to_sign += "x-log-apiversion:0.6.0\nx-log-bodyrawsize:%d\n" % raw_size
        if lz4_used:
            to_sign += "x-log-compresstype:lz4\n"
        to_sign += "x-log-signaturemethod:hmac-sha1\n/logstores/%s/shards/lb" % store
        want = base64.b64encode(hmac.new((secret or "").encode(), to_sign.encode(), hashlib.sha1).digest()).decode()
        checks["signature"] = signature == want
        try:
            date = calendar.timegm(time.strptime(h.get("Date", ""), "%a, %d %b %Y %H:%M:%S GMT"))
            checks["date"] = abs(date - time.time()) < 900
        except ValueError:
            checks["date"] = False
        answer = st.next_answer() if all(checks.values()) else "401"
        with st.lock:
            n = st.uploads
            st.uploads += 1
        base = os.path.join(st.args.out, "upload-%d" % n)
        with open(base + ".bin", "wb") as f:
            f.write(body)
        with open(base + ".raw", "wb") as f:
            f.write(raw)
        try:
            group = decode_group(raw)
        except (ValueError, IndexError):
            group = None
        with open(base + ".json.part", "w") as f:
            json.dump({"headers": dict(h.items()), "checks": checks, "answer": answer, "group": group}, f)
        os.rename(base + ".json.part", base + ".json")
        if answer == "hang":
            time.sleep(3600)
            return
        if answer == "close":
            self.close_connection = True
            return
        status = int(answer)
        data = b"" if status == 200 else b'{"errorCode":"Emulated","errorMessage":"emulated failure"}'
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("x-log-requestid", "emu-%d" % n)
        self.end_headers()
        self.wfile.write(data)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True, help="directory for the kept bodies and logs")
    p.add_argument("--secret", required=True, help="secret shared with the library (AuthInfo)")
    p.add_argument("--project", default="vrio")
    p.add_argument("--lifetime", type=int, default=3600, help="credential lifetime in seconds")
    p.add_argument("--token-fail", type=int, default=0, help="fail the first N token requests (500)")
    p.add_argument("--token-pad", type=int, default=16, help="extra characters in each security token")
    p.add_argument("--log-answers", default="200", help="statuses of the uploads, comma-separated")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    state = State(args)
    token = ThreadingHTTPServer(("127.0.0.1", 0), TokenHandler)
    logs = ThreadingHTTPServer(("127.0.0.1", 0), LogHandler)
    for server in (token, logs):
        server.state = state
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("token_port=%d log_port=%d" % (token.server_address[1], logs.server_address[1]), flush=True)
    try:
        sys.stdin.read()  # runs until its standard input closes
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

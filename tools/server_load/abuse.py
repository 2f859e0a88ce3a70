#!/usr/bin/env python3
"""Hostile and unlucky clients against one local server, measured from outside.

Starts `server_load serve` (one local server in a process of its own) and, one after the other:
  head16     16 MB of small header lines in one request
  chunked64  a 64 MB chunked POST /shutdown
  length     POST /shutdown declaring Content-Length 10^12, its body trickling in
  slow48     48 connections sending one header byte a second, and normal requests meanwhile
  slow200    the same with 200
  hosts      a request with two Host headers
  streams    16 open event streams
For each: the answer's status and time, the server's resident memory before, at its peak
(sampled every 20 ms) and 1 s after, and its thread count. Linux only (/proc).

  tools/server_load/abuse.py build/release/tools/server_load/server_load [scenario...]
"""
import os
import socket
import subprocess
import sys
import threading
import time


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class Server:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "serve"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        words = self.proc.stdout.readline().split()
        self.port, self.id, self.token = int(words[1]), words[3], words[5]
        self.host = f"127.0.0.1:{self.port}"

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Peak:
    """Samples the server's resident memory while a scenario runs."""

    def __init__(self, pid):
        self.pid, self.peak, self.threads, self.run = pid, 0, 0, True
        self.t = threading.Thread(target=self.loop, daemon=True)
        self.t.start()

    def loop(self):
        while self.run:
            self.peak = max(self.peak, status_kib(self.pid, "VmRSS"))
            self.threads = max(self.threads, thread_count(self.pid))
            time.sleep(0.02)

    def stop(self):
        self.run = False
        self.t.join()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_status(s, timeout):
    """The status of the answer on `s` (0: none) and when its first line came."""
    s.settimeout(timeout)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    line = data.split(b"\r\n", 1)[0].split()
    return (int(line[1]) if len(line) > 1 and line[1].isdigit() else 0), time.monotonic()


def normal_request(srv, timeout=30):
    start = time.monotonic()
    try:
        s = connect(srv.port)
        s.sendall(f"GET /orvaned-status?Origin={srv.id} HTTP/1.1\r\nHost: {srv.host}\r\n"
                  "Connection: close\r\n\r\n".encode())
        status, when = read_status(s, timeout)
        s.close()
        return status, when - start
    except OSError:
        return 0, time.monotonic() - start


def send_then_answer(srv, head, body_blocks):
    """Sends a head, then blocks of body while a reader waits for the answer."""
    s = connect(srv.port)
    result = {}
    start = time.monotonic()

    def reader():
        result["status"], when = read_status(s, 60)
        result["seconds"] = when - start

    r = threading.Thread(target=reader)
    r.start()
    sent = 0
    try:
        s.sendall(head)
        for block in body_blocks:
            if "status" in result:
                break
            s.sendall(block)
            sent += len(block)
    except OSError:
        pass
    r.join()
    s.close()
    return result.get("status", 0), result.get("seconds", 0), sent


def head16(srv):
    line = b"X-Filler: vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\r\n"
    block = line * (65536 // len(line))
    blocks = [block] * (16 * 1024 * 1024 // len(block)) + [b"\r\n"]
    head = f"GET /orvaned-status?Origin={srv.id} HTTP/1.1\r\nHost: {srv.host}\r\n".encode()
    status, seconds, sent = send_then_answer(srv, head, blocks)
    return f"status {status} after {seconds:.2f} s, {sent / 1048576:.1f} MB sent"


def chunked64(srv):
    chunk = b"10000\r\n" + b"c" * 65536 + b"\r\n"
    blocks = [chunk] * 1024 + [b"0\r\n\r\n"]
    head = (f"POST /shutdown HTTP/1.1\r\nHost: {srv.host}\r\n"
            "Transfer-Encoding: chunked\r\n\r\n").encode()
    status, seconds, sent = send_then_answer(srv, head, blocks)
    return f"status {status} after {seconds:.2f} s, {sent / 1048576:.1f} MB sent"


def length(srv):
    head = (f"POST /shutdown HTTP/1.1\r\nHost: {srv.host}\r\n"
            "Content-Length: 1000000000000\r\n\r\n").encode()

    def trickle():
        for _ in range(80):
            time.sleep(0.1)
            yield b"b"

    status, seconds, _ = send_then_answer(srv, head, trickle())
    return f"status {status} after {seconds:.2f} s" if status else "no answer within 8 s"


def slow(srv, n):
    conns = [connect(srv.port) for _ in range(n)]
    text = f"GET /orvaned-status?Origin={srv.id} HTTP/1.1\r\nHost: {srv.host}\r\nX-Slow: "
    text = (text + "s" * 64).encode()
    done = threading.Event()

    def drip():
        i = 0
        while not done.is_set() and i < len(text):
            for c in conns:
                try:
                    c.send(text[i:i + 1])
                except OSError:
                    pass
            i += 1
            done.wait(1.0)

    start = time.monotonic()
    t = threading.Thread(target=drip)
    t.start()
    time.sleep(1.5)
    answers = []
    for _ in range(8):
        answers.append(normal_request(srv, timeout=30))
        time.sleep(1.5)
    done.set()
    t.join()
    closed = 0
    for c in conns:
        c.setblocking(False)
        try:
            closed += c.recv(4096) == b""
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
        c.close()
    worst = max(a[1] for a in answers)
    statuses = sorted({a[0] for a in answers})
    return (f"normal requests: statuses {statuses}, slowest {worst:.3f} s; slow connections "
            f"closed by the server after {time.monotonic() - start:.0f} s: {closed} of {n}")


def hosts(srv):
    s = connect(srv.port)
    s.sendall(f"GET / HTTP/1.1\r\nHost: {srv.host}\r\nHost: evil.example\r\n\r\n".encode())
    status, _ = read_status(s, 10)
    s.close()
    return f"status {status}"


def streams(srv):
    conns = []
    for _ in range(16):
        c = connect(srv.port)
        c.sendall(f"GET /browser-events?Origin={srv.id}&auth_token={srv.token} HTTP/1.1\r\n"
                  f"Host: {srv.host}\r\n\r\n".encode())
        conns.append(c)
    for c in conns:
        read_status(c, 10)
    time.sleep(0.5)
    status, seconds = normal_request(srv)
    result = f"16 streams open; a status request: {status} in {seconds:.3f} s"
    for c in conns:
        c.close()
    return result


SCENARIOS = {
    "head16": head16,
    "chunked64": chunked64,
    "length": length,
    "slow48": lambda srv: slow(srv, 48),
    "slow200": lambda srv: slow(srv, 200),
    "hosts": hosts,
    "streams": streams,
}


def main():
    binary = sys.argv[1]
    names = sys.argv[2:] or list(SCENARIOS)
    for name in names:
        srv = Server(binary)
        pid = srv.proc.pid
        time.sleep(0.3)
        before = status_kib(pid, "VmRSS")
        idle_threads = thread_count(pid)
        peak = Peak(pid)
        outcome = SCENARIOS[name](srv)
        peak.stop()
        time.sleep(1.0)
        after = status_kib(pid, "VmRSS")
        print(f"{name}: {outcome}; RSS {before / 1024:.1f} MB before, peak +"
              f"{(peak.peak - before) / 1024:.1f} MB, +{(after - before) / 1024:.1f} MB 1 s after; "
              f"threads {idle_threads} idle, {peak.threads} at most", flush=True)
        srv.stop()


if __name__ == "__main__":
    main()

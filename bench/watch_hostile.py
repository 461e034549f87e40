#!/usr/bin/env python3
"""`rtcm-inspect watch` against hostile servers on 127.0.0.1, for before/after figures.

  bench/watch_hostile.py BIN [silence|trickle|table|scrape ...]

silence  a server that accepts and never sends (raw TCP, and NTRIP answering ICY 200 OK):
         connections and drops over 30 s with -timeout 3
trickle  an NTRIP caster that sends its answer head at 1 byte/s: the first outage line,
         the gaps between interval reports (-interval 1 -timeout 3), and how long -once
         (-interval 2 -timeout 3) takes
table    a source table of 4, 8, 16 and 50 MB without its end: CPU time, peak memory,
         wall time and exit status of `watch ntrip://HOST:PORT/`
scrape   the time of one GET /metrics while 8, 16 and 200 idle sockets are open

Every server listens on a free port of 127.0.0.1 and is stopped before the script ends;
every run of the program is bounded (killed past its limit).
"""
import os
import re
import resource
import socket
import subprocess
import sys
import threading
import time


class Server:
    """Accepts on 127.0.0.1 and runs `handler(conn)` on a thread per connection."""

    def __init__(self, handler):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(512)
        self.port = self.sock.getsockname()[1]
        self.stop = threading.Event()
        self.conns = []
        self.thread = threading.Thread(target=self._serve, args=(handler,), daemon=True)
        self.thread.start()

    def _serve(self, handler):
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            threading.Thread(target=self._run, args=(handler, conn), daemon=True).start()

    def _run(self, handler, conn):
        try:
            handler(conn, self.stop)
        except OSError:
            pass

    def close(self):
        self.stop.set()
        self.sock.close()
        for c in self.conns:
            try:
                c.close()
            except OSError:
                pass
        self.thread.join(5)


def read_head(conn, stop):
    data = b""
    conn.settimeout(0.2)
    while b"\r\n\r\n" not in data and not stop.is_set():
        try:
            got = conn.recv(4096)
        except socket.timeout:
            continue
        if not got:
            return data
        data += got
    return data


def wait_close(conn, stop):
    conn.settimeout(0.2)
    while not stop.is_set():
        try:
            if not conn.recv(4096):
                return
        except socket.timeout:
            continue


class Run:
    """The program with its standard output read line by line, each with its arrival time."""

    def __init__(self, args, limit):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.limit = limit

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic() - self.start, line.rstrip("\n")))

    def wait(self, seconds=None):
        try:
            self.proc.wait(timeout=self.limit if seconds is None else seconds)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(2)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        return self.proc.returncode

    def times(self, pattern):
        return [t for t, line in self.lines if re.search(pattern, line)]


def silence(binary):
    cases = [("tcp", None), ("ntrip", b"ICY 200 OK\r\n")]
    for scheme, answer in cases:
        def handler(conn, stop, answer=answer):
            if answer:
                read_head(conn, stop)
                conn.sendall(answer)
            wait_close(conn, stop)

        srv = Server(handler)
        url = f"{scheme}://127.0.0.1:{srv.port}" + ("/MOUNT" if answer else "")
        run = Run([binary, "watch", url, "-timeout", "3", "-interval", "60"], 30)
        run.wait(30)
        srv.close()
        connects = run.times(r": connected")
        drops = run.times(r"no data for 3 s; retrying")
        last_drop = max(drops) if drops else 0
        print(f"silence {scheme:5}: over 30 s, {len(connects)} connections, {len(drops)} drops "
              f"for silence, the last at {last_drop:.1f} s; connections at "
              + ", ".join(f"{t:.1f}" for t in connects))


def trickle(binary):
    def handler(conn, stop):
        read_head(conn, stop)
        for ch in b"HTTP/1.1 200 OK\r\nX-Pad: " + b"x" * 16384:
            if stop.wait(1.0):
                return
            conn.sendall(bytes([ch]))

    srv = Server(handler)
    url = f"ntrip://127.0.0.1:{srv.port}/MOUNT"
    run = Run([binary, "watch", url, "-timeout", "3", "-interval", "1"], 30)
    run.wait(30)
    outages = run.times(r"outage start|did not end|no answer")
    reports = run.times(r"^interval \d+")
    gaps = [b - a for a, b in zip(reports, reports[1:])]
    first = f"{outages[0]:.1f} s" if outages else "none in 30 s"
    print(f"trickle: first outage line {first}; {len(reports)} reports in 30 s (-interval 1)"
          + (f", gaps {min(gaps):.2f} to {max(gaps):.2f} s" if gaps else ""))
    once = Run([binary, "watch", url, "-timeout", "3", "-interval", "2", "-once"], 60)
    status = once.wait(60)
    took = time.monotonic() - once.start
    print(f"trickle: -once -interval 2 -timeout 3 ended after {took:.1f} s, status {status}")
    srv.close()


def table(binary):
    for mb in (4, 8, 16, 50):
        size = mb << 20

        def handler(conn, stop, size=size):
            read_head(conn, stop)
            conn.sendall(b"SOURCETABLE 200 OK\r\n\r\n")
            line = b"STR;MOUNT;MOUNT;RTCM 3.3;;2;GPS;NET;DEU;0;\r\n"
            block = line * (65536 // len(line))
            sent = 0
            while sent < size and not stop.is_set():
                conn.sendall(block[: size - sent])
                sent += len(block)
            conn.shutdown(socket.SHUT_WR)
            wait_close(conn, stop)

        srv = Server(handler)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        proc = subprocess.Popen([binary, "watch", f"ntrip://127.0.0.1:{srv.port}/"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            _, err = proc.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            proc.kill()
            _, err = proc.communicate()
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        srv.close()
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        # ru_maxrss of the children is the largest of any so far: good enough rising.
        print(f"table {mb:2} MB: CPU {cpu:.2f} s, wall {wall:.2f} s, peak RSS "
              f"{after.ru_maxrss / 1024:.0f} MB, status {proc.returncode} "
              f"{err.strip().splitlines()[-1] if err.strip() else ''}")


def scrape(binary):
    for idle in (8, 16, 200):
        run = Run([binary, "watch", "-", "-metrics", "0", "-interval", "60"], 300)
        port = None
        for _ in range(100):
            for _, line in run.lines:
                m = re.search(r"metrics: http://127\.0\.0\.1:(\d+)/metrics", line)
                if m:
                    port = int(m.group(1))
            if port:
                break
            time.sleep(0.05)
        held = []
        for _ in range(idle):
            s = socket.create_connection(("127.0.0.1", port))
            held.append(s)
        time.sleep(0.2)
        start = time.monotonic()
        s = socket.create_connection(("127.0.0.1", port))
        s.settimeout(200)
        s.sendall(b"GET /metrics HTTP/1.0\r\nHost: x\r\n\r\n")
        body = b""
        try:
            while True:
                got = s.recv(65536)
                if not got:
                    break
                body += got
        except socket.timeout:
            pass
        took = time.monotonic() - start
        s.close()
        for h in held:
            h.close()
        run.proc.stdin.close()
        run.wait(10)
        ok = b"rtcm_watch_intervals_total" in body
        print(f"scrape with {idle:3} idle sockets: {took:.2f} s, page {'ok' if ok else 'MISSING'}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    which = sys.argv[2:] or ["silence", "trickle", "table", "scrape"]
    for name in which:
        {"silence": silence, "trickle": trickle, "table": table, "scrape": scrape}[name](binary)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""twang-web under slow clients, on loopback only and bounded in time.

Starts twang-web on a free port with a fresh database, then
  1. measures the latency of ordinary requests (own position, top list) with nothing else
     going on: the anchor of this run;
  2. holds N slow clients (default 500) spread over loopback addresses 127.0.0.2 and up, each
     dripping one header byte a second and reconnecting whenever the server cuts it, plus
     idle sockets that never send a byte, and measures the same ordinary requests again;
  3. sends SIGTERM while the slow clients are held and times the exit.
Prints one JSON line with the figures (milliseconds).

  bench/web/slow_clients.py [--binary build/release/server/web/twang-web] [--slow 500]
"""
import argparse, json, os, random, selectors, signal, socket, subprocess, sys, tempfile, threading
import time, urllib.parse

RS = "\x14"


def form(fields):
    return "str=" + urllib.parse.quote_plus(RS.join(fields).encode("utf-8"))


def request(port, path, body, timeout=5.0):
    """One POST on a fresh connection; returns (status, seconds)."""
    t0 = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        data = body.encode()
        s.sendall((f"POST {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                   f"Content-Type: application/x-www-form-urlencoded\r\n"
                   f"Content-Length: {len(data)}\r\n\r\n").encode() + data)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        status = int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else 0
    finally:
        s.close()
    return status, time.perf_counter() - t0


def measure(port, count, players):
    times, bad = [], 0
    for i in range(count):
        pid = players[i % len(players)]
        path = "/get_TL1.php" if i % 2 else "/get_TL.php"
        try:
            status, dt = request(port, path, form([pid, "Name " + pid, "3"]))
        except OSError:
            status, dt = 0, 5.0
        if status != 200:
            bad += 1
        times.append(dt * 1000)
    times.sort()
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))]
    return {"p50": round(pick(0.50), 2), "p99": round(pick(0.99), 2),
            "max": round(times[-1], 2), "failed": bad, "n": count}


class SlowClients:
    """N connections that drip a request header a byte a second, reconnecting when cut."""

    def __init__(self, port, n, idle_share):
        self.port, self.n, self.idle_share = port, n, idle_share
        self.stop = threading.Event()
        self.held = 0
        self.reconnects = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def connect(self, k):
        # 16 connections an address keeps every address under the server's per-address cap.
        src = "127.0.0.%d" % (2 + k // 16)
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((src, 0))
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        return s

    def run(self):
        sel = selectors.DefaultSelector()
        header = b"POST /get_TL.php HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n"
        conns = {}
        for k in range(self.n):
            conns[k] = [self.connect(k), 0, k < self.n * self.idle_share]
        while not self.stop.is_set():
            t0 = time.time()
            held = 0
            for k, c in conns.items():
                s, sent, idle = c
                try:
                    if not idle:
                        s.send(header[sent % len(header):sent % len(header) + 1])
                        c[1] += 1
                    # Read whatever the server says (it may cut us): a closed socket reads b"".
                    try:
                        if s.recv(4096) == b"":
                            raise ConnectionResetError
                    except BlockingIOError:
                        pass
                    held += 1
                except OSError:
                    s.close()
                    c[0], c[1] = self.connect(k), 0
                    self.reconnects += 1
            self.held = held
            self.stop.wait(max(0.0, 1.0 - (time.time() - t0)))
        for s, _, _ in conns.values():
            s.close()


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "../../build/release/server/web/twang-web"))
    ap.add_argument("--slow", type=int, default=500)
    ap.add_argument("--idle-share", type=float, default=0.4, help="share of slow clients that never send")
    ap.add_argument("--requests", type=int, default=400)
    ap.add_argument("--hold-seconds", type=float, default=8.0)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        port_file = os.path.join(tmp, "out")
        server = subprocess.Popen([args.binary, "--port", "0", "--db", os.path.join(tmp, "web.db")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = server.stdout.readline()
            port = int(line.strip().rsplit(":", 1)[1])
            players = ["bench-%d" % i for i in range(50)]
            for p in players:
                request(port, "/get_TL1.php", form([p, "Name " + p, "3"]))
            quiet = measure(port, args.requests, players)

            slow = SlowClients(port, args.slow, args.idle_share)
            slow.thread.start()
            time.sleep(args.hold_seconds)  # past the header deadline: cuts and reconnects happen
            loaded = measure(port, args.requests, players)
            held = slow.held

            t0 = time.perf_counter()
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=30)
                stop_ms = (time.perf_counter() - t0) * 1000
            except subprocess.TimeoutExpired:
                stop_ms = None
            slow.stop.set()
            slow.thread.join()
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
    print(json.dumps({"slow_clients": args.slow, "held_at_measure": held,
                      "reconnects": slow.reconnects, "quiet_ms": quiet, "with_slow_ms": loaded,
                      "sigterm_to_exit_ms": None if stop_ms is None else round(stop_ms, 1)}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Probes a running stream server (see probe_streamserver.sh) and prints figures."""
import argparse
import ctypes
import os
import random
import resource
import socket
import statistics
import struct
import threading
import time
import urllib.parse

RENAME_EXCHANGE = 2
libc = ctypes.CDLL(None, use_errno=True)


def proc_figures(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return fds, rss


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ")[1][0] not in "ZX"
    except FileNotFoundError:
        return False


def exchange(port, data, timeout=5.0, half_close=True):
    """(reply, hung): hung when no end of reply came within `timeout`."""
    reply = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            try:
                s.sendall(data)
                if half_close:
                    s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return reply, False
                reply += chunk
    except socket.timeout:
        return reply, True
    except OSError:
        return reply, False


TOKENS = [b"%2e%2e/", b"%2F", b"..", b"/", b"%00", b"\xff", b"\xc0\xaf", b"\r\n", b"\n\n", b"\r\n\r\n",
          b"Range: bytes=", b"-", b"99999999999999999999", b"%", b" ", b"HEAD ", b"GET ", b"\x00",
          b"escape.m4s", b"away/secret.m4s", b"%ED%A0%80", b"A" * 5000]


def mutate(base, rng):
    data = bytearray(base)
    for _ in range(rng.randint(1, 8)):
        op = rng.randrange(6)
        at = rng.randint(0, len(data))
        if op == 0 and data:
            data[min(at, len(data) - 1)] ^= 1 << rng.randrange(8)
        elif op == 1:
            data[at:at] = bytes([rng.randrange(256)])
        elif op == 2 and data:
            del data[at:at + rng.randint(1, 16)]
        elif op == 3:
            data[at:at] = rng.choice(TOKENS)
        elif op == 4 and data:
            end = min(len(data), at + rng.randint(1, 64))
            data[at:at] = data[at:end] * rng.randint(1, 4)
        else:
            data = data[:at]
    return bytes(data[:20000])


def heads_phase(args, port, secret, outside):
    rng = random.Random(1)
    s = "/" + secret + "/KEY/"
    bases = [f"GET {s}seg0.m4s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
             f"HEAD {s}seg0.m4s HTTP/1.1\r\n\r\n",
             f"GET {s}seg0.m4s HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n",
             f"GET {s}..%2F..%2Foutside%2Fsecret.m4s HTTP/1.1\r\n\r\n",
             f"GET {s}away/secret.m4s HTTP/1.1\r\n\r\n",
             f"GET {s}escape.m4s HTTP/1.1\r\n\r\n"]
    bases = [b.encode() for b in bases]
    inputs = []
    for i in range(args.heads):
        if i % 4 == 0:
            inputs.append(bytes(rng.randrange(256) for _ in range(rng.randint(0, 400))))
        else:
            inputs.append(mutate(rng.choice(bases), rng))
    counts = {"200": 0, "206": 0, "404": 0, "405": 0, "other reply": 0, "no reply": 0,
              "no reply to a non-empty head": 0, "hung": 0, "outside bytes": 0}
    lock = threading.Lock()

    def work(part):
        for data in part:
            reply, hung = exchange(port, data)
            with lock:
                if hung:
                    counts["hung"] += 1
                if outside in reply:
                    counts["outside bytes"] += 1
                if not reply:
                    counts["no reply"] += 1
                    if data and not hung:
                        counts["no reply to a non-empty head"] += 1
                    continue
                code = reply[9:12].decode("latin-1")
                counts[code if code in counts else "other reply"] += 1

    threads = [threading.Thread(target=work, args=(inputs[i::8],)) for i in range(8)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts["seconds"] = round(time.monotonic() - start, 1)
    return counts


def race_phase(args, port, secret, root, outside_dir, outside):
    race = os.path.join(root, "RACE")
    deep = "a/b/c/d/e/f/g/h/i/j/k/l/clip.m4s"
    os.makedirs(os.path.dirname(os.path.join(race, "now", deep)))
    with open(os.path.join(race, "now", deep), "wb") as f:
        f.write(b"inside the root\n")
    os.makedirs(os.path.dirname(os.path.join(outside_dir, "race", deep)))
    with open(os.path.join(outside_dir, "race", deep), "wb") as f:
        f.write(outside)
    os.symlink(os.path.relpath(os.path.join(outside_dir, "race"), race), os.path.join(race, "other"))
    now = os.path.join(race, "now").encode()
    other = os.path.join(race, "other").encode()
    stop = threading.Event()
    swaps = [0]

    def swapper():
        while not stop.is_set():
            if libc.renameat2(-100, now, -100, other, RENAME_EXCHANGE) != 0:
                raise OSError(ctypes.get_errno(), "renameat2")
            swaps[0] += 1

    request = f"GET /{secret}/RACE/now/{deep} HTTP/1.1\r\n\r\n".encode()
    counts = {"requests": 0, "served inside": 0, "refused": 0, "outside bytes": 0, "other": 0}
    lock = threading.Lock()

    def client(n):
        for _ in range(n):
            reply, _ = exchange(port, request)
            with lock:
                counts["requests"] += 1
                if reply.endswith(b"inside the root\n"):
                    counts["served inside"] += 1
                elif outside in reply:
                    counts["outside bytes"] += 1
                elif reply.startswith(b"HTTP/1.1 404"):
                    counts["refused"] += 1
                else:
                    counts["other"] += 1

    swap = threading.Thread(target=swapper)
    swap.start()
    clients = [threading.Thread(target=client, args=(args.race // 4,)) for _ in range(4)]
    for t in clients:
        t.start()
    for t in clients:
        t.join()
    stop.set()
    swap.join()
    counts["swaps"] = swaps[0]
    return counts


def flood_phase(args, port, secret):
    """1,200 clients each send one byte of a head that never ends, in turns, and
    reconnect when dropped; meanwhile a fresh full request every 100 ms."""
    head = f"GET /{secret}/KEY/seg0.m4s HTTP/1.1\r\nX-Slow: ".encode() + b"a" * 100000
    clients = 1200
    socks = [None] * clients
    sent = [0] * clients
    stop = threading.Event()
    reconnects = [0]

    def connect(i):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        socks[i], sent[i] = s, 0

    def flooder():
        for i in range(clients):
            connect(i)
        while not stop.is_set():
            for i in range(clients):
                try:
                    if socks[i].send(head[sent[i]:sent[i] + 1]) == 1:
                        sent[i] += 1
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    socks[i].close()
                    reconnects[0] += 1
                    connect(i)
            time.sleep(0.2)
        for s in socks:
            s.close()

    flood = threading.Thread(target=flooder)
    flood.start()
    time.sleep(4)  # every slot taken, the first heads near their time limit
    latencies, failures = [], 0
    request = f"GET /{secret}/KEY/seg0.m4s HTTP/1.1\r\n\r\n".encode()
    end = time.monotonic() + args.flood
    while time.monotonic() < end:
        start = time.monotonic()
        reply, hung = exchange(port, request, timeout=10, half_close=False)
        if hung or not reply.startswith(b"HTTP/1.1 200"):
            failures += 1
        else:
            latencies.append(time.monotonic() - start)
        time.sleep(0.1)
    stop.set()
    flood.join()
    ms = sorted(x * 1000 for x in latencies)
    return {"fresh requests": len(ms) + failures, "answered": len(ms), "failed or timed out": failures,
            "median ms": round(statistics.median(ms), 1) if ms else None,
            "p99 ms": round(ms[int(len(ms) * 0.99) - 1], 1) if ms else None,
            "worst ms": round(ms[-1], 1) if ms else None, "flood reconnects": reconnects[0]}


def leave_phase(port, secret):
    request = f"GET /{secret}/KEY/big.m4s HTTP/1.1\r\n\r\n".encode()
    rng = random.Random(2)
    left = 0
    for i in range(200):
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.sendall(request)
        want = rng.randint(1, 1 << 20)
        got = 0
        while got < want:
            chunk = s.recv(min(65536, want - got))
            if not chunk:
                break
            got += len(chunk)
        if i % 2:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
        left += 1
    return {"clients left mid-body": left}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--outside", required=True)
    parser.add_argument("--heads", type=int, default=20000)
    parser.add_argument("--race", type=int, default=20000)
    parser.add_argument("--flood", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    url = urllib.parse.urlparse(args.url)
    port, secret = url.port, url.path.split("/")[1]
    with open(os.path.join(args.outside, "secret.m4s"), "rb") as f:
        outside = f.read().strip()
    ok_request = f"GET /{secret}/KEY/seg0.m4s HTTP/1.1\r\n\r\n".encode()

    for _ in range(200):
        exchange(port, ok_request)
    fds0, rss0 = proc_figures(args.pid)
    print(f"server at start: {fds0} descriptors, {rss0} kB resident")
    phases = [("random and mutated heads", lambda: heads_phase(args, port, secret, outside)),
              ("folder swapped for a link", lambda: race_phase(args, port, secret, args.root, args.outside, outside)),
              ("1,200 byte-at-a-time clients", lambda: flood_phase(args, port, secret)),
              ("clients leaving mid-body", lambda: leave_phase(port, secret))]
    crashed = False
    # A second round shows whether memory keeps growing or has found its level.
    for round_ in range(1, args.rounds + 1):
        for name, run in phases:
            if name == "folder swapped for a link" and round_ > 1:
                continue  # its folders exist now
            figures = run()
            up = alive(args.pid)
            crashed |= not up
            reply, hung = exchange(port, ok_request) if up else (b"", False)
            figures["server alive"] = up
            figures["answers afterwards"] = reply.startswith(b"HTTP/1.1 200")
            print(f"round {round_}, {name}: " + ", ".join(f"{k} {v}" for k, v in figures.items()))
            if not up:
                break
        if crashed:
            break
        time.sleep(6)  # heads time out after 3 s, lingering replies after 2 s
        for _ in range(200):
            exchange(port, ok_request)
        fds1, rss1 = proc_figures(args.pid)
        print(f"server after round {round_} and 6 s idle: {fds1} descriptors ({fds1 - fds0:+d}), "
              f"{rss1} kB resident ({rss1 - rss0:+d} kB)")
    print("crashes:", 1 if crashed else 0)


if __name__ == "__main__":
    main()

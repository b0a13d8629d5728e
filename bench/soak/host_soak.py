#!/usr/bin/env python3
"""Soak through the real programs: vexlink-host drives vexlink-sim over the
RS-232 pseudo-terminal, point after point, on the real clock, and the host's
resident memory is sampled as it goes. What the in-process soak cannot see
(objects the host program keeps per request) shows here as growth per point.

    host_soak.py BIN_DIR [--points N] [--max-growth KIB_PER_POINT]

Exit status 1 when a point did not come back or the memory grew by more than
the limit per point after the first tenth of the run.
"""
import argparse
import json
import math
import os
import select
import subprocess
import sys
import tempfile
import time


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Lines:
    """The lines of a child's standard output, read without Python's buffer so
    that select() sees what has really arrived."""

    def __init__(self, proc):
        self.proc, self.fd, self.buf = proc, proc.stdout.fileno(), b""

    def wait_for(self, pattern, seconds):
        """Reads until a line holds pattern; the line or None."""
        end = time.monotonic() + seconds
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                if pattern in line.decode(errors="replace"):
                    return line.decode(errors="replace")
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(self.fd, 65536)
                if not chunk:
                    return None
                self.buf += chunk


def point_commands(n):
    # Over the sphere, then a point at a longitude that turns with n.
    cx, cy, cz, r = 100.0, 100.0, -250.0, 12.5
    a, tilt = n * 0.7, math.pi / 6
    i, j, k = math.sin(tilt) * math.cos(a), math.sin(tilt) * math.sin(a), math.cos(tilt)
    return (f"move {cx} {cy} {cz + 50} 100\n"
            f"measure {cx + r * i:.5f} {cy + r * j:.5f} {cz + r * k:.5f} "
            f"{i:.6f} {j:.6f} {k:.6f}\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--points", type=int, default=600)
    ap.add_argument("--max-growth", type=float, default=0.05)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="vexlink-host-soak-")
    link = f"{work}/cmm"
    procs = []
    try:
        sim = subprocess.Popen([f"{args.bin_dir}/vexlink-sim", "--rs232-link", link],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(sim)
        if not Lines(sim).wait_for("prologix:", 10):
            print("host soak: vexlink-sim did not start", file=sys.stderr)
            return 1
        host = subprocess.Popen(
            [f"{args.bin_dir}/vexlink-host", "--config-dir", f"{work}/config", "--set",
             "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "--timeout", "60", "--script", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env={**os.environ, "VEXLINK_COM1": link})
        procs.append(host)
        out = Lines(host)
        host.stdin.write("init\n")
        host.stdin.flush()
        if not out.wait_for('"startup_complete"', 120):
            print("host soak: the host did not start up", file=sys.stderr)
            return 1
        print(f"{'points':>8} {'rss KiB':>10} {'seconds':>9}")
        start = time.monotonic()
        every = max(args.points // 10, 1)
        warm = first = resident_kib(host.pid)
        print(f"{0:>8} {first:>10} {0:>9.0f}")
        for n in range(1, args.points + 1):
            host.stdin.write(point_commands(n))
            host.stdin.flush()
            line = out.wait_for('"command":"measure"', 60)
            if not line or json.loads(line).get("xyz") is None:
                print(f"host soak: point {n} did not come back", file=sys.stderr)
                return 1
            if n % every:
                continue
            rss = resident_kib(host.pid)
            if n == every:
                warm = rss
            print(f"{n:>8} {rss:>10} {time.monotonic() - start:>9.0f}")
        measured = args.points - every
        growth = (resident_kib(host.pid) - warm) / measured if measured > 0 else 0.0
        print(f"vexlink-host over RS-232, {args.points} points: {growth:.3f} KiB per point "
              f"after the first {every} (limit {args.max_growth})")
        host.stdin.close()
        host.wait(timeout=120)
        return 1 if growth > args.max_growth else 0
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    sys.exit(main())

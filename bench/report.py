#!/usr/bin/env python3
"""Runs the vexlink benchmarks and prints one table of figures and ratios.

Each ratio compares two figures measured in the same run: the micro
benchmarks run their pair in one process; the idle processes run at the same
time over the same window."""
import argparse
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROWS = []


def row(what, value, floor, ratio, goal):
    ROWS.append((what, value, floor, ratio, goal))


def gbench(binary, *extra):
    out = subprocess.run([binary, "--benchmark_format=json", *extra], check=True,
                         capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def ns(b):
    return b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]


def micro(bin_dir, min_time):
    mt = f"--benchmark_min_time={min_time}"
    p = gbench(f"{bin_dir}/bench_printf", mt)
    empty = ns(p["BM_EmptyCall"])
    for name, what in (("BM_PrintfNoOutput", "Printf, nothing listening"),
                       ("BM_DlogNoOutput", "driver log call, nothing listening"),
                       ("BM_DlogDriverLineNoOutput", "driver log line with its machine name")):
        if name in p:
            row(what, f"{ns(p[name]):.2f} ns", f"empty call {empty:.2f} ns",
                f"{ns(p[name]) / empty:.2f}x", "<= 1.5x")
    flush, buf = ns(p["BM_LoggedLineFlushEachLine"]), ns(p["BM_LoggedLineBuffered"])
    row("logged line, flushed each line", f"{flush:.0f} ns", f"buffered {buf:.0f} ns",
        f"{flush / buf:.1f}x", "-")

    r = gbench(f"{bin_dir}/bench_serial_read")
    for wait in (20, 100):
        b = r.get(f"BM_ReadSlowReply/{wait}/real_time")
        if b:
            cpu = b["cpu_ms_per_read"]
            row(f"ControllerRead, reply after {wait} ms", f"{cpu * 1000:.0f} us CPU",
                f"wait {wait} ms", f"{cpu / wait * 100:.3f}%", "flat")

    d = gbench(f"{bin_dir}/bench_driver", mt)
    for base, what in (("BM_SendNextPerItem", "SendNext per item (GPIB)"),
                       ("BM_HandleCommNotificationPerLine", "HandleCommNotification per line"),
                       ("BM_ConvertPerPoint", "convert per point, method 0"),
                       ("BM_ToTicksPerPoint", "to_ticks per point, method 0")):
        off, on = ns(d[f"{base}/0"]), ns(d[f"{base}/1"])
        row(what, f"{off:.0f} ns", f"default log {on:.0f} ns", f"{on / off:.1f}x", "-")

    e = gbench(f"{bin_dir}/bench_event_loop", mt)
    row("allocations per idle event-loop pass",
        f"{e['BM_IdlePassAllocations']['allocations_per_pass']:.1f}", "-", "-", "0")
    row("allocations per timer tick of the loop",
        f"{e['BM_TimerPassAllocations']['allocations_per_tick']:.1f}", "-", "-", "-")


def points(bin_dir, repetitions):
    """Driver CPU per point; the least of a few runs, since a busy machine
    only ever adds to a CPU figure."""
    out = subprocess.run([f"{bin_dir}/bench_points", "--benchmark_format=json",
                          f"--benchmark_repetitions={repetitions}"],
                         check=True, capture_output=True, text=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            runs.setdefault(b["run_name"], []).append(b)

    def least(code, log):
        rs = runs[f"BM_DriverCpuPerPoint/{code}/{log}/iterations:1"]
        best = min(rs, key=lambda r: r["driver_us_per_point"])
        return best["driver_us_per_point"], best["sim_us_per_point"]

    for link, code in (("GPIB", 0), ("RS-232", 1)):
        (d_off, sim), (d_on, _), (d_buf, _) = least(code, 0), least(code, 1), least(code, 2)
        row(f"driver CPU per point, {link}, log off", f"{d_off:.1f} us",
            f"simulator {sim:.1f} us", "-", "<= 25 us")
        row(f"driver CPU per point, {link}, default log", f"{d_on:.1f} us",
            f"log off {d_off:.1f} us", f"{d_on / d_off:.1f}x", "<= 3x")
        row(f"driver CPU per point, {link}, buffered log", f"{d_buf:.1f} us",
            f"log off {d_off:.1f} us", f"{d_buf / d_off:.1f}x", "-")


def latency(bin_dir):
    b = gbench(f"{bin_dir}/bench_hit_latency")
    for name, res in b.items():
        if name.startswith("BM_HitLatency") and "p99_us" in res:
            row("hit line's last byte to store_point (pty)", f"p99 {res['p99_us']:.0f} us",
                f"median {res['p50_us']:.0f} us", "-", "p99 <= 1 ms")


# ---- whole processes ------------------------------------------------------

def task_cpu_ns(pid):
    """CPU time of every thread of pid, in ns (schedstat: ns resolution)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def wait_for(proc, pattern, seconds):
    """Reads proc's standard output until a line matches pattern."""
    end = time.monotonic() + seconds
    buf = ""
    while time.monotonic() < end:
        r, _, _ = select.select([proc.stdout], [], [], 0.2)
        if not r:
            continue
        chunk = os.read(proc.stdout.fileno(), 4096).decode(errors="replace")
        if not chunk:
            return None
        buf += chunk
        m = re.search(pattern, buf)
        if m:
            return m
    return None


class Drain:
    """Keeps reading a process's output so that it never blocks on a pipe."""

    def __init__(self, procs):
        self.procs = procs

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            fds = [p.stdout for p in self.procs if p.stdout and not p.stdout.closed]
            r, _, _ = select.select(fds, [], [], 0.2)
            for f in r:
                try:
                    os.read(f.fileno(), 65536)
                except OSError:
                    pass


def idle(bin_dir, window):
    work = tempfile.mkdtemp(prefix="vexlink-bench-idle-")
    procs = []
    try:
        def start(argv, env=None):
            p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env={**os.environ, **(env or {})}, cwd=work)
            procs.append(p)
            return p

        def sim(name):
            link = f"{work}/{name}"
            p = start([f"{bin_dir}/vexlink-sim", "--rs232-link", link, "--ph9-link",
                       f"{work}/{name}-ph9", "--prologix-port", "0"])
            return link if wait_for(p, r"prologix:", 10) else None

        wait = str(window + 60)
        gpib = start([f"{bin_dir}/vexlink-host", "--config-dir", f"{work}/cfg-gpib", "--sim",
                      "-e", f"init; wait {wait}"])
        link1 = sim("cmm1")
        link2 = sim("cmm2")
        if not link1 or not link2:
            print("vexlink-sim did not start", file=sys.stderr)
            return
        rs = start([f"{bin_dir}/vexlink-host", "--config-dir", f"{work}/cfg-rs232", "--set",
                    "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "-e", f"init; wait {wait}"],
                   {"VEXLINK_COM1": link1})
        for p in (gpib, rs):
            if not wait_for(p, r'"event":"startup_complete"', 60):
                print("a host did not start up", file=sys.stderr)
                return
        Drain([gpib, rs]).pump(2)  # homing's last lines
        floor = start([f"{bin_dir}/bench_idle_floor", link2, "50", str(window + 5)])
        drain = Drain(procs)
        drain.pump(1)
        watched = {"gpib": gpib.pid, "rs232": rs.pid, "floor": floor.pid}
        # The window in five parts, each compared on its own: a burst of
        # load elsewhere moves one part's ratio, not the median.
        parts = 5
        samples = []
        for _ in range(parts):
            c0 = {k: task_cpu_ns(pid) for k, pid in watched.items()}
            t0 = time.monotonic()
            drain.pump(window / parts)
            dt = time.monotonic() - t0
            c1 = {k: task_cpu_ns(pid) for k, pid in watched.items()}
            samples.append({k: (c1[k] - c0[k]) / 1e9 / dt * 100 for k in watched})
        for key, what in (("gpib", "idle vexlink-host, GPIB, in-process simulator"),
                          ("rs232", "idle vexlink-host, RS-232, vexlink-sim on a pty")):
            ratios = sorted(p[key] / max(p["floor"], 1e-6) for p in samples)
            pct = sum(p[key] for p in samples) / parts
            floor_pct = sum(p["floor"] for p in samples) / parts
            row(what, f"{pct:.3f}% CPU", f"C floor {floor_pct:.3f}%",
                f"{ratios[parts // 2]:.2f}x ({ratios[0]:.2f}-{ratios[-1]:.2f})", "<= 1.3x")
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
        for p in procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


def print_table():
    heads = ("measurement", "figure", "compared with", "ratio", "goal")
    widths = [max(len(str(r[i])) for r in ROWS + [heads]) for i in range(5)]
    line = "  ".join(h.ljust(w) for h, w in zip(heads, widths))
    print(line)
    print("-" * len(line))
    for r in ROWS:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin", required=True, help="the build's bin/ folder")
    ap.add_argument("--idle-seconds", type=int, default=20, help="idle measuring window")
    ap.add_argument("--quick", action="store_true", help="shorter runs, rougher figures")
    ap.add_argument("--only", choices=["micro", "points", "latency", "idle"],
                    help="one part of the table")
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    min_time = 0.05 if a.quick else 0.3
    parts = {"micro": lambda: micro(a.bin, min_time), "points": lambda: points(a.bin, 2 if a.quick else 5),
             "latency": lambda: latency(a.bin),
             "idle": lambda: idle(a.bin, 5 if a.quick else a.idle_seconds)}
    for name, run in parts.items():
        if a.only in (None, name):
            run()
    print_table()


if __name__ == "__main__":
    main()

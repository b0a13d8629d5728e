#!/usr/bin/env python3
"""Reads vexlink-host's JSON events from standard input, prints readable
progress while the programme runs, then fits the probed features and prints
them beside their nominal values.

The host reports the centre of the probe ball at each hit. The ball touches
the part one tip radius away from that centre, so a sphere probed from
outside has the fitted radius of the ball centres less the tip radius, and a
plane lies one tip radius behind the plane of the ball centres.

Exit status: 0 when the run ended without errors and every nominal feature
could be fitted, 1 otherwise.
"""

import argparse
import json
import math
import os
import re
import select
import sys
import time

# How long the report may stay silent while a request runs: then a progress
# line, from the driver's debug log when it is given.
IDLE_SECONDS = 3.0
QUEUED = re.compile(r"SendNext:.*String cnt: (\d+);")


def numbers(text, count, what):
    values = [float(v) for v in text.split(",")]
    if len(values) != count:
        raise argparse.ArgumentTypeError(f"{what} takes {count} numbers separated by commas")
    return values


def solve(a, b):
    """Solves a x = b by Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        if abs(m[pivot][col]) < 1e-12:
            raise ValueError("the points do not determine the feature")
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(col + 1, n):
            f = m[r][col] / m[col][col]
            for k in range(col, n + 1):
                m[r][k] -= f * m[col][k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def least_squares(rows, rhs):
    n = len(rows[0])
    ata = [[sum(r[i] * r[j] for r in rows) for j in range(n)] for i in range(n)]
    atb = [sum(r[i] * y for r, y in zip(rows, rhs)) for i in range(n)]
    return solve(ata, atb)


def fit_sphere(points):
    """Centre and radius: |p|^2 = 2 c.p + (r^2 - |c|^2), linear in c and the constant."""
    if len(points) < 4:
        raise ValueError(f"a sphere needs 4 points, got {len(points)}")
    rows = [[2 * x, 2 * y, 2 * z, 1.0] for x, y, z in points]
    rhs = [x * x + y * y + z * z for x, y, z in points]
    cx, cy, cz, k = least_squares(rows, rhs)
    r = math.sqrt(k + cx * cx + cy * cy + cz * cz)
    # Refine geometrically: a few Gauss-Newton steps on the distances.
    for _ in range(5):
        jac, res = [], []
        for p in points:
            d = math.dist(p, (cx, cy, cz))
            jac.append([(cx - p[0]) / d, (cy - p[1]) / d, (cz - p[2]) / d, -1.0])
            res.append(-(d - r))
        dcx, dcy, dcz, dr = least_squares(jac, res)
        cx, cy, cz, r = cx + dcx, cy + dcy, cz + dcz, r + dr
    residuals = [math.dist(p, (cx, cy, cz)) - r for p in points]
    return (cx, cy, cz), r, residuals


def fit_plane(points, nominal_normal):
    """Plane through the points: the coordinate along the nominal normal's
    largest axis as a linear function of the other two."""
    if len(points) < 3:
        raise ValueError(f"a plane needs 3 points, got {len(points)}")
    axis = max(range(3), key=lambda i: abs(nominal_normal[i]))
    u, v = [i for i in range(3) if i != axis]
    rows = [[p[u], p[v], 1.0] for p in points]
    a, b, c = least_squares(rows, [p[axis] for p in points])
    normal = [0.0, 0.0, 0.0]
    normal[axis], normal[u], normal[v] = 1.0, -a, -b
    length = math.sqrt(sum(x * x for x in normal))
    normal = [x / length for x in normal]
    if sum(n * m for n, m in zip(normal, nominal_normal)) < 0:
        normal = [-x for x in normal]
    centroid = [sum(p[i] for p in points) / len(points) for i in range(3)]
    residuals = [sum((p[i] - centroid[i]) * normal[i] for i in range(3)) for p in points]
    return centroid, normal, residuals


def lines_of(fd, on_idle):
    """The lines read from fd; on_idle() runs whenever none came for
    IDLE_SECONDS."""
    pending = b""
    while True:
        ready, _, _ = select.select([fd], [], [], IDLE_SECONDS)
        if not ready:
            on_idle()
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        pending += chunk
        *complete, pending = pending.split(b"\n")
        for line in complete:
            yield line.decode("utf-8", "replace")
    if pending:
        yield pending.decode("utf-8", "replace")


class LogFollower:
    """The number of controller commands still queued, from the new lines of
    the driver's debug log."""

    def __init__(self, path):
        self.path, self.offset, self.queued = path, 0, None

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return self.queued
        cut = data.rfind(b"\n") + 1
        self.offset += cut
        for m in QUEUED.finditer(data[:cut].decode("utf-8", "replace")):
            self.queued = int(m.group(1))
        return self.queued


def fmt(v):
    return f"{v:10.4f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sphere", type=lambda t: numbers(t, 4, "--sphere"),
                    metavar="X,Y,Z,D", help="nominal sphere: centre and diameter")
    ap.add_argument("--plane", type=lambda t: numbers(t, 6, "--plane"),
                    metavar="X,Y,Z,I,J,K", help="nominal plane: a point and the normal")
    ap.add_argument("--quiet", action="store_true", help="no progress lines")
    ap.add_argument("--log", metavar="FILE",
                    help="the driver's debug log: progress lines during a long request say "
                         "how many controller commands are still queued")
    args = ap.parse_args()

    start = time.monotonic()
    tip_radius = 0.0
    features = {}
    counts = {"measure": 0, "move": 0}
    errors = []
    log_path = None
    ended = False
    in_manual = None
    manual_position = None
    notes = 0

    last_said = [start]

    def say(text):
        last_said[0] = time.monotonic()
        if not args.quiet:
            print(f"[{last_said[0] - start:5.1f} s] {text}", flush=True)

    follower = LogFollower(args.log) if args.log else None

    def idle():
        if ended:
            return
        queued = follower.poll() if follower else None
        if queued is None:
            say(f"   ... working ({time.monotonic() - last_said[0]:.0f} s since the last report)")
        else:
            plural = "" if queued == 1 else "s"
            say(f"   ... working: {queued} controller command{plural} still queued")

    for line in lines_of(sys.stdin.fileno(), idle):
        line = line.strip()
        if not line:
            continue
        try:
            e = json.loads(line)
        except json.JSONDecodeError:
            say(f"(not an event: {line})")
            continue
        kind = e.get("event")
        if kind == "note":
            if not args.quiet and notes:
                print(flush=True)
            notes += 1
            say(f"== {e['text']}")
        elif kind == "message":
            text = e.get("text", "").strip()
            if not text:
                continue
            if e["kind"] == "box":
                say(f"   question from the driver: {text} -> answered {e.get('button')}")
            elif e["kind"] == "operator":
                say(f"   operator message: {text}")
            else:
                say(f"   status: {text}")
        elif kind == "toolchanger":
            say(f"   tool changer {e['type']}: vertical {e['normal']}, along {e['length']}")
        elif kind == "startup_complete":
            say("   start-up complete: the controller is homed and ready")
        elif kind == "version":
            say(f"   driver: {e['text']}")
        elif kind == "tip":
            tip_radius = e["diameter"] / 2.0
            say(f"   active tip {e['name']}, ball diameter {e['diameter']:g} mm")
        elif kind == "store_point":
            command = e.get("command")
            counts[command] = counts.get(command, 0) + 1
            if command == "measure" and e.get("xyz"):
                name = e.get("feature") or "points"
                features.setdefault(name, []).append(e["xyz"])
                x, y, z = e["xyz"]
                say(f"   {name} point {len(features[name]):2d}: "
                    f"ball centre at {x:9.4f} {y:9.4f} {z:9.4f}")
            elif command == "toolchange":
                say("   tool change complete")
            elif command == "head":
                say("   probe head turned")
            elif command == "read_head" and e.get("xyz"):
                a, b = e["xyz"][0], e["xyz"][1]
                say(f"   probe head reads A {a:g} B {b:g}")
            elif command == "position" and e.get("xyz"):
                x, y, z = e["xyz"]
                say(f"   position {x:9.4f} {y:9.4f} {z:9.4f}")
            elif command == "manual":
                manual_position = e.get("xyz")
                say("   the machine is back under the jog box (manual mode)")
        elif kind == "in_manual":
            in_manual = bool(e["value"])
            say(f"   the controller reports manual mode: {'yes' if in_manual else 'no'}")
        elif kind == "error":
            errors.append(e["text"])
            say(f"   ERROR: {e['text']}")
        elif kind == "end":
            ended = True
            log_path = e.get("log")

    ok = ended and not errors
    print()
    print("Summary")
    table = bool(args.sphere or args.plane)
    if table:
        print(f"{'Feature':<8} {'Quantity':<22} {'Nominal':>10} {'Measured':>10} {'Deviation':>10}")
        print("-" * 64)

    def row(feature, quantity, nominal, measured):
        dev = "" if nominal is None else f"{measured - nominal:+10.4f}"
        nom = "" if nominal is None else fmt(nominal)
        print(f"{feature:<8} {quantity:<22} {nom:>10} {fmt(measured):>10} {dev:>10}")

    if args.sphere:
        pts = features.get("sphere", [])
        try:
            centre, r, res = fit_sphere(pts)
            for i, axis in enumerate("XYZ"):
                row("sphere", f"centre {axis}", args.sphere[i], centre[i])
            row("sphere", "diameter", args.sphere[3], 2.0 * (r - tip_radius))
            row("sphere", "form (max - min)", None, max(res) - min(res))
            print(f"{'sphere':<8} {'points':<22} {'':>10} {len(pts):>10}")
        except ValueError as why:
            ok = False
            print(f"sphere   not fitted: {why}")
    if args.plane:
        pts = features.get("plane", [])
        try:
            centroid, normal, res = fit_plane(pts, args.plane[3:])
            nominal_point, nominal_normal = args.plane[:3], args.plane[3:]
            length = math.sqrt(sum(v * v for v in nominal_normal))
            nominal_normal = [v / length for v in nominal_normal]
            # The surface lies one tip radius behind the ball centres.
            surface = [centroid[i] - tip_radius * normal[i] for i in range(3)]
            nominal_level = sum(nominal_point[i] * nominal_normal[i] for i in range(3))
            level = sum(surface[i] * nominal_normal[i] for i in range(3))
            angle = math.degrees(math.acos(max(-1.0, min(1.0, sum(
                n * m for n, m in zip(normal, nominal_normal))))))
            row("plane", "position along normal", nominal_level, level)
            row("plane", "tilt (degrees)", 0.0, angle)
            row("plane", "flatness (max - min)", None, max(res) - min(res))
            print(f"{'plane':<8} {'points':<22} {'':>10} {len(pts):>10}")
        except ValueError as why:
            ok = False
            print(f"plane    not fitted: {why}")
    if table:
        print("-" * 64)
    print(f"Points measured: {counts.get('measure', 0)}, moves: {counts.get('move', 0)}, "
          f"errors: {len(errors)}, time: {time.monotonic() - start:.1f} s")
    if in_manual is not None:
        where = ""
        if manual_position:
            where = " at " + " ".join(f"{v:.4f}" for v in manual_position)
        print(f"Hand-back to manual mode: {'done' if in_manual else 'NOT confirmed'}{where}")
        ok = ok and in_manual
    if not ended:
        print("The host ended without its end event.")
    print(f"Log file: {log_path if log_path else '(none)'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

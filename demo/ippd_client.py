#!/usr/bin/env python3
"""A small I++ DME client: runs a programme file against a server and prints
the transcript, every line sent (>) and received (<).

Each programme line is a command without its tag; the client numbers them
00001, 00002, ... (a line "E Name(...)" is sent with an event tag E0001, ...).
It sends the next command once the previous one is complete ('%'), stops at
the first error ('!') unless --keep-going, and with --sphere fits a sphere to
the points that PtMeas returned and prints it beside the nominal one. When
the programme measured in the part coordinate system it set up itself
(SetCsyTransformation(PartCsy, ...) and SetCoordSystem(PartCsy)), the fitted
centre is printed in part and in machine coordinates.
"""
import argparse
import math
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import fit_sphere  # noqa: E402


class Client:
    def __init__(self, host, port, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=timeout)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.buf = b""

    def line(self):
        while b"\r\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("the server closed the connection")
            self.buf += data
        raw, self.buf = self.buf.split(b"\r\n", 1)
        return raw.decode("ascii")

    def send(self, line):
        self.sock.sendall(line.encode("ascii") + b"\r\n")


def numbers(data, name):
    """The numbers of NAME(...) in a data line, or None."""
    at = data.find(name + "(")
    if at < 0:
        return None
    inner = data[at + len(name) + 1:data.index(")", at)]
    return [float(x) for x in inner.split(",")]


def euler_matrix(theta, psi, phi):
    """Part from machine: p' = M (p - x0), M = R(phi) R(theta) R(psi), degrees."""
    c1, s1 = math.cos(math.radians(theta)), math.sin(math.radians(theta))
    c2, s2 = math.cos(math.radians(psi)), math.sin(math.radians(psi))
    c3, s3 = math.cos(math.radians(phi)), math.sin(math.radians(phi))
    return [[c2 * c3 - c1 * s2 * s3, s2 * c3 + c1 * c2 * s3, s1 * s3],
            [-c2 * s3 - c1 * s2 * c3, -s2 * s3 + c1 * c2 * c3, s1 * c3],
            [s1 * s2, -s1 * c2, c1]]


def part_to_machine(transform, p):
    x0, m = transform[:3], euler_matrix(*transform[3:])
    return tuple(sum(m[k][r] * p[k] for k in range(3)) + x0[r] for r in range(3))


def call_numbers(command, name):
    """The numbers of NAME(PartCsy, n, ...) in a command, or None."""
    if not command.startswith(name + "("):
        return None
    args = [a.strip() for a in command[len(name) + 1:command.rindex(")")].split(",")]
    if not args or args[0] != "PartCsy":
        return None
    return [float(a) for a in args[1:]]


def print_sphere(nominal, points, radii, system, transform):
    cx, cy, cz, d = (float(v) for v in nominal.split(","))
    (fx, fy, fz), r, res = fit_sphere(points)
    # Tool centres touching a sphere from outside lie one tip radius further
    # out: the part's sphere is that much smaller.
    r -= sum(radii) / len(radii) if radii else 0.0
    form = max(res) - min(res)
    print()
    if system == "PartCsy":
        print(f"sphere centre in part coordinates:    {fx:10.4f} {fy:10.4f} {fz:10.4f}")
        fx, fy, fz = part_to_machine(transform, (fx, fy, fz))
        print(f"sphere centre in machine coordinates: {fx:10.4f} {fy:10.4f} {fz:10.4f}")
    print(f"sphere from {len(points)} points     nominal      measured   deviation")
    for name, nom, got in (("centre X", cx, fx), ("centre Y", cy, fy), ("centre Z", cz, fz),
                           ("diameter", d, 2 * r)):
        print(f"  {name:10s} {nom:18.4f} {got:13.4f} {got - nom:11.4f}")
    print(f"  form {form:.4f} mm")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("programme")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=1294)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--keep-going", action="store_true")
    ap.add_argument("--sphere", metavar="X,Y,Z,D", help="nominal sphere: centre and diameter")
    args = ap.parse_args()

    client = Client(args.host, args.port, args.timeout)
    points, radii, errors, tag, etag = [], [], 0, 0, 0
    system, transform, systems = "MachineCsy", None, set()
    with open(args.programme) as f:
        commands = [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")]
    for command in commands:
        if command.startswith("E "):
            etag += 1
            t, command = f"E{etag:04d}", command[2:].strip()
        else:
            tag += 1
            t = f"{tag:05d}"
        print(f"> {t} {command}", flush=True)
        client.send(f"{t} {command}")
        failed = False
        while True:
            line = client.line()
            print(f"< {line}", flush=True)
            if line[:5] != t:
                continue
            if line[6:7] == "!":
                failed = True
            if line[6:7] == "#" and command.startswith("PtMeas"):
                x, y, z = (numbers(line, n) for n in ("X", "Y", "Z"))
                if x and y and z:
                    points.append((x[0], y[0], z[0]))
                    systems.add(system)
                # The server reports the tool centre; ER() is the tip radius.
                er = numbers(line, "ER")
                radii.append(er[0] if er else 0.0)
            if line[6:7] == "%":
                break
        if not failed and call_numbers(command, "SetCsyTransformation"):
            transform = call_numbers(command, "SetCsyTransformation")
        if not failed and command.startswith("SetCoordSystem("):
            system = command[len("SetCoordSystem("):-1].strip()
        if failed:
            errors += 1
            if not args.keep_going:
                break
    if args.sphere and len(points) >= 4 and len(systems) == 1:
        (system,) = systems
        if system == "PartCsy" and not transform:
            print("the points are in a part system the programme did not set up")
            return 1
        print_sphere(args.sphere, points, radii, system, transform)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

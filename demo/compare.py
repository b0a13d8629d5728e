#!/usr/bin/env python3
"""Compares runs of the demo programme on a machine with a known geometry
error: fits the sphere and the plane of each run's JSON events and prints
their errors side by side, in micrometres, the first run being the one
without compensation.

Exit status: 0 when every run ended without errors and every later run
reduced the sphere's centre and diameter errors at least by the factor
--at-least (default 100); 1 otherwise.
"""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import fit_plane, fit_sphere, numbers  # noqa: E402

# Below this an error counts as this size: the replies carry 1 nm.
FLOOR_UM = 0.001


def load(path):
    """The measured points by feature, the tip radius and the errors of one run."""
    features, errors, tip_radius, ended = {}, [], 0.0, False
    with open(path) as f:
        for line in f:
            try:
                e = json.loads(line)
            except json.JSONDecodeError:
                continue
            kind = e.get("event")
            if kind == "tip":
                tip_radius = e["diameter"] / 2.0
            elif kind == "store_point" and e.get("command") == "measure" and e.get("xyz"):
                features.setdefault(e.get("feature") or "points", []).append(e["xyz"])
            elif kind == "error":
                errors.append(e["text"])
            elif kind == "end":
                ended = True
    if not ended:
        errors.append("the host ended without its end event")
    return features, tip_radius, errors


def deviations(run, sphere, plane):
    """Errors of one run in micrometres, by quantity."""
    features, tip_radius, _ = run
    out = {}
    centre, r, res = fit_sphere(features.get("sphere", []))
    for i, axis in enumerate("XYZ"):
        out[f"sphere centre {axis}"] = 1000 * (centre[i] - sphere[i])
    out["sphere centre (distance)"] = 1000 * math.dist(centre, sphere[:3])
    out["sphere diameter"] = 1000 * (2 * (r - tip_radius) - sphere[3])
    out["sphere form"] = 1000 * (max(res) - min(res))
    centroid, normal, res = fit_plane(features.get("plane", []), plane[3:])
    n = [v / math.sqrt(sum(w * w for w in plane[3:])) for v in plane[3:]]
    level = sum((centroid[i] - tip_radius * normal[i]) * n[i] for i in range(3))
    out["plane position"] = 1000 * (level - sum(plane[i] * n[i] for i in range(3)))
    out["plane flatness"] = 1000 * (max(res) - min(res))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sphere", type=lambda t: numbers(t, 4, "--sphere"), required=True,
                    metavar="X,Y,Z,D")
    ap.add_argument("--plane", type=lambda t: numbers(t, 6, "--plane"), required=True,
                    metavar="X,Y,Z,I,J,K")
    ap.add_argument("--run", action="append", required=True, metavar="LABEL=EVENTS",
                    help="a run's label and its events file; the first is the reference")
    ap.add_argument("--at-least", type=float, default=100.0, metavar="FACTOR")
    args = ap.parse_args()

    labels, table, ok = [], [], True
    for spec in args.run:
        label, path = spec.split("=", 1)
        run = load(path)
        for why in run[2]:
            print(f"{label}: {why}")
            ok = False
        try:
            table.append(deviations(run, args.sphere, args.plane))
        except ValueError as why:
            print(f"{label}: not fitted: {why}")
            return 1
        labels.append(label)

    width = max(14, max(len(label) for label in labels) + 1)
    print("Errors against the nominal part, in micrometres")
    print(f"{'':<26}" + "".join(f"{label:>{width}}" for label in labels))
    for quantity in table[0]:
        print(f"{quantity:<26}" + "".join(f"{row[quantity]:>{width}.3f}" for row in table))
    print()
    reference = table[0]
    for label, row in zip(labels[1:], table[1:]):
        factors = []
        for quantity in ("sphere centre (distance)", "sphere diameter"):
            factors.append(abs(reference[quantity]) / max(abs(row[quantity]), FLOOR_UM))
        worst = min(factors)
        verdict = "ok" if worst >= args.at_least else f"FAILS (at least {args.at_least:g} wanted)"
        print(f"{label}: sphere centre error {factors[0]:.0f}x, diameter error "
              f"{factors[1]:.0f}x smaller than {labels[0]}: {verdict}")
        ok = ok and worst >= args.at_least
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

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


def svg_chart(path, labels, table):
    """Bars of the main errors per run on a logarithmic scale (nm to 100 um)."""
    quantities = ["sphere centre (distance)", "sphere diameter", "plane position"]
    colours = ["#1f77b4", "#d62728", "#2ca02c"]
    lo, hi = -4.0, 2.0  # log10 of micrometres
    w, h, left, top, bottom = 760, 360, 70, 50, 60
    plot_h = h - top - bottom
    group = (w - left - 20) / len(labels)
    bar = group / (len(quantities) + 1)

    def y_of(um):
        v = math.log10(max(abs(um), 10 ** lo))
        return top + plot_h * (hi - min(v, hi)) / (hi - lo)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="100%" height="100%" fill="white"/>',
           f'<text x="{w / 2}" y="24" text-anchor="middle" font-size="15">'
           'Errors of the demo part on the bent machine (micrometres, log scale)</text>']
    for e in range(int(lo), int(hi) + 1):
        y = top + plot_h * (hi - e) / (hi - lo)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{w - 20}" y2="{y:.1f}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">{10.0 ** e:g}</text>')
    for g, (label, row) in enumerate(zip(labels, table)):
        x0 = left + g * group + bar / 2
        for q, (name, colour) in enumerate(zip(quantities, colours)):
            y = y_of(row[name])
            out.append(f'<rect x="{x0 + q * bar:.1f}" y="{y:.1f}" width="{bar * 0.9:.1f}" '
                       f'height="{top + plot_h - y:.1f}" fill="{colour}"/>')
        out.append(f'<text x="{x0 + bar * 1.5:.1f}" y="{top + plot_h + 18}" '
                   f'text-anchor="middle">{label}</text>')
    for q, (name, colour) in enumerate(zip(quantities, colours)):
        x = left + 10 + q * 220
        out.append(f'<rect x="{x}" y="{h - 22}" width="12" height="12" fill="{colour}"/>')
        out.append(f'<text x="{x + 18}" y="{h - 12}">{name}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sphere", type=lambda t: numbers(t, 4, "--sphere"), required=True,
                    metavar="X,Y,Z,D")
    ap.add_argument("--plane", type=lambda t: numbers(t, 6, "--plane"), required=True,
                    metavar="X,Y,Z,I,J,K")
    ap.add_argument("--run", action="append", required=True, metavar="LABEL=EVENTS",
                    help="a run's label and its events file; the first is the reference")
    ap.add_argument("--at-least", type=float, default=100.0, metavar="FACTOR")
    ap.add_argument("--svg", metavar="OUT.svg", help="draw the main errors of each run")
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
    if args.svg:
        svg_chart(args.svg, labels, table)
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

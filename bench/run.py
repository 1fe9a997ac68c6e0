#!/usr/bin/python3
"""Side-by-side benchmark: our solver (on the path the pelkomex module takes),
LIBSVM and scikit-learn's SVC, all on the same precomputed RBF kernel matrix.

For every problem the RBF matrix exp(-gamma |u - v|^2) is computed once and
written column-major in double, as the host hands it to the module. Each
solver then runs in its own process (so its peak memory is its own),
alternating, --reps times, and the median solve time is reported with the
exact objective and KKT gap of every solution. Prints one Markdown table row
per problem as it goes, and the whole table at the end.

Run with Debian's /usr/bin/python3 (numpy and scikit-learn from Debian):

    bench/run.py                          # default set, well under an hour
    bench/run.py --sizes 2000 --C 1       # quick look
    bench/run.py --sizes 20000 --sets gauss,spirals,letters
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SOLVERS = ("ours", "libsvm", "sklearn")
SYNTHETIC = ("gauss", "spirals", "letters")
REAL = ("cancer", "digits")


# ---- problems ----

def gauss_clusters(n, rng):
    """Two classes of three Gaussian clusters each in four dimensions, with
    centres close enough for the classes to overlap."""
    d, per_class = 4, 3
    centres = np.random.default_rng(1).normal(0.0, 1.5, size=(2 * per_class, d))
    cluster = rng.integers(0, 2 * per_class, size=n)
    X = centres[cluster] + rng.normal(0.0, 1.0, size=(n, d))
    y = np.where(cluster < per_class, 1.0, -1.0)
    return X, y


def noisy_spirals(n, rng):
    """Two interleaved spirals of three turns in the plane, with noise that
    blurs the gap between the arms."""
    t = np.sqrt(rng.uniform(0.0, 1.0, size=n)) * 3 * 2 * math.pi + 0.5
    arm = rng.integers(0, 2, size=n)
    phase = arm * math.pi
    X = np.column_stack((t * np.cos(t + phase), t * np.sin(t + phase)))
    X += rng.normal(0.0, 0.6, size=X.shape)
    y = np.where(arm == 0, 1.0, -1.0)
    return X, y


def letter_like(n, rng):
    """Sixteen integer features in 0..15 from 26 classes of two or three
    styles each; the first 13 classes against the rest."""
    d, classes = 16, 26
    proto = np.random.default_rng(2)
    styles = [proto.uniform(2.0, 13.0, size=(proto.integers(2, 4), d)) for _ in range(classes)]
    letter = rng.integers(0, classes, size=n)
    X = np.empty((n, d))
    for i, c in enumerate(letter):
        s = styles[c][rng.integers(0, len(styles[c]))]
        X[i] = s + rng.normal(0.0, 2.0, size=d)
    X = np.clip(np.rint(X), 0, 15)
    y = np.where(letter < classes // 2, 1.0, -1.0)
    return X, y


def breast_cancer():
    """Wisconsin diagnostic breast cancer, 569 points, standardised features
    (their raw scales differ by four orders of magnitude); benign = +1."""
    from sklearn.datasets import load_breast_cancer
    data = load_breast_cancer()
    X = (data.data - data.data.mean(axis=0)) / data.data.std(axis=0)
    return X, np.where(data.target == 1, 1.0, -1.0)


def digits_even_odd():
    """The 8x8 digits, 1797 points; even = +1, odd = -1."""
    from sklearn.datasets import load_digits
    data = load_digits()
    return data.data.astype(np.float64), np.where(data.target % 2 == 0, 1.0, -1.0)


def make_problem(name, n):
    if name in REAL:
        return breast_cancer() if name == "cancer" else digits_even_odd()
    rng = np.random.default_rng(1000 + n)
    return {"gauss": gauss_clusters, "spirals": noisy_spirals, "letters": letter_like}[name](n, rng)


# ---- processes ----

def run_json(cmd, timeout):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=timeout)
    return json.loads(out.stdout.strip().splitlines()[-1])


def solver_cmd(args, solver, kfile, yfile, n, C, xfile):
    if solver == "sklearn":
        return [args.python, os.path.join(HERE, "sklearn_fit.py"), kfile, yfile, str(n), repr(C), xfile]
    return [args.program, "pelko" if solver == "ours" else "libsvm", kfile, yfile, str(n), repr(C), xfile]


# ---- one problem ----

def measure(args, name, n_wanted, C_values):
    X, y = make_problem(name, n_wanted)
    n, d = X.shape
    gamma = 1.0 / (d * X.var())
    base = os.path.join(args.work, f"{name}-{n}")
    xfile, yfile, kfile = base + ".X", base + ".y", base + ".K"
    np.ascontiguousarray(X, dtype=np.float64).tofile(xfile)
    y.astype(np.float64).tofile(yfile)
    t0 = time.perf_counter()
    run_json([args.program, "kernel", xfile, str(n), str(d), repr(gamma), kfile], args.timeout)
    kernel_seconds = time.perf_counter() - t0
    matrix = run_json([args.program, "baseline", kfile, str(n)], args.timeout)
    rows = []
    try:
        for C in C_values:
            rows.append(measure_C(args, name, n, d, gamma, C, kfile, yfile, base, matrix))
            print(rows[-1]["line"], flush=True)
            print(f"  ({name} n={n} C={C}: kernel {kernel_seconds:.1f} s, "
                  f"matrix load {matrix['load_seconds']:.2f} s)", file=sys.stderr, flush=True)
    finally:
        if not args.keep:
            for f in (xfile, yfile, kfile):
                if os.path.exists(f):
                    os.remove(f)
    return rows


def measure_C(args, name, n, d, gamma, C, kfile, yfile, base, matrix):
    runs = {s: [] for s in SOLVERS}
    xfiles = {s: f"{base}-C{C:g}-{s}.x" for s in SOLVERS}
    for rep in range(args.reps):
        # Rotate the order so no solver always follows the same neighbour.
        order = SOLVERS[rep % 3:] + SOLVERS[:rep % 3]
        for s in order:
            runs[s].append(run_json(solver_cmd(args, s, kfile, yfile, n, C, xfiles[s]), args.timeout))
    quality = run_json([args.program, "eval", kfile, yfile, str(n), repr(C)]
                       + [xfiles[s] for s in SOLVERS], args.timeout)
    for f in xfiles.values():
        os.remove(f)
    q = dict(zip(SOLVERS, quality))
    med = {s: statistics.median(r["seconds"] for r in runs[s]) for s in SOLVERS}
    record = {
        "problem": name, "n": n, "d": d, "gamma": gamma, "C": C,
        "seconds": {s: [r["seconds"] for r in runs[s]] for s in SOLVERS},
        "median": med,
        "pack_seconds": statistics.median(r["pack_seconds"] for r in runs["libsvm"]),
        "iterations": {s: runs[s][-1]["iterations"] for s in SOLVERS},
        "quality": q,
        "matrix_mb": matrix["peak_mb"],
        "peak_mb": {s: max(r["peak_mb"] for r in runs[s]) for s in SOLVERS},
        "loaded_mb": {s: max(r["loaded_mb"] for r in runs[s]) for s in SOLVERS},
        "libsvm_train_peak_mb": max(r["train_peak_mb"] for r in runs["libsvm"]),
    }
    record["line"] = table_row(record)
    return record


# ---- table ----

HEADER = ("| problem | n | C | ours s | LIBSVM s | sklearn s | ours / best peer "
          "| iterations ours / LIBSVM / sklearn | objective (ours) "
          "| rel. obj. diff vs LIBSVM / sklearn | KKT gap ours / LIBSVM / sklearn "
          "| SVs ours / LIBSVM / sklearn | peak MB matrix / ours / LIBSVM / sklearn | LIBSVM packing s |")
RULE = "|" + "---|" * HEADER.count(" | ") + "---|"


def rel_diff(ours, peer):
    return (ours - peer) / abs(peer) if peer != 0 else float("nan")


def table_row(r):
    med, q, it, mb = r["median"], r["quality"], r["iterations"], r["peak_mb"]
    best_peer = min(med["libsvm"], med["sklearn"])
    w = q["ours"]["objective"]
    cells = [
        r["problem"], str(r["n"]), f"{r['C']:g}",
        f"{med['ours']:.3f}", f"{med['libsvm']:.3f}", f"{med['sklearn']:.3f}",
        f"{med['ours'] / best_peer:.2f}",
        " / ".join(str(it[s]) for s in SOLVERS),
        f"{w:.6f}",
        f"{rel_diff(w, q['libsvm']['objective']):+.1e} / {rel_diff(w, q['sklearn']['objective']):+.1e}",
        " / ".join(f"{q[s]['gap']:.1e}" for s in SOLVERS),
        " / ".join(str(q[s]["support"]) for s in SOLVERS),
        f"{r['matrix_mb']:.0f} / " + " / ".join(f"{mb[s]:.0f}" for s in SOLVERS),
        f"{r['pack_seconds']:.3f}",
    ]
    return "| " + " | ".join(cells) + " |"


def problem_list(args):
    sets = args.sets.split(",")
    sizes = [int(s) for s in args.sizes.split(",")] if args.sizes else []
    for name in sets:
        if name in REAL:
            yield name, None
        elif name in SYNTHETIC:
            for n in sizes:
                yield name, n
        else:
            sys.exit(f"unknown problem set {name!r}; known: {', '.join(SYNTHETIC + REAL)}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="2000,5000,10000", help="sizes of the synthetic sets (default %(default)s)")
    p.add_argument("--sets", default="gauss,spirals,letters,cancer,digits", help="problem sets (default %(default)s)")
    p.add_argument("--C", default="1,10", help="values of C (default %(default)s)")
    p.add_argument("--reps", type=int, default=3, help="repetitions per solver (default %(default)s)")
    p.add_argument("--quick", action="store_true", help="sizes 2000, C 1, one repetition")
    p.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"), help="build directory")
    p.add_argument("--work", default="/tmp/pelko-bench", help="directory for the matrix files")
    p.add_argument("--keep", action="store_true", help="keep the matrix files")
    p.add_argument("--json", help="also write all measurements to this file")
    p.add_argument("--timeout", type=float, default=3600, help="seconds allowed per process")
    p.add_argument("--python", default="/usr/bin/python3", help="Python with numpy and scikit-learn")
    args = p.parse_args()
    if args.quick:
        args.sizes, args.C, args.reps = "2000", "1", 1
    args.program = os.path.join(os.path.abspath(args.build), "bench", "pelko_bench")
    if not os.path.exists(args.program):
        sys.exit(f"{args.program} not found; build with -DPELKO_BENCH=ON")
    os.makedirs(args.work, exist_ok=True)
    C_values = [float(c) for c in args.C.split(",")]

    print(HEADER)
    print(RULE, flush=True)
    records = []
    for name, n in problem_list(args):
        records += measure(args, name, n, C_values)
    print()
    print(HEADER)
    print(RULE)
    for r in records:
        print(r["line"])
    if args.json:
        with open(args.json, "w") as f:
            json.dump([{k: v for k, v in r.items() if k != "line"} for r in records], f, indent=1)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The toolbox against LIBSVM's command-line tools, as their users run them.

Three jobs, side by side in one run, interleaved, medians of --reps:

  multi-class  pelko_train (one-vs-one) then pelko_predict on a separate
               test set, against svm-train -s 0 then svm-predict
  regression   pelko_train 'regression' (epsilon-SVR) then pelko_predict,
               against svm-train -s 3 -p EPSILON then svm-predict
  crossval     pelko_crossval, 5 folds over a 4 x 4 grid of C and gamma,
               with and without warm start, against svm-train -v 5 at every
               grid point

All with the Gaussian kernel, gamma = 1/(d var(X)) of the training set (the
grid multiplies it), tolerance 1e-3, 1024 MB cache. Ours run in octave-cli
with the toolbox (inst/) and the modules of a release build, timed with
tic/toc around each call from the data in memory; LIBSVM's tools are timed
as processes (reading their files and writing the model or predictions
included). Accuracy and mean squared error are computed here the same way
from each side's predictions of the test set.

    bench/toolbox_bench.py --quick
    bench/toolbox_bench.py                  # n = 10000 and 20000, three repetitions
"""
import argparse
import json
import math
import os
import statistics
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import train_bench as tb  # noqa: E402  (processes, peak memory, text precision)

GRID_C = (0.5, 2.0, 8.0, 32.0)
GRID_GAMMA = (0.25, 0.5, 1.0, 2.0)   # factors on 1/(d var(X))


# ---- problems ----

def letters26(n, rng):
    """Sixteen integer features in 0..15 from 26 classes of two or three
    styles each (the construction of the solver benchmark's letter-like
    set), with the class itself, 1 to 26, as the label."""
    d, classes = 16, 26
    proto = np.random.default_rng(2)
    styles = [proto.uniform(2.0, 13.0, size=(proto.integers(2, 4), d)) for _ in range(classes)]
    letter = rng.integers(0, classes, size=n)
    X = np.empty((n, d))
    for i, c in enumerate(letter):
        s = styles[c][rng.integers(0, len(styles[c]))]
        X[i] = s + rng.normal(0.0, 2.0, size=d)
    return np.clip(np.rint(X), 0, 15), letter + 1.0


def friedman1(n, rng):
    """Friedman's first regression problem: ten uniform features, five of
    which matter, y = 10 sin(pi x1 x2) + 20 (x3 - 1/2)^2 + 10 x4 + 5 x5 plus
    unit Gaussian noise."""
    X = rng.uniform(0.0, 1.0, size=(n, 10))
    y = (10 * np.sin(math.pi * X[:, 0] * X[:, 1]) + 20 * (X[:, 2] - 0.5) ** 2
         + 10 * X[:, 3] + 5 * X[:, 4] + rng.normal(0.0, 1.0, size=n))
    return X, y


def write_set(base, X, y):
    """Binary files for Octave and the svmlight file for LIBSVM, from the
    same values (8 significant digits, labels and targets included)."""
    text = tb.as_text(X)
    X = text.astype(np.float64)
    ytext = np.char.mod("%.8g", y)
    y = ytext.astype(np.float64)
    X.tofile(base + ".X")
    y.tofile(base + ".y")
    with open(base + ".svm", "w") as f:
        for i in range(X.shape[0]):
            nz = np.flatnonzero(X[i])
            f.write(ytext[i] + "".join(f" {j + 1}:{text[i, j]}" for j in nz) + "\n")
    return X, y


def prepare(args, kind, n):
    make = letters26 if kind == "multiclass" else friedman1
    X, y = make(n, np.random.default_rng(4000 + n))
    Z, t = make(args.test_size, np.random.default_rng(5000 + n))
    base = os.path.join(args.work, f"{kind}-{n}")
    X, y = write_set(base + "-train", X, y)
    Z, t = write_set(base + "-test", Z, t)
    return {"kind": kind, "n": n, "d": X.shape[1], "m": Z.shape[0], "X": X, "y": y, "Z": Z, "t": t,
            "base": base, "gamma": 1.0 / (X.shape[1] * X.var())}


def cleanup(p):
    for part in ("-train", "-test"):
        for ext in (".X", ".y", ".svm"):
            path = p["base"] + part + ext
            if os.path.exists(path):
                os.remove(path)


# ---- contenders ----

def octave(args, *words):
    return [args.octave, "--no-gui", "--norc", "--quiet", os.path.join(HERE, "toolbox_ours.m"),
            args.toolbox, args.mexdir, *[str(w) for w in words]]


def checked(o, who):
    if o.timed_out:
        raise RuntimeError(f"{who} ran out of time")
    if o.returncode != 0:
        raise RuntimeError(f"{who} failed ({o.returncode}):\n{o.stdout[-2000:]}\n{o.stderr[-2000:]}")
    return o


def score(p, predicted):
    if p["kind"] == "multiclass":
        return {"accuracy": float(np.mean(predicted == p["t"]))}
    return {"mse": float(np.mean((predicted - p["t"]) ** 2))}


def fit_ours(args, p, C):
    out = p["base"] + "-ours.pred"
    type_ = "classification" if p["kind"] == "multiclass" else "regression"
    o = checked(tb.run_process(octave(args, "fit", type_, p["base"] + "-train.X", p["base"] + "-train.y", p["n"],
                                      p["base"] + "-test.X", p["m"], p["d"], repr(C), repr(p["gamma"]),
                                      repr(args.epsilon), out), args.timeout), "ours")
    r = tb.last_json(o.stdout)
    predicted = np.fromfile(out, dtype=np.float64)
    os.remove(out)
    return {"train_seconds": r["train_seconds"], "predict_seconds": r["predict_seconds"],
            "iterations": r["iterations"], "support": r["support"], "peak_mb": o.peak_mb, **score(p, predicted)}


def fit_libsvm(args, p, C):
    model, out = p["base"] + ".model", p["base"] + "-libsvm.pred"
    kind = ["-s", "0"] if p["kind"] == "multiclass" else ["-s", "3", "-p", repr(args.epsilon)]
    train = checked(tb.run_process([args.svm_train, *kind, "-t", "2", "-g", repr(p["gamma"]), "-c", repr(C),
                                    "-e", "0.001", "-m", "1024", p["base"] + "-train.svm", model],
                                   args.timeout), "svm-train")
    predict = checked(tb.run_process([args.svm_predict, p["base"] + "-test.svm", model, out], args.timeout),
                      "svm-predict")
    predicted = np.loadtxt(out)
    with open(model) as f:
        support = next(int(line.split()[1]) for line in f if line.startswith("total_sv"))
    os.remove(model)
    os.remove(out)
    iterations = sum(int(line.split("#iter =")[1].split()[0]) for line in train.stdout.splitlines()
                     if "#iter =" in line)
    return {"train_seconds": train.seconds, "predict_seconds": predict.seconds, "iterations": iterations,
            "support": support, "peak_mb": max(train.peak_mb, predict.peak_mb), **score(p, predicted)}


def crossval_ours(args, p, warm):
    gammas = ",".join(repr(f * p["gamma"]) for f in GRID_GAMMA)
    o = checked(tb.run_process(octave(args, "crossval", int(warm), p["base"] + "-train.X", p["base"] + "-train.y",
                                      p["n"], p["d"], ",".join(repr(c) for c in GRID_C), gammas, 5),
                               args.timeout), "ours")
    r = tb.last_json(o.stdout)
    # score(:) of a numel(C)-by-numel(Gamma) array: C varies fastest.
    scores = {f"{c:g},{g:g}": s for (g, c), s in zip([(g, c) for g in GRID_GAMMA for c in GRID_C], r["scores"])}
    return {"seconds": r["seconds"], "best": r["best_score"], "iterations": r["iterations"],
            "scores": scores, "peak_mb": o.peak_mb}


def crossval_libsvm(args, p):
    seconds, scores, peak = 0.0, {}, 0.0
    for g in GRID_GAMMA:
        for c in GRID_C:
            o = checked(tb.run_process([args.svm_train, "-s", "0", "-t", "2", "-g", repr(g * p["gamma"]),
                                        "-c", repr(c), "-e", "0.001", "-m", "1024", "-v", "5",
                                        p["base"] + "-train.svm"], args.timeout), "svm-train -v 5")
            seconds += o.seconds
            peak = max(peak, o.peak_mb)
            line = next(l for l in o.stdout.splitlines() if l.startswith("Cross Validation Accuracy"))
            scores[f"{c:g},{g:g}"] = float(line.split("=")[1].strip().rstrip("%")) / 100.0
    return {"seconds": seconds, "best": max(scores.values()), "scores": scores, "peak_mb": peak}


# ---- runs ----

def interleaved(args, jobs):
    """Runs every job once per repetition, in an order rotated per
    repetition; returns the list of results of each job."""
    names = list(jobs)
    runs = {k: [] for k in names}
    for rep in range(args.reps):
        k = rep % len(names)
        for name in names[k:] + names[:k]:
            runs[name].append(jobs[name]())
            print(f"    rep {rep + 1} {name}: " + ", ".join(f"{key} {v:.4g}" for key, v in runs[name][-1].items()
                                                           if isinstance(v, float)), file=sys.stderr, flush=True)
    return runs


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def fit_rows(args, kind, records):
    for n in args.sizes:
        p = prepare(args, kind, n)
        try:
            runs = interleaved(args, {"ours": lambda: fit_ours(args, p, args.C),
                                      "libsvm": lambda: fit_libsvm(args, p, args.C)})
        finally:
            cleanup(p)
        records.append({"job": kind, "n": n, "d": p["d"], "m": p["m"], "C": args.C, "gamma": p["gamma"],
                        "epsilon": args.epsilon if kind == "regression" else None, "runs": runs})
        print(fit_line(records[-1]), flush=True)


def crossval_rows(args, records):
    n = args.cv_size
    p = prepare(args, "multiclass", n)
    try:
        runs = interleaved(args, {"ours": lambda: crossval_ours(args, p, True),
                                  "ours_cold": lambda: crossval_ours(args, p, False),
                                  "libsvm": lambda: crossval_libsvm(args, p)})
    finally:
        cleanup(p)
    records.append({"job": "crossval", "n": n, "d": p["d"], "gamma": p["gamma"], "grid_C": GRID_C,
                    "grid_gamma_factors": GRID_GAMMA, "runs": runs})
    print(crossval_line(records[-1]), flush=True)


FIT_HEADER = ("| job | n | test points | ours train s | LIBSVM train s | ratio | ours predict s | svm-predict s "
              "| ratio | ours accuracy / MSE | LIBSVM | SVs ours / LIBSVM | iterations ours / LIBSVM | peak MB ours / LIBSVM |")
CV_HEADER = ("| job | n | grid | ours s (warm start) | ours s (cold) | LIBSVM -v 5 s | ratio warm / cold | "
             "best accuracy ours / LIBSVM | iterations warm / cold | peak MB ours / LIBSVM |")


def rule(header):
    return "|" + "---|" * (header.count(" | ") + 1)


def fit_line(r):
    o, l = r["runs"]["ours"], r["runs"]["libsvm"]
    key = "accuracy" if r["job"] == "multiclass" else "mse"
    fmt = (lambda v: f"{100 * v:.2f} %") if key == "accuracy" else (lambda v: f"{v:.4f}")
    cells = [r["job"], str(r["n"]), str(r["m"]),
             f"{median(o, 'train_seconds'):.3f}", f"{median(l, 'train_seconds'):.3f}",
             f"{median(o, 'train_seconds') / median(l, 'train_seconds'):.2f}",
             f"{median(o, 'predict_seconds'):.3f}", f"{median(l, 'predict_seconds'):.3f}",
             f"{median(o, 'predict_seconds') / median(l, 'predict_seconds'):.2f}",
             fmt(o[-1][key]), fmt(l[-1][key]), f"{o[-1]['support']} / {l[-1]['support']}",
             f"{o[-1]['iterations']} / {l[-1]['iterations']}",
             f"{max(x['peak_mb'] for x in o):.0f} / {max(x['peak_mb'] for x in l):.0f}"]
    return "| " + " | ".join(cells) + " |"


def crossval_line(r):
    w, c, l = r["runs"]["ours"], r["runs"]["ours_cold"], r["runs"]["libsvm"]
    cells = ["crossval, 5 folds", str(r["n"]), f"{len(GRID_C)} x {len(GRID_GAMMA)}",
             f"{median(w, 'seconds'):.2f}", f"{median(c, 'seconds'):.2f}", f"{median(l, 'seconds'):.2f}",
             f"{median(w, 'seconds') / median(l, 'seconds'):.2f} / {median(c, 'seconds') / median(l, 'seconds'):.2f}",
             f"{100 * w[-1]['best']:.2f} % / {100 * l[-1]['best']:.2f} %",
             f"{w[-1]['iterations']} / {c[-1]['iterations']}",
             f"{max(x['peak_mb'] for x in w):.0f} / {max(x['peak_mb'] for x in l):.0f}"]
    return "| " + " | ".join(cells) + " |"


def report(records):
    fits = [r for r in records if r["job"] != "crossval"]
    if fits:
        print(FIT_HEADER)
        print(rule(FIT_HEADER))
        for r in fits:
            print(fit_line(r))
        print()
    cvs = [r for r in records if r["job"] == "crossval"]
    if cvs:
        print(CV_HEADER)
        print(rule(CV_HEADER))
        for r in cvs:
            print(crossval_line(r))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--jobs", default="multiclass,regression,crossval", help="default %(default)s")
    p.add_argument("--sizes", default="10000,20000", help="training sizes of multiclass and regression (default %(default)s)")
    p.add_argument("--test-size", type=int, default=10000, help="points predicted (default %(default)s)")
    p.add_argument("--cv-size", type=int, default=5000, help="points in the cross-validation (default %(default)s)")
    p.add_argument("--C", type=float, default=10.0, help="C of multiclass and regression (default %(default)s)")
    p.add_argument("--epsilon", type=float, default=0.5, help="regression tube half-width (default %(default)s)")
    p.add_argument("--reps", type=int, default=3, help="repetitions (default %(default)s)")
    p.add_argument("--quick", action="store_true", help="n = 2000, cross-validation n = 1000, one repetition")
    p.add_argument("--toolbox", default=os.path.join(ROOT, "inst"), help="folder of pelko_train etc. (default %(default)s)")
    p.add_argument("--mexdir", default=os.path.join(ROOT, "build", "mex"), help="folder of the modules (default %(default)s)")
    p.add_argument("--timeout", type=float, default=1800, help="seconds allowed per process (default %(default)s)")
    p.add_argument("--work", default="/tmp/pelko-toolbox-bench", help="directory for the data files")
    p.add_argument("--json", help="also write every measurement to this file")
    p.add_argument("--report", help="print the tables of an earlier --json file and stop")
    p.add_argument("--octave", default="octave-cli")
    p.add_argument("--svm-train", default="svm-train")
    p.add_argument("--svm-predict", default="svm-predict")
    args = p.parse_args()
    if args.report:
        with open(args.report) as f:
            report(json.load(f)["records"])
        return
    if args.quick:
        args.sizes, args.cv_size, args.test_size, args.reps = "2000", 1000, 2000, 1
    args.sizes = [int(s) for s in args.sizes.split(",") if s]
    args.toolbox, args.mexdir = os.path.abspath(args.toolbox), os.path.abspath(args.mexdir)
    if not os.path.exists(os.path.join(args.toolbox, "pelko_train.m")):
        sys.exit(f"no pelko_train.m in {args.toolbox}")
    os.makedirs(args.work, exist_ok=True)
    where = tb.machine()
    records = []
    jobs = args.jobs.split(",")
    for kind in ("multiclass", "regression"):
        if kind in jobs:
            fit_rows(args, kind, records)
    if "crossval" in jobs:
        crossval_rows(args, records)
    print()
    report(records)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": where, "records": records}, f, indent=1)


if __name__ == "__main__":
    main()

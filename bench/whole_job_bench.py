#!/usr/bin/python3
"""The user's whole training job on real and large data, ours against LIBSVM's
svm-train (and scikit-learn's SVC where it fits), side by side.

Sections (--sections, comma-separated):

  fashion   Fashion-MNIST (Debian's dataset-fashion-mnist, installed here when
            missing): T-shirt/top against shirt (12000 training images) and
            all ten classes (the first 10000 training images), pixels / 255,
            gamma 1/784 (LIBSVM's default 1/d), C 10. Ours: pelko_train with
            'Solver' 'pairs' and 'batch', all cores and one thread; on the
            two-class set also pelkodata's batch method with sets of 128, 256
            and 512. Accuracy on the images of the test set of those classes.
  fashion-cv  5-fold pelko_crossval of the first 5000 Fashion-MNIST training
            images, ten classes, C 10, gamma 1/784, all cores and one thread,
            against svm-train -v 5 with the same settings.
  lowdim    d <= 20, n = 20000, two classes, C 10: the gauss construction of
            run.py (d 4), the letter-like one (d 16), and Fashion-MNIST pooled
            to 4 x 4 (mean of each 7 x 7 block, d 16), upper-body garments
            (T-shirt, pullover, dress, coat, shirt) against the rest. Ours:
            pelkodata's solver option and pelko_train's 'Solver', 'pairs' and
            'batch', all cores and one thread; peers svm-train and SVC.
  threads   the 26-class letter-like set (n 10000, C 10, one-vs-one) through
            pelko_train, all cores and one thread, against svm-train; 5-fold
            pelko_crossval over C in {0.5, 2, 8, 32} x gamma in {1/4, 1/2, 1,
            2} / (d var) at n 2000, all cores and one thread, against
            svm-train -v 5 at the 16 grid points (their times added).
  million   16-dimensional Gaussian clusters (million_clusters below), C 1:
            pelko_train on all cores at n 100000, 200000 (beside svm-train,
            with --million-timeout) and 1000000 (ours alone, one run), with
            peak memory against that of an Octave holding only the data.
  auto      (not in the default list) pelko_train's 'pairs' against 'batch'
            around the 'auto' rule's bounds: Fashion-MNIST one-vs-one at n
            2500 and 5000 (pairs of about 500 and 1000 images) at 784
            features, and at 5000 and 10000 pooled 2 x 2 (196 features,
            gamma 1/196), and at 10000 cropped to the middle 20 x 20 (400
            features, gamma 1/400); T-shirt/top against shirt at n 2000 and
            3000, and at 2000 cropped.

Every job is its own process (its peak resident set, from GNU time, is its
own); within a row every contender runs once per repetition, in an order
rotated per repetition; tables give medians. svm-train is timed as a process
(reading its file and writing the model included); ours with tic/toc around
pelko_train / pelkodata / pelko_crossval, data in memory; SVC around fit.
svm-train runs as its users run it: -s 0 -t 2 -g gamma -c C -e 0.001 -m
1024; ours with 'Tolerance' 1e-3 and 'CacheSize' 1024. The objective
compared is the dual objective summed over the pairs: ours the solver's,
LIBSVM's the negated "obj" it prints.

    /usr/bin/python3 bench/whole_job_bench.py --json /tmp/whole_job.json
    /usr/bin/python3 bench/whole_job_bench.py --sections fashion --reps 3
    /usr/bin/python3 bench/whole_job_bench.py --report /tmp/whole_job.json

Needs a release build of the modules (default build/mex) and Debian's
libsvm-tools and python3-sklearn.
"""
import argparse
import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import train_bench as tb  # noqa: E402  (processes, peak memory, machine; sets numpy to one thread)
import toolbox_bench as tbx  # noqa: E402  (letters26, write_set)
import run as solver_bench  # noqa: E402  (gauss_clusters, letter_like)

import numpy as np  # noqa: E402

FASHION = "/usr/share/datasets/fashion-mnist"
GRID_C = (0.5, 2.0, 8.0, 32.0)
GRID_GAMMA = (0.25, 0.5, 1.0, 2.0)


# ---- setup ----

def ensure_packages():
    """Installs what the benchmark runs on when it is missing (Debian)."""
    wanted = {"dataset-fashion-mnist": os.path.join(FASHION, "train-images-idx3-ubyte.gz"),
              "libsvm-tools": "/usr/bin/svm-train", "python3-sklearn": "/usr/lib/python3/dist-packages/sklearn"}
    missing = [pkg for pkg, path in wanted.items() if not os.path.exists(path)]
    if missing:
        subprocess.run(["apt-get", "update", "-q"], check=True)
        subprocess.run(["apt-get", "install", "-y", "-q", *missing], check=True)


def package_versions():
    out = {}
    for pkg in ("octave", "libsvm-tools", "python3-sklearn", "dataset-fashion-mnist", "libopenblas0-pthread",
                "libblas3"):
        r = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", pkg], capture_output=True, text=True)
        out[pkg] = r.stdout.strip() if r.returncode == 0 else None
    r = subprocess.run(["update-alternatives", "--query", "libblas.so.3-x86_64-linux-gnu"], capture_output=True,
                       text=True)
    out["blas"] = next((line.split(":", 1)[1].strip() for line in r.stdout.splitlines()
                        if line.startswith("Value:")), None)
    return out


# ---- data ----

def idx(path):
    """An idx file of Fashion-MNIST: images as rows of uint8, or labels."""
    with gzip.open(path, "rb") as f:
        raw = f.read()
    dims = raw[3]
    shape = [int.from_bytes(raw[4 + 4 * k:8 + 4 * k], "big") for k in range(dims)]
    data = np.frombuffer(raw, dtype=np.uint8, offset=4 + 4 * dims)
    return data.reshape(shape[0], -1) if dims > 1 else data


def fashion(part):
    stem = "train" if part == "train" else "t10k"
    images = idx(os.path.join(FASHION, f"{stem}-images-idx3-ubyte.gz")).astype(np.float64) / 255.0
    labels = idx(os.path.join(FASHION, f"{stem}-labels-idx1-ubyte.gz")).astype(np.float64)
    return images, labels


def pooled(images):
    """28 x 28 images as the means of their 16 blocks of 7 x 7."""
    return images.reshape(-1, 4, 7, 4, 7).mean(axis=(2, 4)).reshape(-1, 16)


def million_clusters(n):
    """Two classes of four Gaussian clusters each (unit variance) in 16
    dimensions, centres drawn from N(0, 1.2^2): the gauss construction of
    run.py in 16 dimensions, centres spread enough for the classes to touch
    but not to mix, so that the support stays a few per cent of the
    points."""
    d, per_class = 16, 4
    centres = np.random.default_rng(1).normal(0.0, 1.2, size=(2 * per_class, d))
    rng = np.random.default_rng(7000 + n)
    cluster = rng.integers(0, 2 * per_class, size=n)
    X = centres[cluster] + rng.normal(0.0, 1.0, size=(n, d))
    return X, np.where(cluster < per_class, 1.0, -1.0)


def problem(args, name, X, y, gamma, C, Z=None, t=None, svm=True):
    """Writes the files of a problem; X and y as every contender reads them
    (8 significant digits, as in the svmlight file)."""
    base = os.path.join(args.work, name)
    if svm:
        X, y = tbx.write_set(base + "-train", X, y)
    else:
        X.tofile(base + "-train.X")
        y.tofile(base + "-train.y")
    p = {"name": name, "n": X.shape[0], "d": X.shape[1], "X": X, "y": y, "gamma": gamma, "C": C,
         "base": base, "classes": len(np.unique(y)), "m": 0}
    if Z is not None:
        Z, t = tbx.write_set(base + "-test", Z, t)
        p.update(Z=Z, t=t, m=Z.shape[0])
    return p


def cleanup(p):
    for part in ("-train", "-test"):
        for ext in (".X", ".y", ".svm"):
            if os.path.exists(p["base"] + part + ext):
                os.remove(p["base"] + part + ext)


# ---- contenders ----

def octave(args, mode, p, *words):
    return [args.octave, "--no-gui", "--norc", "--quiet", os.path.join(HERE, "whole_job_ours.m"),
            os.path.join(ROOT, "inst"), args.mexdir, mode, p["base"] + "-train.X", p["base"] + "-train.y",
            str(p["n"]), str(p["d"]), *[str(w) for w in words]]


def finished(o, who):
    if o.timed_out:
        return {"seconds": None, "timed_out": True, "peak_mb": None}
    if o.returncode != 0:
        raise RuntimeError(f"{who} failed ({o.returncode}):\n{o.stdout[-2000:]}\n{o.stderr[-2000:]}")
    return None


def accuracy(p, predicted):
    return float(np.mean(predicted == p["t"]))


def ours_train(args, p, threads, solver, predict):
    out = p["base"] + "-ours.pred"
    m = p["m"] if predict else 0
    o = tb.run_process(octave(args, "train", p, p["base"] + "-test.X", m, repr(p["C"]), repr(p["gamma"]),
                              threads, solver, out), args.timeout)
    bad = finished(o, "pelko_train")
    if bad:
        return bad
    r = tb.last_json(o.stdout)
    r.update(peak_mb=o.peak_mb, timed_out=False)
    if m:
        r["accuracy"] = accuracy(p, np.fromfile(out, dtype=np.float64))
        os.remove(out)
    return r


def ours_pelkodata(args, p, threads, solver):
    o = tb.run_process(octave(args, "pelkodata", p, repr(p["C"]), repr(p["gamma"]), threads, solver),
                       args.timeout)
    bad = finished(o, "pelkodata")
    if bad:
        return bad
    r = tb.last_json(o.stdout)
    r.update(peak_mb=o.peak_mb, timed_out=False)
    return r


def ours_crossval(args, p, threads, grid_c=None, grid_gamma=None):
    grid_c, grid_gamma = grid_c or GRID_C, grid_gamma or GRID_GAMMA
    gammas = ",".join(repr(f * p["gamma"]) for f in grid_gamma)
    o = tb.run_process(octave(args, "crossval", p, ",".join(repr(c) for c in grid_c), gammas, 5, threads),
                       args.timeout)
    bad = finished(o, "pelko_crossval")
    if bad:
        return bad
    r = tb.last_json(o.stdout)
    r.update(peak_mb=o.peak_mb, timed_out=False)
    return r


def hold(args, p):
    o = tb.run_process(octave(args, "hold", p), args.timeout)
    finished(o, "hold")
    return o.peak_mb


def svm_train(args, p, predict, timeout=None):
    model, out = p["base"] + ".model", p["base"] + "-libsvm.pred"
    o = tb.run_process([args.svm_train, "-s", "0", "-t", "2", "-g", repr(p["gamma"]), "-c", repr(p["C"]),
                        "-e", "0.001", "-m", "1024", p["base"] + "-train.svm", model], timeout or args.timeout)
    bad = finished(o, "svm-train")
    if bad:
        return bad
    r = {"seconds": o.seconds, "peak_mb": o.peak_mb, "timed_out": False,
         "iterations": sum(int(line.split("#iter =")[1].split()[0]) for line in o.stdout.splitlines()
                           if "#iter =" in line),
         "objective": -sum(float(line.split("=")[1].split(",")[0]) for line in o.stdout.splitlines()
                           if line.startswith("obj ="))}
    with open(model) as f:
        r["support"] = next(int(line.split()[1]) for line in f if line.startswith("total_sv"))
    if predict and p["m"]:
        q = tb.run_process([args.svm_predict, p["base"] + "-test.svm", model, out], args.timeout)
        finished(q, "svm-predict")
        r["accuracy"] = accuracy(p, np.loadtxt(out))
        os.remove(out)
    os.remove(model)
    return r


def svm_crossval(args, p, grid_c=None, grid_gamma=None):
    seconds, peak, best = 0.0, 0.0, 0.0
    for g in grid_gamma or GRID_GAMMA:
        for c in grid_c or GRID_C:
            o = tb.run_process([args.svm_train, "-s", "0", "-t", "2", "-g", repr(g * p["gamma"]), "-c", repr(c),
                                "-e", "0.001", "-m", "1024", "-v", "5", p["base"] + "-train.svm"], args.timeout)
            finished(o, "svm-train -v 5")
            seconds += o.seconds
            peak = max(peak, o.peak_mb)
            line = next(l for l in o.stdout.splitlines() if l.startswith("Cross Validation Accuracy"))
            best = max(best, float(line.split("=")[1].strip().rstrip("%")) / 100.0)
    return {"seconds": seconds, "peak_mb": peak, "best_score": best, "timed_out": False}


def sklearn_fit(args, p):
    out = p["base"] + "-sklearn.x"
    o = tb.run_process([args.python, os.path.join(HERE, "train_sklearn.py"), p["base"] + "-train.X",
                        p["base"] + "-train.y", str(p["n"]), str(p["d"]), repr(p["gamma"]), repr(p["C"]), out],
                       args.timeout)
    bad = finished(o, "sklearn")
    if bad:
        return bad
    r = tb.last_json(o.stdout)
    x = np.fromfile(out, dtype=np.float64)[:p["n"]]
    os.remove(out)
    r.update(peak_mb=o.peak_mb, timed_out=False, support=int(np.count_nonzero(x)))
    return r


# ---- runs ----

def interleaved(args, jobs, reps):
    """Every job once per repetition, order rotated per repetition; a job
    that timed out is not run again."""
    names = list(jobs)
    runs = {k: [] for k in names}
    for rep in range(reps):
        k = rep % len(names)
        load = os.getloadavg()[0]
        for name in names[k:] + names[:k]:
            if runs[name] and runs[name][-1]["timed_out"]:
                continue
            runs[name].append(jobs[name](rep))
            r = runs[name][-1]
            state = "timed out" if r["timed_out"] else f"{r['seconds']:.3f} s, peak {r['peak_mb']:.0f} MB"
            print(f"    rep {rep + 1} {name}: {state} (load {load:.1f})", file=sys.stderr, flush=True)
    return runs


def record(section, p, runs, **extra):
    return {"section": section, "name": p["name"], "n": p["n"], "d": p["d"], "C": p["C"], "gamma": p["gamma"],
            "classes": p["classes"], "load": os.getloadavg(), "runs": runs, **extra}


def fashion_rows(args):
    images, labels = fashion("train")
    test_images, test_labels = fashion("test")
    rows = []
    two = (labels == 0) | (labels == 6)
    two_test = (test_labels == 0) | (test_labels == 6)
    sets = [("fashion-tshirt-shirt", images[two], np.where(labels[two] == 0, 1.0, -1.0),
             test_images[two_test], np.where(test_labels[two_test] == 0, 1.0, -1.0)),
            ("fashion-10", images[:10000], labels[:10000] + 1, test_images, test_labels + 1)]
    for name, X, y, Z, t in sets:
        p = problem(args, name, X, y, 1.0 / 784, 10.0, Z, t)
        jobs = {}
        for solver in ("pairs", "batch"):
            for threads in (0, 1):
                jobs[f"train {solver} {threads or 'all'}"] = \
                    (lambda rep, s=solver, th=threads: ours_train(args, p, th, s, rep == 0))
        if p["classes"] == 2:
            for q in (128, 256, 512):
                jobs[f"pelkodata batch:{q} all"] = (lambda rep, q=q: ours_pelkodata(args, p, 0, f"batch:{q}"))
        jobs["svm-train"] = lambda rep: svm_train(args, p, rep == 0)
        try:
            rows.append(record("fashion", p, interleaved(args, jobs, args.reps)))
        finally:
            cleanup(p)
        print_rows(rows[-1:])
    return rows


def fashion_cv_rows(args):
    """5-fold cross-validation of the first 5000 training images, ten
    classes, at C 10 and gamma 1/784 alone: one-vs-one pairs of about 800
    images per fold, whose rows the problems of a call share."""
    images, labels = fashion("train")
    p = problem(args, "fashion-10-cv-5000", images[:5000], labels[:5000] + 1.0, 1.0 / 784, 10.0)
    one = {"grid_c": (10.0,), "grid_gamma": (1.0,)}
    jobs = {"crossval all": lambda rep: ours_crossval(args, p, 0, **one),
            "crossval 1": lambda rep: ours_crossval(args, p, 1, **one),
            "svm-train -v 5": lambda rep: svm_crossval(args, p, **one)}
    try:
        rows = [record("crossval", p, interleaved(args, jobs, args.reps),
                       job="5-fold crossval, Fashion-MNIST ten classes, C 10, gamma 1/784")]
    finally:
        cleanup(p)
    print_rows(rows)
    return rows


def auto_rows(args):
    """Where the batch method starts to pay through pelko_train: Fashion-MNIST
    one-vs-one with smaller pairs, at 784 features and pooled 2 x 2 to 196,
    and two-class sets of T-shirt/top against shirt below 4000 images."""
    images, labels = fashion("train")
    two = (labels == 0) | (labels == 6)
    halved = images.reshape(-1, 14, 2, 14, 2).mean(axis=(2, 4)).reshape(-1, 196)
    sets = [(f"fashion-10-{n}", images[:n], labels[:n] + 1, 1.0 / 784) for n in (2500, 5000)]
    sets += [(f"fashion-10-196-{n}", halved[:n], labels[:n] + 1, 1.0 / 196) for n in (5000, 10000)]
    sets += [(f"fashion-tshirt-shirt-{n}", images[two][:n], np.where(labels[two][:n] == 0, 1.0, -1.0), 1.0 / 784)
             for n in (2000, 3000)]
    # The middle 20 x 20 pixels: 400 features between the two above.
    cropped = images.reshape(-1, 28, 28)[:, 4:24, 4:24].reshape(-1, 400)
    sets += [("fashion-10-400-10000", cropped[:10000], labels[:10000] + 1, 1.0 / 400),
             ("fashion-tshirt-shirt-400-2000", cropped[two][:2000],
              np.where(labels[two][:2000] == 0, 1.0, -1.0), 1.0 / 400)]
    # Pairs of 2000 between 100 and 196 features: the middle 10 x 10 and
    # 12 x 12 pixels, and the pooled images two classes at a time.
    for side in (10, 12):
        middle = images.reshape(-1, 28, 28)[:, 14 - side // 2:14 + side // 2, 14 - side // 2:14 + side // 2]
        sets += [(f"fashion-10-{side * side}-10000", middle.reshape(-1, side * side)[:10000],
                  labels[:10000] + 1, 1.0 / (side * side))]
    sets += [("fashion-tshirt-shirt-196-2000", halved[two][:2000],
              np.where(labels[two][:2000] == 0, 1.0, -1.0), 1.0 / 196)]
    rows = []
    for name, X, y, gamma in sets:
        if args.auto_only and name not in args.auto_only.split(","):
            continue
        p = problem(args, name, X, y, gamma, 10.0)
        jobs = {}
        for solver in ("pairs", "batch"):
            for threads in (0, 1):
                jobs[f"train {solver} {threads or 'all'}"] = \
                    (lambda rep, s=solver, th=threads: ours_train(args, p, th, s, False))
        try:
            rows.append(record("auto", p, interleaved(args, jobs, args.reps)))
        finally:
            cleanup(p)
        print_rows(rows[-1:])
    return rows


def lowdim_rows(args):
    images, labels = fashion("train")
    upper = np.isin(labels, (0, 2, 3, 4, 6))
    rng = np.random.default_rng(11)
    pick = rng.permutation(images.shape[0])[:args.lowdim_n]
    Xg, yg = solver_bench.gauss_clusters(args.lowdim_n, np.random.default_rng(1000 + args.lowdim_n))
    Xl, yl = solver_bench.letter_like(args.lowdim_n, np.random.default_rng(1000 + args.lowdim_n))
    sets = [("gauss", Xg, yg, None), ("letters", Xl, yl, None),
            ("fashion-pooled", pooled(images[pick]), np.where(upper[pick], 1.0, -1.0), 1.0 / 16)]
    rows = []
    for name, X, y, gamma in sets:
        p = problem(args, f"{name}-{args.lowdim_n}", X, y, 0.0, 10.0)
        p["gamma"] = gamma if gamma else 1.0 / (p["d"] * p["X"].var())
        jobs = {}
        for solver in ("pairs", "batch"):
            for threads in (0, 1):
                tag = threads or "all"
                jobs[f"pelkodata {solver} {tag}"] = (lambda rep, s=solver, th=threads: ours_pelkodata(args, p, th, s))
                jobs[f"train {solver} {tag}"] = (lambda rep, s=solver, th=threads: ours_train(args, p, th, s, False))
        jobs["svm-train"] = lambda rep: svm_train(args, p, False)
        jobs["sklearn"] = lambda rep: sklearn_fit(args, p)
        try:
            rows.append(record("lowdim", p, interleaved(args, jobs, args.reps)))
        finally:
            cleanup(p)
        print_rows(rows[-1:])
    return rows


def thread_rows(args):
    rows = []
    X, y = tbx.letters26(10000, np.random.default_rng(4000 + 10000))
    p = problem(args, "letters26-10000", X, y, 0.0, 10.0)
    p["gamma"] = 1.0 / (p["d"] * p["X"].var())
    jobs = {"train default all": lambda rep: ours_train(args, p, 0, "default", False),
            "train default 1": lambda rep: ours_train(args, p, 1, "default", False),
            "svm-train": lambda rep: svm_train(args, p, False)}
    try:
        rows.append(record("threads", p, interleaved(args, jobs, args.reps)))
    finally:
        cleanup(p)
    print_rows(rows[-1:])
    X, y = tbx.letters26(args.cv_n, np.random.default_rng(4000 + args.cv_n))
    p = problem(args, f"letters26-cv-{args.cv_n}", X, y, 0.0, 1.0)
    p["gamma"] = 1.0 / (p["d"] * p["X"].var())
    jobs = {"crossval all": lambda rep: ours_crossval(args, p, 0),
            "crossval 1": lambda rep: ours_crossval(args, p, 1),
            "svm-train -v 5": lambda rep: svm_crossval(args, p)}
    try:
        rows.append(record("crossval", p, interleaved(args, jobs, args.reps)))
    finally:
        cleanup(p)
    print_rows(rows[-1:])
    return rows


def million_rows(args):
    rows = []
    for n in args.million_sizes:
        X, y = million_clusters(n)
        alone = n > args.million_peer_max
        p = problem(args, f"clusters16-{n}", X, y, 0.0, 1.0, svm=not alone)
        p["gamma"] = 1.0 / (p["d"] * p["X"].var())
        jobs = {"train default all": lambda rep: ours_train(args, p, 0, "default", False)}
        if not alone:
            jobs["svm-train"] = lambda rep: svm_train(args, p, False, args.million_timeout)
        try:
            held = hold(args, p)
            rows.append(record("million", p, interleaved(args, jobs, 1), hold_mb=held,
                               data_mb=p["X"].nbytes / 2 ** 20))
        finally:
            cleanup(p)
        print_rows(rows[-1:])
    return rows


# ---- tables ----

def med(runs, key="seconds"):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


def s(v, digits=3):
    return "timed out" if v is None else f"{v:.{digits}f}"


def ratio(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"


def first(runs, key):
    return next((r[key] for r in runs if key in r), None)


def rel(ours, peer):
    return "-" if ours is None or peer is None else f"{(ours - peer) / abs(peer):+.1e}"


def pct(v):
    return "-" if v is None else f"{100 * v:.2f} %"


def peak(runs):
    values = [r["peak_mb"] for r in runs if r.get("peak_mb") is not None]
    return f"{max(values):.0f}" if values else "-"


def print_rows(rows):
    for line in table(rows):
        print(line, flush=True)
    print(flush=True)


def fashion_table(rows):
    head = ("| set | n | classes | solver | all cores s | one thread s | svm-train s | all / svm-train | "
            "one / svm-train | all / one | accuracy ours / LIBSVM | SVs ours / LIBSVM | steps ours / LIBSVM | "
            "objective rel. diff | peak MB all / one / LIBSVM |")
    out = [head, tb_rule(head)]
    for r in rows:
        lib = r["runs"]["svm-train"]
        for solver in ("pairs", "batch"):
            a, o = r["runs"][f"train {solver} all"], r["runs"][f"train {solver} 1"]
            out.append("| " + " | ".join([
                r["name"], str(r["n"]), str(r["classes"]), solver, s(med(a)), s(med(o)), s(med(lib)),
                ratio(med(a), med(lib)), ratio(med(o), med(lib)), ratio(med(a), med(o)),
                f"{pct(first(a, 'accuracy'))} / {pct(first(lib, 'accuracy'))}",
                f"{first(a, 'support')} / {first(lib, 'support')}",
                f"{first(a, 'iterations')} / {first(lib, 'iterations')}",
                rel(first(a, "objective"), first(lib, "objective")),
                f"{peak(a)} / {peak(o)} / {peak(lib)}"]) + " |")
    extra = [r for r in rows if any(k.startswith("pelkodata batch:") for k in r["runs"])]
    if extra:
        head2 = "| set | n | pelkodata batch_size | all cores s | steps | objective rel. diff vs LIBSVM |"
        out += ["", head2, tb_rule(head2)]
        for r in extra:
            for k in sorted((k for k in r["runs"] if k.startswith("pelkodata batch:")),
                            key=lambda k: int(k.split(":")[1].split()[0])):
                v = r["runs"][k]
                out.append(f"| {r['name']} | {r['n']} | {k.split(':')[1].split()[0]} | {s(med(v))} | "
                           f"{first(v, 'iterations')} | {rel(first(v, 'objective'), first(r['runs']['svm-train'], 'objective'))} |")
    return out


def lowdim_table(rows):
    head = ("| set | n | d | C | pelkodata pairs s all / one | pelkodata batch s all / one | "
            "pelko_train pairs s all / one | pelko_train batch s all / one | batch / pairs (pelkodata, pelko_train; all) | "
            "batch / pairs (one thread) | svm-train s | SVC s | best ours all / best peer | all / one (pairs, batch) | "
            "steps pairs / batch / LIBSVM | objective rel. diff pairs / batch vs LIBSVM |")
    out = [head, tb_rule(head)]
    for r in rows:
        R = {k: med(v) for k, v in r["runs"].items()}
        peer = min(v for v in (R["svm-train"], R["sklearn"]) if v is not None)
        best = min(R["pelkodata pairs all"], R["pelkodata batch all"], R["train pairs all"], R["train batch all"])
        lib = first(r["runs"]["svm-train"], "objective")
        out.append("| " + " | ".join([
            r["name"], str(r["n"]), str(r["d"]), f"{r['C']:g}",
            f"{s(R['pelkodata pairs all'])} / {s(R['pelkodata pairs 1'])}",
            f"{s(R['pelkodata batch all'])} / {s(R['pelkodata batch 1'])}",
            f"{s(R['train pairs all'])} / {s(R['train pairs 1'])}",
            f"{s(R['train batch all'])} / {s(R['train batch 1'])}",
            f"{ratio(R['pelkodata batch all'], R['pelkodata pairs all'])}, {ratio(R['train batch all'], R['train pairs all'])}",
            f"{ratio(R['pelkodata batch 1'], R['pelkodata pairs 1'])}, {ratio(R['train batch 1'], R['train pairs 1'])}",
            s(R["svm-train"]), s(R["sklearn"]), ratio(best, peer),
            f"{ratio(R['train pairs all'], R['train pairs 1'])}, {ratio(R['train batch all'], R['train batch 1'])}",
            f"{first(r['runs']['pelkodata pairs all'], 'iterations')} / "
            f"{first(r['runs']['pelkodata batch all'], 'iterations')} / {first(r['runs']['svm-train'], 'iterations')}",
            f"{rel(first(r['runs']['pelkodata pairs all'], 'objective'), lib)} / "
            f"{rel(first(r['runs']['pelkodata batch all'], 'objective'), lib)}"]) + " |")
    return out


def auto_table(rows):
    head = ("| set | n | d | classes | largest problem | pairs s all / one | batch s all / one | batch / pairs all | "
            "batch / pairs one | steps pairs / batch |")
    out = [head, tb_rule(head)]
    for r in rows:
        R = {k: med(v) for k, v in r["runs"].items()}
        largest = r["n"] if r["classes"] == 2 else 2 * r["n"] // r["classes"]
        out.append("| " + " | ".join([
            r["name"], str(r["n"]), str(r["d"]), str(r["classes"]), f"about {largest}",
            f"{s(R['train pairs all'])} / {s(R['train pairs 1'])}", f"{s(R['train batch all'])} / {s(R['train batch 1'])}",
            ratio(R["train batch all"], R["train pairs all"]), ratio(R["train batch 1"], R["train pairs 1"]),
            f"{first(r['runs']['train pairs all'], 'iterations')} / {first(r['runs']['train batch all'], 'iterations')}"])
            + " |")
    return out


def threads_table(rows):
    head = ("| job | n | all cores s | one thread s | LIBSVM s | all / LIBSVM | one / LIBSVM | all / one | "
            "SVs or best accuracy ours / LIBSVM | peak MB all / one / LIBSVM |")
    out = [head, tb_rule(head)]
    for r in rows:
        if r["section"] == "threads":
            a, o, lib = r["runs"]["train default all"], r["runs"]["train default 1"], r["runs"]["svm-train"]
            job, note = f"{r['classes']}-class one-vs-one training", \
                f"{first(a, 'support')} / {first(lib, 'support')}"
        else:
            a, o, lib = r["runs"]["crossval all"], r["runs"]["crossval 1"], r["runs"]["svm-train -v 5"]
            job, note = r.get("job", "5-fold crossval 4 x 4, 26 classes"), \
                f"{pct(first(a, 'best_score'))} / {pct(first(lib, 'best_score'))}"
        out.append("| " + " | ".join([
            job, str(r["n"]), s(med(a)), s(med(o)), s(med(lib)), ratio(med(a), med(lib)),
            ratio(med(o), med(lib)), ratio(med(a), med(o)), note, f"{peak(a)} / {peak(o)} / {peak(lib)}"]) + " |")
    return out


def million_table(rows):
    head = ("| n | d | C | data MB | ours all cores s | svm-train s | ours / svm-train | SVs ours / LIBSVM | "
            "steps ours / LIBSVM | objective rel. diff | peak MB ours / Octave with data / LIBSVM |")
    out = [head, tb_rule(head)]
    for r in rows:
        a, lib = r["runs"]["train default all"], r["runs"].get("svm-train")
        out.append("| " + " | ".join([
            str(r["n"]), str(r["d"]), f"{r['C']:g}", f"{r['data_mb']:.0f}", s(med(a), 1),
            s(med(lib), 1) if lib else "not run", ratio(med(a), med(lib)) if lib else "-",
            f"{first(a, 'support')} / {first(lib, 'support') if lib else '-'}",
            f"{first(a, 'iterations')} / {first(lib, 'iterations') if lib else '-'}",
            rel(first(a, "objective"), first(lib, "objective")) if lib else "-",
            f"{peak(a)} / {r['hold_mb']:.0f} / {peak(lib) if lib else '-'}"]) + " |")
    return out


def tb_rule(head):
    return "|" + "---|" * (head.count(" | ") + 1)


def table(rows):
    by = {"fashion": fashion_table, "lowdim": lowdim_table, "threads": threads_table, "crossval": threads_table,
          "million": million_table, "auto": auto_table}
    out = []
    for section in ("fashion", "lowdim", "threads", "million", "auto"):
        chosen = [r for r in rows if r["section"] == section or (section == "threads" and r["section"] == "crossval")]
        if chosen:
            out += by[section](chosen) + [""]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sections", default="fashion,fashion-cv,lowdim,threads,million", help="default %(default)s")
    ap.add_argument("--reps", type=int, default=3, help="repetitions (default %(default)s)")
    ap.add_argument("--auto-only", help="names of the auto section's sets to run (default all)")
    ap.add_argument("--lowdim-n", type=int, default=20000, help="default %(default)s")
    ap.add_argument("--cv-n", type=int, default=2000, help="points of the cross-validation (default %(default)s)")
    ap.add_argument("--million-sizes", default="100000,200000,1000000", help="default %(default)s")
    ap.add_argument("--million-peer-max", type=int, default=200000,
                    help="largest n of the million section that svm-train runs at (default %(default)s)")
    ap.add_argument("--million-timeout", type=float, default=1800, help="svm-train's seconds there (default %(default)s)")
    ap.add_argument("--timeout", type=float, default=1200, help="seconds allowed per process (default %(default)s)")
    ap.add_argument("--mexdir", default=os.path.join(ROOT, "build", "mex"), help="default %(default)s")
    ap.add_argument("--work", default="/tmp/pelko-whole-job", help="directory of the data files")
    ap.add_argument("--json", help="also write every measurement to this file")
    ap.add_argument("--report", help="print the tables of earlier --json files (comma-separated) and stop")
    ap.add_argument("--no-install", action="store_true", help="do not apt-get install what is missing")
    ap.add_argument("--octave", default="octave-cli")
    ap.add_argument("--svm-train", default="svm-train")
    ap.add_argument("--svm-predict", default="svm-predict")
    ap.add_argument("--python", default="/usr/bin/python3")
    args = ap.parse_args()
    if args.report:
        rows = []
        for path in args.report.split(","):
            with open(path) as f:
                rows += json.load(f)["records"]
        print("\n".join(table(rows)))
        return
    if not args.no_install:
        ensure_packages()
    args.mexdir = os.path.abspath(args.mexdir)
    args.million_sizes = [int(v) for v in args.million_sizes.split(",") if v]
    os.makedirs(args.work, exist_ok=True)
    where = {**tb.machine(), "packages": package_versions(), "uptime_start": open("/proc/loadavg").read().strip(),
             "started": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime())}
    print(json.dumps(where), file=sys.stderr, flush=True)
    rows = []
    step = {"fashion": fashion_rows, "fashion-cv": fashion_cv_rows, "lowdim": lowdim_rows,
            "threads": thread_rows, "million": million_rows, "auto": auto_rows}
    try:
        for section in args.sections.split(","):
            rows += step[section](args)
    finally:
        if args.json:
            where["uptime_end"] = open("/proc/loadavg").read().strip()
            with open(args.json, "w") as f:
                json.dump({"machine": where, "records": rows}, f, indent=1)
    print("\n".join(table(rows)))
    if shutil.which("uptime"):
        subprocess.run(["uptime"])


if __name__ == "__main__":
    main()

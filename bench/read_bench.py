#!/usr/bin/python3
"""Reading a LIBSVM/svmlight data file: pelko_read against scikit-learn's
load_svmlight_file, side by side on the same generated file.

The file has 10000 rows of 784 features (about three quarters of them
stored, three significant digits each, labels 0 to 9), some 57 MB, as an
MNIST-sized data set in text. Each reader runs in a process of its own,
alternating, --reps times: the read alone is timed inside the process
(median reported), and the process's peak resident memory is taken from
wait4, with the peak of the same process that reads nothing beside it, so
that the reading's own share shows.

    bench/read_bench.py                  # modules from build/mex
    bench/read_bench.py --mex DIR --reps 5 --keep data.txt

Run with Debian's /usr/bin/python3 (numpy and scikit-learn from Debian).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def write_file(path, rows, features, density, seed):
    rng = np.random.default_rng(seed)
    with open(path, "w") as f:
        for i in range(rows):
            present = np.flatnonzero(rng.random(features) < density) + 1
            values = rng.random(present.size)
            pairs = " ".join(f"{j}:{v:.3g}" for j, v in zip(present, values))
            f.write(f"{i % 10} {pairs}\n")


def measured(cmd):
    """Runs CMD and returns (seconds, peak MB) with the peak from wait4."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    out = p.stdout.read().decode()
    err = p.stderr.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{out}\n{err}")
    words = out.split()
    return float(words[-1]), usage.ru_maxrss / 1024.0


def ours_cmd(mex, path, read):
    inst = os.path.join(ROOT, "inst")
    body = ("tic; [y, X] = pelko_read(f); t = toc; assert(size(X, 1) == 10000);"
            if read else "t = 0;")
    script = (f"addpath('{inst}'); addpath('{mex}'); f = '{path}'; "
              f"{body} printf('%.6f\\n', t);")
    return ["octave-cli", "--no-gui", "--norc", "--quiet", "--eval", script]


def sklearn_cmd(python, path, read):
    body = ("t0 = time.perf_counter(); X, y = load_svmlight_file(f); "
            "t = time.perf_counter() - t0; assert X.shape[0] == 10000"
            if read else "t = 0.0")
    script = ("import time\nfrom sklearn.datasets import load_svmlight_file\n"
              f"f = {path!r}\n{body}\nprint(f'{{t:.6f}}')\n")
    return [python, "-c", script]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mex", default=os.path.join(ROOT, "build", "mex"))
    ap.add_argument("--python", default="/usr/bin/python3")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--keep", help="write the data file here and keep it")
    ap.add_argument("--json", help="write the figures to this file")
    args = ap.parse_args()

    work = tempfile.mkdtemp()
    path = args.keep or os.path.join(work, "data.txt")
    write_file(path, 10000, 784, 0.75, 1)
    size_mb = os.path.getsize(path) / 1e6
    readers = {"pelko_read": lambda r: ours_cmd(args.mex, path, r),
               "load_svmlight_file": lambda r: sklearn_cmd(args.python, path, r)}
    times = {k: [] for k in readers}
    peaks = {k: [] for k in readers}
    for _ in range(args.reps):
        for name, cmd in readers.items():
            seconds, peak = measured(cmd(True))
            times[name].append(seconds)
            peaks[name].append(peak)
    base = {name: measured(cmd(False))[1] for name, cmd in readers.items()}

    print(f"file: 10000 x 784, {size_mb:.1f} MB, {args.reps} runs each\n")
    print("| reader | read s (median) | read s (runs) | peak MB | peak MB without the read |")
    print("| --- | --- | --- | --- | --- |")
    result = {"file_mb": size_mb, "readers": {}}
    for name in readers:
        med = statistics.median(times[name])
        runs = " ".join(f"{t:.3f}" for t in times[name])
        print(f"| {name} | {med:.3f} | {runs} | {max(peaks[name]):.0f} | {base[name]:.0f} |")
        result["readers"][name] = {"seconds": times[name], "median_seconds": med,
                                   "peak_mb": max(peaks[name]), "baseline_mb": base[name]}
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)
    if not args.keep:
        os.remove(path)
    os.rmdir(work)


if __name__ == "__main__":
    main()

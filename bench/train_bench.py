#!/usr/bin/python3
"""End-to-end training benchmark: raw data in, model out, side by side.

Contenders, each run the way its users run it, each in its own process (so
that its peak memory is its own):

  pelkodata   pelkodata(X, 2, gamma, y, min(0, C y), max(0, C y), 0,
              struct('cache_size', 1024)) in octave-cli, all threads
  pelkodata1  the same with threads = 1
  matrix      K = ravelin(X, X, 2, gamma); pelkomex(K, y, min(0, C y),
              max(0, C y), 0) in octave-cli (only while the n-by-n matrix fits)
  libsvm      svm-train -s 0 -t 2 -g gamma -c C -e 0.001 -m 1024 on the data
              file in svmlight format, timed as a process (reading the file and
              writing the model included)
  sklearn     SVC(kernel='rbf', gamma=gamma, C=C, tol=1e-3, cache_size=1024).fit
              in Debian's python3, data loaded beforehand

Ours are timed inside Octave with tic/toc around the module calls, from the
data in memory to x. Every repetition runs every contender once, in an order
rotated per repetition; the table gives medians. Afterwards every solution
is assessed the same way in double: the dual objective y'x - x'Kx/2 of the
signed coefficients x = alpha .* y (which is the textbook dual sum(alpha) -
alpha'(yy'.*K)alpha/2), the KKT gap and the support-vector count.

    bench/train_bench.py --quick                   # n = 2000, C = 1, one repetition
    bench/train_bench.py --sizes 5000,10000 --reps 1
    bench/train_bench.py                           # the full set, hours
    bench/train_bench.py --sets letters --sizes 100000,200000 --reps 1 --C 1

Needs a release build of the modules (default build/mex, from the CMake
build with -DPELKO_MEX=ON) and Debian's libsvm-tools and python3-sklearn.
"""
import argparse
import concurrent.futures
import json
import math
import os
import platform
import signal
import statistics
import subprocess
import sys
import time

# The children get the environment as it was; the driver's own numpy (used
# only to make the data and to assess solutions) keeps to one BLAS thread so
# that its worker threads do not oversubscribe the machine.
CHILD_ENV = dict(os.environ)
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import run as solver_bench  # noqa: E402  (the generators of the solver benchmark)

CONTENDERS = ("pelkodata", "pelkodata1", "matrix", "libsvm", "sklearn")
OURS = ("pelkodata", "pelkodata1", "matrix")
PEERS = ("libsvm", "sklearn")
LABEL = {"pelkodata": "pelkodata", "pelkodata1": "pelkodata 1 thread",
         "matrix": "ravelin + pelkomex", "libsvm": "LIBSVM", "sklearn": "sklearn"}
SYNTHETIC = ("gauss", "spirals", "letters", "wide")
REAL = ("cancer",)


# ---- problems ----

def wide_mixture(n, rng):
    """Sixty correlated features, as in tables of many redundant
    measurements: eight Gaussian clusters (four per class) in a
    five-dimensional latent space, mapped linearly onto 60 features, plus
    independent noise on each feature."""
    latent, d, per_class = 5, 60, 4
    proto = np.random.default_rng(3)
    centres = proto.normal(0.0, 1.2, size=(2 * per_class, latent))
    mixing = proto.normal(0.0, 1.0, size=(latent, d)) / math.sqrt(latent)
    cluster = rng.integers(0, 2 * per_class, size=n)
    Z = centres[cluster] + rng.normal(0.0, 1.0, size=(n, latent))
    X = Z @ mixing + rng.normal(0.0, 0.5, size=(n, d))
    y = np.where(cluster < per_class, 1.0, -1.0)
    return X, y


def breast_cancer_table():
    """The bundled Wisconsin diagnostic breast cancer table, 569 points of 30
    features, standardised (their scales differ by four orders of
    magnitude); benign = +1."""
    M = np.loadtxt(os.path.join(ROOT, "data", "breast_cancer.csv"), delimiter=",", skiprows=1)
    X, label = M[:, :-1], M[:, -1]
    X = (X - X.mean(axis=0)) / X.std(axis=0)
    return X, np.where(label == 1, 1.0, -1.0)


def make_problem(name, n):
    if name == "cancer":
        return breast_cancer_table()
    rng = np.random.default_rng(1000 + n)
    make = {"gauss": solver_bench.gauss_clusters, "spirals": solver_bench.noisy_spirals,
            "letters": solver_bench.letter_like, "wide": wide_mixture}[name]
    return make(n, rng)


def as_text(X):
    """Values with 8 significant digits, the precision in which svm-train
    writes the support vectors back, so that every contender sees the same
    doubles and LIBSVM's support vectors can be found among the points."""
    return np.char.mod("%.8g", X)


def write_data(base, X, text, y):
    np.ascontiguousarray(X, dtype=np.float64).tofile(base + ".X")
    y.astype(np.float64).tofile(base + ".y")
    with open(base + ".svm", "w") as f:
        for i in range(X.shape[0]):
            nz = np.flatnonzero(X[i])
            f.write(("1" if y[i] > 0 else "-1") + "".join(f" {j + 1}:{text[i, j]}" for j in nz) + "\n")


# ---- processes ----

class Outcome:
    def __init__(self, stdout, stderr, seconds, peak_mb, returncode, timed_out):
        self.stdout, self.stderr = stdout, stderr
        self.seconds, self.peak_mb = seconds, peak_mb
        self.returncode, self.timed_out = returncode, timed_out


def run_process(cmd, timeout):
    """Runs cmd to its end under GNU time, which reports the peak resident
    set of the process alone (a child forked by this driver would start
    from the driver's own peak). Wall clock from start to reaped. The whole
    process group is killed with SIGKILL after timeout seconds (a host stuck
    in a module ignores SIGTERM)."""
    tag = "/tmp/.train_bench.%d" % os.getpid()
    with open(tag + ".out", "w+") as out, open(tag + ".err", "w+") as err:
        t0 = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", tag + ".rss"] + cmd, stdout=out,
                             stderr=err, stdin=subprocess.DEVNULL, env=CHILD_ENV, start_new_session=True)
        try:
            p.wait(timeout)
            timed_out = False
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            timed_out = True
        seconds = time.perf_counter() - t0
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    peak_mb = float("nan")
    if not timed_out:
        with open(tag + ".rss") as f:
            peak_mb = int(f.read().split()[-1]) / 1024.0
    for ext in (".out", ".err", ".rss"):
        if os.path.exists(tag + ext):
            os.remove(tag + ext)
    return Outcome(stdout, stderr, seconds, peak_mb, p.returncode, timed_out)


def last_json(text):
    for line in reversed(text.strip().splitlines()):
        line = line.strip()
        if line.startswith("{"):
            return json.loads(line)
    raise ValueError("no JSON line in output")


def octave_cmd(args, method, p, C, out):
    return [args.octave, "--no-gui", "--norc", "--quiet", os.path.join(HERE, "train_ours.m"),
            args.mexdir, method, p["base"] + ".X", p["base"] + ".y", str(p["n"]), str(p["d"]),
            repr(p["gamma"]), repr(C), out]


def run_contender(args, who, p, C, out):
    """One training job; returns the measurement as a dict."""
    if who in OURS:
        o = run_process(octave_cmd(args, who, p, C, out), args.timeout)
    elif who == "sklearn":
        o = run_process([args.python, os.path.join(HERE, "train_sklearn.py"), p["base"] + ".X",
                         p["base"] + ".y", str(p["n"]), str(p["d"]), repr(p["gamma"]), repr(C), out],
                        args.timeout)
    else:
        o = run_process([args.svm_train, "-s", "0", "-t", "2", "-g", repr(p["gamma"]), "-c", repr(C),
                         "-e", "0.001", "-m", "1024", p["base"] + ".svm", out], args.timeout)
    m = {"peak_mb": o.peak_mb, "process_seconds": o.seconds, "timed_out": o.timed_out}
    if o.timed_out:
        m["seconds"] = None
        return m
    if o.returncode != 0:
        raise RuntimeError(f"{who} failed ({o.returncode}):\n{o.stdout[-2000:]}\n{o.stderr[-2000:]}")
    if who == "libsvm":
        m["seconds"] = o.seconds
        m.update(parse_svm_train_output(o.stdout))
    else:
        r = last_json(o.stdout)
        m["seconds"] = r["seconds"]
        m["iterations"] = r["iterations"]
        for k in ("kernel_seconds", "solve_seconds", "status"):
            if k in r:
                m[k] = r[k]
    return m


def baseline(args, who, p):
    """Peak memory of a host process that holds the data and trains nothing."""
    if who == "octave":
        cmd = octave_cmd(args, "baseline", p, 1.0, p["base"] + ".baseline")
    else:
        cmd = [args.python, os.path.join(HERE, "train_sklearn.py"), "--baseline",
               p["base"] + ".X", p["base"] + ".y", str(p["n"]), str(p["d"])]
    o = run_process(cmd, args.timeout)
    if o.returncode != 0:
        raise RuntimeError(f"{who} baseline failed:\n{o.stdout[-2000:]}\n{o.stderr[-2000:]}")
    return o.peak_mb


def parse_svm_train_output(text):
    m = {}
    for line in text.splitlines():
        if "#iter =" in line:
            m["iterations"] = int(line.split("#iter =")[1].split()[0])
        elif line.startswith("obj ="):
            m["reported_obj"] = float(line.split("=")[1].split(",")[0])
        elif line.startswith("nSV ="):
            m["reported_nsv"] = int(line.split("=")[1].split(",")[0])
    return m


# ---- solutions ----

def read_solution(path, n):
    v = np.fromfile(path, dtype=np.float64)
    if v.size != n + 1:
        raise ValueError(f"{path}: {v.size} values, expected {n + 1}")
    return v[:n], v[n]


def read_libsvm_model(path, X, y):
    """x (signed coefficients over the training points) and bias from an
    svm-train model. Its coefficients are alpha times +1 for the first label
    it lists; its support vectors are found among the points by value (the
    data has exactly the precision the model is written in), duplicates in
    training order, which is the order svm-train writes them in."""
    n, d = X.shape
    with open(path) as f:
        lines = f.read().splitlines()
    header = {}
    k = 0
    while lines[k] != "SV":
        key, _, value = lines[k].partition(" ")
        header[key] = value
        k += 1
    first = float(header["label"].split()[0])
    orient = 1.0 if first == 1 else -1.0
    rho = float(header["rho"])
    where = {}
    for i in range(n):
        where.setdefault((X[i].tobytes(), y[i]), []).append(i)
    taken = {}
    x = np.zeros(n)
    for line in lines[k + 1:]:
        if not line.strip():
            continue
        fields = line.split()
        coef = float(fields[0]) * orient
        row = np.zeros(d)
        for f in fields[1:]:
            j, _, v = f.partition(":")
            row[int(j) - 1] = float(v)
        key = (row.tobytes(), 1.0 if coef > 0 else -1.0)
        if key not in where:
            raise ValueError(f"{path}: a support vector is not among the points")
        t = taken.get(key, 0)
        x[where[key][t]] = coef
        taken[key] = t + 1
    return x, -rho * orient


def assess(X, y, C, gamma, solutions, threads):
    """Objective y'x - x'Kx/2, KKT gap (largest g = y - Kx over coordinates
    that can rise minus the smallest over those that can fall), support
    count and bias, in double, for every solution; K from the points in
    blocks of rows against the union of the supports."""
    names = list(solutions)
    xs = np.column_stack([solutions[s][0] for s in names])
    support = np.flatnonzero(np.any(xs != 0.0, axis=1))
    U = X[support]
    xu = xs[support]
    sq_all = np.einsum("ij,ij->i", X, X)
    sq_u = sq_all[support]
    n = X.shape[0]
    Kx = np.zeros((n, len(names)))
    rows = max(1, min(n, 4_000_000 // max(1, len(support))))

    def block(start):
        stop = min(n, start + rows)
        D = X[start:stop] @ U.T
        D *= -2.0
        D += sq_all[start:stop, None]
        D += sq_u[None, :]
        np.maximum(D, 0.0, out=D)
        D *= -gamma
        np.exp(D, out=D)
        Kx[start:stop] = D @ xu

    if len(support):
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(block, range(0, n, rows)))
    lower, upper = np.minimum(0.0, C * y), np.maximum(0.0, C * y)
    quality = {}
    for c, s in enumerate(names):
        x, bias = solutions[s]
        g = y - Kx[:, c]
        rise, fall = x < upper, x > lower
        quality[s] = {
            "objective": float(y @ x - 0.5 * (x @ Kx[:, c])),
            "gap": float(g[rise].max() - g[fall].min()) if rise.any() and fall.any() else 0.0,
            "support": int(np.count_nonzero(x)),
            "bias": float(bias),
            "sum": float(x.sum()),
            "box_violation": float(max(np.max(lower - x), np.max(x - upper))),
        }
    return quality


def check_assessment(p, C, runs, quality):
    """svm-train prints its own objective (the negated dual, six decimals):
    agreement checks the reading of its model, signs included. Every
    solution must be feasible."""
    where = f"{p['name']} n={p['n']} C={C:g}"
    reported = runs.get("libsvm") and runs["libsvm"][-1].get("reported_obj")
    if reported is not None and "libsvm" in quality:
        mine = quality["libsvm"]["objective"]
        if abs(mine + reported) > 1e-6 * abs(reported) + 1e-6:
            print(f"  WARNING {where}: LIBSVM objective {mine} assessed, {-reported} reported", file=sys.stderr)
    for w, q in quality.items():
        if abs(q["sum"]) > 1e-6 * C * p["n"] ** 0.5 or q["box_violation"] > 1e-12 * C:
            print(f"  WARNING {where}: {LABEL[w]} infeasible (sum {q['sum']:.1e}, "
                  f"box violation {q['box_violation']:.1e})", file=sys.stderr)


# ---- one problem ----

def prepare(args, name, n_wanted):
    X, y = make_problem(name, n_wanted)
    text = as_text(X)
    X = text.astype(np.float64)
    n, d = X.shape
    base = os.path.join(args.work, f"{name}-{n}")
    write_data(base, X, text, y)
    return {"name": name, "n": n, "d": d, "gamma": 1.0 / (d * X.var()), "X": X, "y": y,
            "base": base, "data_mb": X.nbytes / 2**20}


def contenders_for(args, p, dropped):
    chosen = []
    for who in args.contenders:
        if who in dropped:
            continue
        if who in ("pelkodata", "pelkodata1") and not args.have_pelkodata:
            continue
        if who == "matrix" and (p["n"] > args.matrix_max or 24.0 * p["n"] ** 2 > 0.8 * available_bytes()):
            continue
        if who == "sklearn" and p["n"] > args.sklearn_max:
            continue
        chosen.append(who)
    return chosen


def available_bytes():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


def cpu_times():
    """(steal, total) jiffies of all CPUs since boot, from /proc/stat."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    return fields[7] if len(fields) > 7 else 0, sum(fields[:8])


def measure(args, p, C, dropped, baselines):
    steal0, total0 = cpu_times()
    who_list = contenders_for(args, p, dropped)
    runs = {w: [] for w in who_list}
    out = {w: f"{p['base']}-C{C:g}-{w}.{'model' if w == 'libsvm' else 'x'}" for w in who_list}
    active = list(who_list)
    for rep in range(args.reps):
        k = rep % len(active) if active else 0
        order = active[k:] + active[:k]
        for w in order:
            m = run_contender(args, w, p, C, out[w])
            runs[w].append(m)
            state = "timed out" if m["timed_out"] else f"{m['seconds']:.3f} s"
            print(f"  {p['name']} n={p['n']} C={C:g} rep {rep + 1}: {LABEL[w]} {state}, "
                  f"peak {m['peak_mb']:.0f} MB", file=sys.stderr, flush=True)
            if m["timed_out"]:
                active.remove(w)
                dropped.add(w)

    solutions = {}
    for w in who_list:
        if not runs[w] or runs[w][-1]["timed_out"]:
            continue
        if w == "libsvm":
            solutions[w] = read_libsvm_model(out[w], p["X"], p["y"])
        else:
            solutions[w] = read_solution(out[w], p["n"])
    t0 = time.perf_counter()
    quality = assess(p["X"], p["y"], C, p["gamma"], solutions, args.eval_threads) if solutions else {}
    print(f"  (assessed in {time.perf_counter() - t0:.1f} s)", file=sys.stderr, flush=True)
    check_assessment(p, C, runs, quality)
    ref = "pelkodata" if "pelkodata" in solutions else ("matrix" if "matrix" in solutions else None)
    same_x = {}
    if ref:
        for w in ("pelkodata1", "matrix"):
            if w in solutions and w != ref:
                same_x[w] = bool(np.array_equal(solutions[w][0], solutions[ref][0])
                                 and solutions[w][1] == solutions[ref][1])
    for f in out.values():
        if os.path.exists(f):
            os.remove(f)

    def med(w):
        times = [m["seconds"] for m in runs[w]]
        return None if not times or None in times else statistics.median(times)

    record = {
        "problem": p["name"], "n": p["n"], "d": p["d"], "gamma": p["gamma"], "C": C,
        "data_mb": p["data_mb"], "baseline_mb": baselines,
        "runs": runs,
        "median": {w: med(w) for w in who_list},
        "timed_out": [w for w in who_list if any(m["timed_out"] for m in runs[w])],
        "peak_mb": {w: max(m["peak_mb"] for m in runs[w] if not m["timed_out"])
                    for w in who_list if any(not m["timed_out"] for m in runs[w])},
        "iterations": {w: runs[w][-1].get("iterations") for w in who_list if runs[w] and not runs[w][-1]["timed_out"]},
        "quality": quality, "reference": ref, "same_x_as_reference": same_x,
        "load_average": os.getloadavg(),
        # On a virtual machine the hypervisor may run other guests on our
        # cores: the share of CPU time stolen while this row ran.
        "steal_fraction": (cpu_times()[0] - steal0) / max(1, cpu_times()[1] - total0),
    }
    peers = [record["median"][w] for w in PEERS if record["median"].get(w)]
    record["best_peer"] = min(peers) if peers else None
    record["ratio"] = {w: record["median"][w] / record["best_peer"]
                       for w in OURS if record["median"].get(w) and record["best_peer"]}
    # A peer that ran out of time is at least the time limit: our ratio to
    # it is at most ours over that limit.
    if not peers and any(w in record["timed_out"] for w in PEERS):
        record["ratio_below"] = {w: record["median"][w] / args.timeout for w in OURS if record["median"].get(w)}
    return record


# ---- table ----

HEADER = ("| problem | n | d | C | pelkodata s | pelkodata 1 thread s | ravelin + pelkomex s | LIBSVM s "
          "| sklearn s | ours / best peer (pelkodata / 1 thread / ravelin + pelkomex) "
          "| iterations | objective (ours) | rel. obj. diff vs 1 thread / ravelin + pelkomex / LIBSVM / sklearn "
          "| KKT gap | SVs | peak MB Octave with data / pelkodata / 1 thread / ravelin + pelkomex / LIBSVM / sklearn |")
RULE = "|" + "---|" * (HEADER.count(" | ") + 1)


def seconds_cell(r, w):
    if w in r["timed_out"]:
        return "> %.0f" % r["timeout"]
    v = r["median"].get(w)
    return "-" if v is None else f"{v:.3f}"


def ratio_cell(r, w):
    if w in r["ratio"]:
        return f"{r['ratio'][w]:.2f}"
    if w in r.get("ratio_below", {}):
        return f"< {r['ratio_below'][w]:.2f}"
    return "-"


def table_row(r):
    q = r["quality"]
    ref = r["reference"] or next(iter(q), None)
    w_ref = q[ref]["objective"] if ref else None

    def rel(w):
        if w == ref or w not in q or w_ref is None:
            return "-"
        if r["same_x_as_reference"].get(w):
            return "same x"
        peer = q[w]["objective"]
        return f"{(w_ref - peer) / abs(peer):+.1e}" if peer else "-"

    def listed(values, fmt):
        return " / ".join(fmt(values[w]) if values.get(w) is not None else "-" for w in CONTENDERS)

    baseline_mb = r["baseline_mb"].get("octave")
    cells = [
        r["problem"], str(r["n"]), str(r["d"]), f"{r['C']:g}",
        *[seconds_cell(r, w) for w in CONTENDERS],
        " / ".join(ratio_cell(r, w) for w in OURS),
        listed(r["iterations"], str),
        f"{w_ref:.6f}" if w_ref is not None else "-",
        " / ".join(rel(w) for w in ("pelkodata1", "matrix", "libsvm", "sklearn")),
        listed({w: q[w]["gap"] for w in q}, lambda v: f"{v:.1e}"),
        listed({w: q[w]["support"] for w in q}, str),
        (f"{baseline_mb:.0f} / " if baseline_mb else "- / ") + listed(r["peak_mb"], lambda v: f"{v:.0f}"),
    ]
    return "| " + " | ".join(cells) + " |"


MEMORY_HEADER = ("| problem | n | d | C | data MB | Octave with data MB | pelkodata + MB | 1 thread + MB "
                 "| ravelin + pelkomex + MB | LIBSVM MB | sklearn MB | sklearn + MB |")
MEMORY_RULE = "|" + "---|" * (MEMORY_HEADER.count(" | ") + 1)


def memory_row(r):
    """Peak resident memory: ours and sklearn as the growth over a host
    process holding only the data, LIBSVM (which reads its own file) and
    sklearn also as the whole process."""
    base, peak = r["baseline_mb"], r["peak_mb"]

    def extra(w, host):
        return f"{peak[w] - base[host]:.0f}" if w in peak and host in base else "-"

    cells = [r["problem"], str(r["n"]), str(r["d"]), f"{r['C']:g}", f"{r['data_mb']:.1f}",
             f"{base['octave']:.0f}", extra("pelkodata", "octave"), extra("pelkodata1", "octave"),
             extra("matrix", "octave"), f"{peak['libsvm']:.0f}" if "libsvm" in peak else "-",
             f"{peak['sklearn']:.0f}" if "sklearn" in peak else "-", extra("sklearn", "python")]
    return "| " + " | ".join(cells) + " |"


def rel_objective(r, w):
    q, ref = r["quality"], r["reference"]
    if not ref or w not in q or w == ref or not q[w]["objective"]:
        return None
    return (q[ref]["objective"] - q[w]["objective"]) / abs(q[w]["objective"])


def target_lines(records):
    """The targets as ratios of medians over the rows where they apply."""
    lines = []
    big = [r for r in records if r["n"] >= 5000 and r["best_peer"]]
    for w, bound in (("pelkodata", 0.2), ("pelkodata1", 0.6), ("matrix", None)):
        rows = [r for r in big if w in r["ratio"]]
        if not rows:
            continue
        ratios = [r["ratio"][w] for r in rows]
        text = (f"- {LABEL[w]} / best peer, n >= 5000: median {statistics.median(ratios):.2f}, "
                f"range {min(ratios):.2f} to {max(ratios):.2f} over {len(rows)} rows")
        if bound:
            missed = [f"{r['problem']} {r['n']} C={r['C']:g} ({r['ratio'][w]:.2f})" for r in rows if r["ratio"][w] > bound]
            text += f"; target <= {bound}: met in {len(rows) - len(missed)} of {len(rows)}"
            if missed:
                text += "; missed: " + ", ".join(missed)
        lines.append(text)
    diffs = [abs(d) for r in records for w in PEERS for d in [rel_objective(r, w)] if d is not None]
    if diffs:
        lines.append(f"- objective of ours against the peers: largest relative difference {max(diffs):.1e} "
                     f"over {len(diffs)} comparisons (target 1e-4)")
    same = [(r, w) for r in records for w, v in r["same_x_as_reference"].items()]
    if same:
        differ = [f"{r['problem']} {r['n']} C={r['C']:g} {LABEL[w]}" for r, w in same if not r["same_x_as_reference"][w]]
        lines.append(f"- x bit for bit equal to pelkodata's in {len(same) - len(differ)} of {len(same)} comparisons"
                     + (": differs for " + ", ".join(differ) if differ else ""))
    for r in records:
        if r["n"] >= 200000 and "pelkodata" in r["peak_mb"]:
            grow = r["peak_mb"]["pelkodata"] - r["baseline_mb"]["octave"]
            lines.append(f"- n = {r['n']} ({r['problem']}, C={r['C']:g}): pelkodata peak {r['peak_mb']['pelkodata']:.0f} MB, "
                         f"{grow:.0f} MB over Octave holding the data ({r['data_mb']:.0f} MB); "
                         f"target: at most the 1024 MB cache + 200 MB")
    return lines


def report(records):
    print(HEADER)
    print(RULE)
    for r in records:
        print(table_row(r))
    print()
    print(MEMORY_HEADER)
    print(MEMORY_RULE)
    for r in records:
        print(memory_row(r))
    print()
    for line in target_lines(records):
        print(line)


# ---- driver ----

def problem_list(args):
    for name in args.sets:
        if name in REAL:
            yield name, None
        elif name in SYNTHETIC:
            for n in args.sizes:
                yield name, n
        else:
            sys.exit(f"unknown problem set {name!r}; known: {', '.join(SYNTHETIC + REAL)}")


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {"cpu": cpu, "cores": os.cpu_count(), "memory_gb": os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") / 2**30,
            "kernel": platform.release(), "load_at_start": os.getloadavg()}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="5000,10000,20000,50000", help="sizes of the synthetic sets (default %(default)s)")
    p.add_argument("--sets", default="gauss,spirals,letters,wide,cancer", help="problem sets (default %(default)s)")
    p.add_argument("--C", default="1,10", help="values of C (default %(default)s)")
    p.add_argument("--reps", type=int, default=3, help="repetitions (default %(default)s)")
    p.add_argument("--quick", action="store_true", help="n = 2000, C = 1, one repetition")
    p.add_argument("--contenders", default=",".join(CONTENDERS), help="subset of %(default)s")
    p.add_argument("--mexdir", default=os.path.join(ROOT, "build", "mex"), help="folder of the modules (default %(default)s)")
    p.add_argument("--matrix-max", type=int, default=20000, help="largest n for ravelin + pelkomex (default %(default)s)")
    p.add_argument("--sklearn-max", type=int, default=50000, help="largest n for sklearn (default %(default)s)")
    p.add_argument("--timeout", type=float, default=900, help="seconds allowed per training process (default %(default)s)")
    p.add_argument("--work", default="/tmp/pelko-train-bench", help="directory for the data files")
    p.add_argument("--json", help="also write every measurement to this file")
    p.add_argument("--eval-threads", type=int, default=8, help="threads assessing the solutions (default %(default)s)")
    p.add_argument("--octave", default="octave-cli")
    p.add_argument("--svm-train", default="svm-train")
    p.add_argument("--python", default="/usr/bin/python3", help="Python with numpy and scikit-learn")
    p.add_argument("--report", help="print the tables of earlier --json files (comma-separated) and stop")
    args = p.parse_args()
    if args.report:
        records = []
        for path in args.report.split(","):
            with open(path) as f:
                records += json.load(f)["records"]
        report(records)
        return
    if args.quick:
        args.sizes, args.C, args.reps = "2000", "1", 1
    args.sizes = [int(s) for s in args.sizes.split(",") if s]
    args.sets = [s for s in args.sets.split(",") if s]
    args.contenders = [c for c in args.contenders.split(",") if c]
    for c in args.contenders:
        if c not in CONTENDERS:
            sys.exit(f"unknown contender {c!r}; known: {', '.join(CONTENDERS)}")
    args.mexdir = os.path.abspath(args.mexdir)
    if not os.path.exists(os.path.join(args.mexdir, "pelkomex.mex")):
        sys.exit(f"no pelkomex.mex in {args.mexdir}; build with -DPELKO_MEX=ON")
    args.have_pelkodata = os.path.exists(os.path.join(args.mexdir, "pelkodata.mex"))
    if not args.have_pelkodata:
        print(f"no pelkodata.mex in {args.mexdir}: its rows are skipped", file=sys.stderr)
    os.makedirs(args.work, exist_ok=True)
    C_values = [float(c) for c in args.C.split(",")]
    where = machine()

    print(HEADER)
    print(RULE, flush=True)
    records = []
    dropped = {}
    for name, n in problem_list(args):
        prob = prepare(args, name, n)
        try:
            baselines = {"octave": baseline(args, "octave", prob)}
            if "sklearn" in args.contenders and prob["n"] <= args.sklearn_max:
                baselines["python"] = baseline(args, "python", prob)
            for C in C_values:
                r = measure(args, prob, C, dropped.setdefault((name, C), set()), baselines)
                r["timeout"] = args.timeout
                r["line"] = table_row(r)
                records.append(r)
                print(r["line"], flush=True)
        finally:
            for ext in (".X", ".y", ".svm", ".baseline"):
                if os.path.exists(prob["base"] + ext):
                    os.remove(prob["base"] + ext)
    print()
    report(records)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": where, "records": [{k: v for k, v in r.items() if k != "line"} for r in records]},
                      f, indent=1)


if __name__ == "__main__":
    main()

"""Trains scikit-learn's SVC on raw data as its users do, for train_bench.py.

usage: train_sklearn.py X.f64 y.f64 n d gamma C x.f64
       train_sklearn.py --baseline X.f64 y.f64 n d

X holds n points of d doubles each, point after point (the C-ordered n-by-d
array SVC takes without a copy); y holds n labels of +-1. The data is loaded
and the library imported before the clock starts; only fit is timed. Writes
the signed dual coefficients (alpha times the label, zero off the support)
followed by the bias, and prints one JSON object. --baseline loads the data
and stops there, so the driver can tell the fit's own memory from the
process's.
"""
import json
import sys
import time

import numpy as np
from sklearn.svm import SVC


def load(xpath, ypath, n, d):
    X = np.fromfile(xpath, dtype=np.float64, count=n * d).reshape((n, d))
    y = np.fromfile(ypath, dtype=np.float64, count=n)
    if X.size != n * d or y.size != n:
        sys.exit("short data file")
    return X, y


def main():
    if sys.argv[1] == "--baseline":
        load(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
        print(json.dumps({"seconds": 0.0, "iterations": -1}))
        return
    xpath, ypath, n, d, gamma, C, out = sys.argv[1:8]
    n, d, gamma, C = int(n), int(d), float(gamma), float(C)
    X, y = load(xpath, ypath, n, d)

    model = SVC(kernel="rbf", gamma=gamma, C=C, tol=1e-3, cache_size=1024)
    t0 = time.perf_counter()
    model.fit(X, y)
    seconds = time.perf_counter() - t0

    # For two classes dual_coef_ is alpha times the label, positive for
    # classes_[1], and the decision value is K x + intercept_.
    sign = 1.0 if model.classes_[1] == 1 else -1.0
    x = np.zeros(n + 1)
    x[model.support_] = sign * model.dual_coef_[0]
    x[n] = sign * model.intercept_[0]
    x.tofile(out)
    iterations = int(np.sum(getattr(model, "n_iter_", [-1])))
    print(json.dumps({"seconds": seconds, "iterations": iterations}))


if __name__ == "__main__":
    main()

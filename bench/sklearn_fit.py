"""Fits scikit-learn's SVC on a precomputed kernel matrix file, for run.py.

usage: sklearn_fit.py K.f64 y.f64 n C x.f64

K holds n*n doubles in column-major order. Only the fit is timed. Writes x
(the signed dual coefficients, zero off the support) followed by the bias,
and prints one JSON object.
"""
import json
import sys
import time

import numpy as np
from sklearn.svm import SVC


def peak_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return -1.0


def main():
    kpath, ypath, n, C, xpath = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    column_major = np.fromfile(kpath, dtype=np.float64, count=n * n).reshape((n, n), order="F")
    # The transpose of the column-major view is a C-ordered view of the same
    # memory, which SVC takes without copying; the matrix is symmetric, so it
    # is the same matrix.
    K = column_major.T
    y = np.fromfile(ypath, dtype=np.float64, count=n)
    loaded_mb = peak_mb()

    model = SVC(kernel="precomputed", C=C, tol=1e-3, cache_size=1024)
    t0 = time.perf_counter()
    model.fit(K, y)
    seconds = time.perf_counter() - t0

    # For two classes dual_coef_ is alpha times the label, positive for
    # classes_[1], and the decision value is K x + intercept_.
    sign = 1.0 if model.classes_[1] == 1 else -1.0
    x = np.zeros(n + 1)
    x[model.support_] = sign * model.dual_coef_[0]
    x[n] = sign * model.intercept_[0]
    x.tofile(xpath)
    iterations = int(np.sum(getattr(model, "n_iter_", [-1])))
    print(json.dumps({"seconds": seconds, "iterations": iterations, "bias": x[n],
                      "loaded_mb": loaded_mb, "peak_mb": peak_mb()}))


if __name__ == "__main__":
    main()

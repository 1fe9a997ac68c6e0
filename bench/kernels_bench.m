## kernels_bench: the sigmoid kernel against LIBSVM's svm-train -t 3, and a
## kernel given as a function handle against the same kernel by name.
##
##   octave-cli bench/kernels_bench.m <folder holding the modules>
##
## Sigmoid: the Wisconsin breast cancer table (data/), standardised, two
## classes, for LIBSVM's default gamma 1/d and coef0 0 and a few other
## settings: whether our solve ends without the option indefinite (the
## toolbox's default for the sigmoid is on), and with it the training
## accuracy and seconds of 'pairs' and 'batch' beside svm-train's (its
## labels from svm-predict), with the share of test labels on which both
## agree. Handle: pelko_train with 'Kernel' @(U, V) exp(...) against
## 'rbf' with 'Solver' 'batch' on generated points, the median seconds of
## three interleaved runs and the host calls of the handle. Run under
## timeout -s KILL.
1;

function K = counted_gauss (U, V, gamma)
  global bench_calls
  bench_calls += 1;
  K = exp (-gamma * max (0, sum (U .^ 2, 2) + sum (V .^ 2, 2)' - 2 * U * V'));
endfunction

function [labels, seconds] = libsvm (X, y, args)
  work = tempname ();
  mkdir (work);
  data = fullfile (work, "train");
  model = fullfile (work, "model");
  out = fullfile (work, "out");
  pelko_write (data, y, X);
  tic;
  system (sprintf ("svm-train -q %s %s %s", args, data, model));
  seconds = toc;
  system (sprintf ("svm-predict -q %s %s %s", data, model, out));
  labels = load (out);
  confirm_recursive_rmdir (false, "local");
  rmdir (work, "s");
endfunction

args = argv ();
here = fileparts (mfilename ("fullpath"));
addpath (fullfile (here, "..", "inst"));
addpath (args{1});
[~, load_text] = system ("uptime");
printf ("uptime: %s", load_text);

M = csvread (fullfile (here, "..", "data", "breast_cancer.csv"), 1, 0);
X = M(:, 1:30);
y = 2 * M(:, 31) - 1;
X = (X - mean (X)) ./ std (X);
d = columns (X);
printf ("\nsigmoid, breast cancer (569 x 30), C = 1\n");
printf ("%-18s %-16s %-22s %-22s %-16s\n", "gamma, coef0", "without option", ...
        "pairs: acc, s", "batch: acc, s", "svm-train: acc, s");
warning ("off", "pelkodata:solveFailed");
for setting = {[1 / d, 0], [0.01, 0], [0.1, 0], [1 / d, -1], [1 / d, 1]}
  g = setting{1}(1);
  c0 = setting{1}(2);
  [~, ~, ~, status] = pelkodata (X', 3, [g c0], y, min (0, y), max (0, y), 0);
  plain = "ends";
  if (status < 0)
    plain = "not convex";
  endif
  row = sprintf ("%-18s %-16s", sprintf ("%.4g, %g", g, c0), plain);
  for solver = {"pairs", "batch"}
    tic;
    model = pelko_train (X, y, "Kernel", "sigmoid", "Gamma", g, "Coef0", c0, "Solver", solver{1});
    seconds = toc;
    ours.(solver{1}) = pelko_predict (model, X);
    row = [row, sprintf(" %-22s", sprintf ("%.3f, %.3f", mean (ours.(solver{1}) == y), seconds))];
  endfor
  [theirs, seconds] = libsvm (X, y, sprintf ("-t 3 -g %.17g -r %.17g -c 1", g, c0));
  row = [row, sprintf(" %-16s", sprintf ("%.3f, %.3f", mean (theirs == y), seconds))];
  printf ("%s  agree: pairs %.3f, batch %.3f\n", row, mean (ours.pairs == theirs), ...
          mean (ours.batch == theirs));
endfor

global bench_calls
randn ("seed", 7);
n = 6000;
X = [randn(n / 2, 20) - 0.3; randn(n / 2, 20) + 0.3];
y = [-ones(n / 2, 1); ones(n / 2, 1)];
gamma = 0.05;
f = @(U, V) counted_gauss (U, V, gamma);
times = zeros (3, 2);
for r = 1:3
  tic;
  pelko_train (X, y, "Gamma", gamma, "Solver", "batch");
  times(r, 1) = toc;
  bench_calls = 0;
  tic;
  pelko_train (X, y, "Kernel", f);
  times(r, 2) = toc;
endfor
printf ("\nGaussian on %d x 20, batch solver: by name %.2f s, as a function handle %.2f s (%d host calls)\n", ...
        n, median (times(:, 1)), median (times(:, 2)), bench_calls);

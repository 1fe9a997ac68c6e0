## solver_bench: pelkodata's two methods, 'pairs' and 'batch', on one and
## on all threads, for the rule behind pelko_train's 'Solver' 'auto'.
##
##   octave-cli bench/solver_bench.m <folder holding the modules> [n d density code ...]
##
## Each n d density code is one problem (default 12000 784 1 2, the dense
## case, and 12000 784 0.2 2, a sparse one): ten clusters of points in
## [0, 1]^d with noise, labels by cluster parity, C = 1, tolerance 1e-3,
## 1024 MB cache, a Gaussian kernel (code 2) with gamma = 1/(d var) or a
## linear one (code 0); density < 1 keeps that share of the entries (at
## random) in a sparse X. Prints per
## solve the seconds (best of `reps`, without the info output, whose true
## gap would add a product with K), the steps and the objective, and the
## batch method's speed-up. Run under timeout -s KILL.
1;

function [X, y, gamma] = clusters (n, d, density)
  randn ("seed", 3);
  rand ("seed", 3);
  k = 10;
  centre = (rand (d, k) < 0.3) .* rand (d, k);
  c = mod (0:n-1, k) + 1;
  X = min (1, max (0, centre(:, c) + 0.35 * randn (d, n)));
  y = 2 * (mod (c', 2) == 1) - 1;
  if (density < 1)
    X = sparse (X .* (rand (d, n) < density));
  endif
  v = full (mean (X(:) .^ 2) - mean (X(:)) ^ 2);
  gamma = 1 / (d * v);
endfunction

function [seconds, steps, w] = solve (X, y, code, gamma, solver, threads, reps)
  C = 1;
  options = struct ("solver", solver, "threads", threads);
  seconds = Inf;
  for r = 1:reps
    tic;
    [x, bias, f, steps] = pelkodata (X, code, gamma, y, min (0, C * y), max (0, C * y), 0, options);
    seconds = min (seconds, toc);
  endfor
  # f = K x + bias from the solver's own gradient: info's objective would
  # add a product with K, which is not the solve's time.
  w = y' * x - x' * (f - bias) / 2;
endfunction

args = argv ();
if (isempty (args))
  error ("usage: octave-cli solver_bench.m <folder holding the modules> [n d density ...]");
endif
cd (make_absolute_filename (args{1}));
problems = [12000 784 1 2; 12000 784 0.2 2];
if (numel (args) > 1)
  problems = reshape (cellfun (@str2double, args(2:end)), 4, [])';
endif
reps = 2;
all_threads = nproc ();
printf ("| n | d | density | code | threads | pairs s | batch s | speed-up | steps pairs / batch | objective pairs / batch |\n");
printf ("|---|---|---|---|---|---|---|---|---|---|\n");
for p = 1:rows (problems)
  [X, y, gamma] = clusters (problems(p, 1), problems(p, 2), problems(p, 3));
  code = problems(p, 4);
  for threads = unique ([1, all_threads])
    [tp, sp, wp] = solve (X, y, code, gamma, "pairs", threads, reps);
    [tb, sb, wb] = solve (X, y, code, gamma, "batch", threads, reps);
    printf ("| %d | %d | %g | %d | %d | %.2f | %.2f | %.2fx | %d / %d | %.6f / %.6f |\n", ...
            problems(p, :), threads, tp, tb, tp / tb, sp, sb, wp, wb);
    fflush (stdout);
  endfor
endfor

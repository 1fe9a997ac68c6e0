## pelkodata_bench: training from data end to end, pelkodata (all threads and
## one) against ravelin + pelkomex, on the same data, with the results
## checked to be identical.
##
##   octave-cli bench/pelkodata_bench.m <folder holding the modules> [N ...]
##
## Data: letter-like points (16 integer features in 0..15, two classes of
## overlapping prototypes), Gaussian kernel with gamma = 1/(d var(X)),
## C = 1 and 10, tolerance 1e-3, 1024 MB cache. Default sizes N = 5000 and
## 10000 (20000 needs 6.4 GB for ravelin's matrix and Octave's copy of it).
## Every timing is the median of three runs interleaved in rotated order.
## Prints a Markdown table; run under timeout -s KILL.
1;

function [X, y] = letter_like (N)
  d = 16;
  classes = 26;
  rand ("seed", 2);
  styles = 2 + 11 * rand (d, 3 * classes);
  letter = floor (classes * rand (1, N));
  style = letter * 3 + floor (3 * rand (1, N)) + 1;
  X = min (15, max (0, round (styles(:, style) + 2 * randn (d, N))));
  y = 2 * (letter' < classes / 2) - 1;
endfunction

function s = run_one (kind, X, y, C, gamma, threads)
  options = struct ();
  if (threads > 0)
    options.threads = threads;
  endif
  lo = min (0, C * y);
  hi = max (0, C * y);
  tic;
  if (strcmp (kind, "matrix"))
    K = ravelin (sparse (X), sparse (X), 2, gamma, options);
    s.kernel_seconds = toc;
    [s.x, ~, ~, s.status] = pelkomex (K, y, lo, hi, 0, options);
    clear K;
  else
    s.kernel_seconds = NaN;
    [s.x, ~, ~, s.status] = pelkodata (X, 2, gamma, y, lo, hi, 0, options);
  endif
  s.seconds = toc;
endfunction

args = argv ();
if (exist ("mexdir", "var") != 1)
  if (isempty (args))
    error ("usage: octave-cli pelkodata_bench.m <folder holding the modules> [N ...]");
  endif
  mexdir = args{1};
  args = args(2:end);
endif
sizes = [5000 10000];
if (! isempty (args))
  sizes = cellfun (@str2double, args)(:)';
endif
cd (make_absolute_filename (mexdir));
randn ("seed", 1);
reps = 3;
all_threads = nproc ();

printf ("| N | C | steps | ravelin + pelkomex, %d threads s | pelkodata, %d threads s | pelkodata, 1 thread s | ravelin + pelkomex, 1 thread s | all threads: matrix / data | 1 thread: matrix / data | x identical |\n",
        all_threads, all_threads);
printf ("|---|---|---|---|---|---|---|---|---|---|\n");
runs = {"matrix", all_threads; "data", all_threads; "data", 1; "matrix", 1};
for N = sizes
  [X, y] = letter_like (N);
  gamma = 1 / (rows (X) * var (X(:)));
  for C = [1 10]
    t = zeros (reps, rows (runs));
    x = cell (1, rows (runs));
    for r = 1:reps
      for k = circshift (1:rows (runs), [0, r - 1])
        s = run_one (runs{k, 1}, X, y, C, gamma, runs{k, 2});
        t(r, k) = s.seconds;
        x{k} = s.x;
        steps = s.status;
      endfor
    endfor
    t = median (t, 1);
    same = isequal (x{:});
    printf ("| %d | %g | %d | %.3f | %.3f | %.3f | %.3f | %.1f | %.1f | %d |\n", N, C, steps,
            t(1), t(2), t(3), t(4), t(1) / t(2), t(4) / t(3), same);
    fflush (stdout);
  endfor
endfor

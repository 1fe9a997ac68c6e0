## ravelin_bench: times the Gaussian kernel of ravelin against the fastest
## vectorised Octave expressions (squared norms, X1'*X2, exp) and checks that
## the values agree.
##
##   octave-cli bench/ravelin_bench.m <folder holding ravelin.mex> [N ...]
##
## Default sizes are N = 2000, 5000 and 10000 points, on dense-ish data (16
## features, nearly all stored) and on very sparse data (10000 features,
## 0.5 % stored). Prints a Markdown table; run under timeout -s KILL.
1;

## Median of reps runs, fewer once a run is slow enough to time alone;
## also returns the last result, for the comparison.
function [t, value] = median_time (f, reps)
  t = [];
  for r = 1:reps
    tic;
    value = f ();
    t(end+1) = toc;
    if (t(end) > 20)
      break;
    endif
  endfor
  t = median (t);
endfunction

## exp(-gamma |u - v|^2) through the norm expansion; the clamp removes the
## small negative distances that cancellation leaves on the diagonal.
function K = gauss_expansion (X, gamma)
  sq = full (sum (X .^ 2, 1));
  K = exp (-gamma * max (sq' + sq - 2 * full (X' * X), 0));
endfunction

function [X, gamma] = dense_ish (N)
  ## Values in 0..15 with about 7 % zeros, as in letter-recognition data.
  X = 15 * rand (16, N);
  X(X < 1) = 0;
  X = sparse (X);
  gamma = 1 / (16 * var (full (X)(:)));
endfunction

function [X, gamma] = very_sparse (N)
  X = sprand (10000, N, 0.005);
  ## Columns are nearly orthogonal, so |u - v|^2 is about twice the mean
  ## squared norm: this gamma keeps the kernel values away from 0 and 1.
  gamma = 1 / (2 * mean (full (sum (X .^ 2, 1))));
endfunction

args = argv ();
if (exist ("mexdir", "var") != 1)
  if (isempty (args))
    error ("usage: octave-cli ravelin_bench.m <folder holding ravelin.mex> [N ...]");
  endif
  mexdir = args{1};
  args = args(2:end);
endif
sizes = [2000 5000 10000];
if (! isempty (args))
  sizes = cellfun (@str2double, args)(:)';
endif
## The module's help file sits next to it; working there keeps a ravelin.m
## elsewhere in the current folder from shadowing the module.
cd (make_absolute_filename (mexdir));
rand ("seed", 1);
reps = 3;

printf ("| data | N | nnz per point | ravelin s | Octave sparse s | Octave full s | ravelin / best Octave | max abs diff |\n");
printf ("|---|---|---|---|---|---|---|---|\n");
sets = {"16 features", @dense_ish; "10000 features, 0.5 %", @very_sparse};
for s = 1:rows (sets)
  for N = sizes
    [X, gamma] = sets{s, 2} (N);
    [t_ravelin, K] = median_time (@() ravelin (X, X, 2, gamma), reps);
    [t_sparse, R] = median_time (@() gauss_expansion (X, gamma), reps);
    diff = max (abs (K(:) - R(:)));
    clear K R;
    ## A full copy of the very sparse data would hold 10000 x N doubles
    ## and is no contender there.
    t_full = NaN;
    if (rows (X) <= 1000)
      Xf = full (X);
      t_full = median_time (@() gauss_expansion (Xf, gamma), reps);
      clear Xf;
    endif
    printf ("| %s | %d | %.1f | %.3f | %.3f | %.3f | %.2f | %.1e |\n", sets{s, 1}, N,
            nnz (X) / N, t_ravelin, t_sparse, t_full,
            t_ravelin / min ([t_sparse, t_full]), diff);
    fflush (stdout);
  endfor
endfor

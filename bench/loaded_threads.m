## loaded_threads: the whole training job on one thread and on all, on a
## machine whose cores are kept busy by other processes.
##
##   bench/loaded_threads.sh [BUSY [REPEATS]]    (starts the load, runs this)
##   octave-cli bench/loaded_threads.m <folder holding the modules> [REPEATS]
##
## Rows: two-class sets of two shifted Gaussian clouds (the low-dimensional
## single solves where one thread used to win under load), a ten-class set
## (one-vs-one pairs in one module call) and 5-fold cross-validation; RBF
## kernel, gamma 1/d, C 1, the toolbox's defaults otherwise. 'Threads' 1 and
## all alternate, REPEATS times (default 5); prints medians, all / one, and
## checks that both give the same model.
1;

function [X, y] = clouds (n, d, classes)
  randn ("state", 1);
  rand ("state", 1);
  y = floor (classes * rand (n, 1)) + 1;
  if (classes == 2)
    centre = [-0.3; 0.3] * ones (1, d);
  else
    centre = 0.8 * randn (classes, d);
  endif
  X = centre(y, :) + randn (n, d);
endfunction

function [seconds, result] = job (kind, X, y, d, threads)
  tic;
  if (strcmp (kind, "crossval"))
    r = pelko_crossval (X, y, "KFold", 5, "Gamma", 1 / d, "C", 1, "Threads", threads);
    result = r.predictions;
  else
    m = pelko_train (X, y, "Gamma", 1 / d, "C", 1, "Threads", threads);
    result = m.coefficients;
  endif
  seconds = toc;
endfunction

args = argv ();
if (isempty (args))
  error ("usage: octave-cli loaded_threads.m <folder holding the modules> [REPEATS]");
endif
here = fileparts (mfilename ("fullpath"));
addpath (fullfile (here, "..", "inst"));
addpath (make_absolute_filename (args{1}));
repeats = 5;
if (numel (args) >= 2) repeats = str2double (args{2}); endif
all_threads = nproc ();

jobs = {"train", 20000, 16, 2; "train", 20000, 4, 2; "train", 5000, 16, 2;
        "train", 8000, 100, 2; "train", 10000, 16, 10; "crossval", 5000, 16, 2};
printf ("| job | n | d | classes | one thread s | %d threads s | all / one | same |\n", all_threads);
printf ("|---|---|---|---|---|---|---|---|\n");
for r = 1:rows (jobs)
  [kind, n, d, classes] = jobs{r, :};
  [X, y] = clouds (n, d, classes);
  T = zeros (repeats, 2);
  same = true;
  for rep = 1:repeats
    [T(rep, 1), one] = job (kind, X, y, d, 1);
    [T(rep, 2), many] = job (kind, X, y, d, all_threads);
    same = same && isequal (one, many);
  endfor
  t = median (T);
  printf ("| %s | %d | %d | %d | %.3f | %.3f | %.2f | %s |\n", kind, n, d, classes, t(1), t(2),
          t(2) / t(1), merge (same, "yes", "NO"));
  fflush (stdout);
endfor

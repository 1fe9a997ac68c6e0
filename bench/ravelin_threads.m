## ravelin_threads: ravelin's Gaussian matrix of one data set against
## itself, N points of 16 features (dense-ish, as letter-recognition data),
## with one thread and with all of them, and optionally the module of an
## earlier build (the four-input call) side by side. Every variant's matrix
## must equal the first one's bit for bit.
##
##   octave-cli bench/ravelin_threads.m <mex folder> [<earlier mex folder>|-] [N ...]
##
## Default sizes N = 5000, 10000, 20000. Prints a Markdown table of median
## wall-clock seconds (3 runs, 1 once a run takes over 10 s) and speed-ups,
## and the host's share: a call with a code that names no kernel, whose
## zeros all threads write, so that what remains is the host's handling of
## an N x N output.
## An N x N matrix takes 8 N^2 bytes, and Octave holds a second copy while
## the call returns: N = 20000 needs about 6.5 GB. Run under timeout -s KILL.
1;

function t = median_time (f, reps)
  t = [];
  for r = 1:reps
    tic;
    f ();
    t(end+1) = toc;
    if (t(end) > 10)
      break;
    endif
  endfor
  t = median (t);
endfunction

args = argv ();
if (isempty (args))
  error ("usage: octave-cli ravelin_threads.m <mex folder> [<earlier mex folder>|-] [N ...]");
endif
addpath (make_absolute_filename (args{1}));
earlier = "";
if (numel (args) >= 2 && ! isempty (regexp (args{2}, '[^0-9]')))
  if (! strcmp (args{2}, "-"))
    earlier = make_absolute_filename (args{2});
  endif
  args = args(2:end);
endif
sizes = [5000 10000 20000];
if (numel (args) >= 2)
  sizes = cellfun (@str2double, args(2:end))(:)';
endif
if (! isempty (earlier))
  ## The earlier module under another name, so both load in this process.
  scratch = tempname ();
  mkdir (scratch);
  copyfile (fullfile (earlier, "ravelin.mex"), fullfile (scratch, "ravelin_earlier.mex"));
  addpath (scratch);
endif
threads = nproc ();
rand ("state", 1);
printf ("| N | earlier build s | threads = 1 s | threads = %d s | 1 / %d | earlier / threads = 1 | host's share s |\n", threads, threads);
printf ("|---|---|---|---|---|---|---|\n");
warning ("off", "ravelin:unknownKernel");
for N = sizes
  X = 15 * rand (16, N);
  X(X < 1) = 0;
  X = sparse (X);
  gamma = 1 / (16 * var (full (X)(:)));
  reference = ravelin (X, X, 2, gamma, struct ("threads", 1));
  t1 = median_time (@() ravelin (X, X, 2, gamma, struct ("threads", 1)), 3);
  K = ravelin (X, X, 2, gamma, struct ("threads", threads));
  same = isequal (K, reference);
  clear K;
  tn = median_time (@() ravelin (X, X, 2, gamma, struct ("threads", threads)), 3);
  te = NaN;
  if (! isempty (earlier))
    K = ravelin_earlier (X, X, 2, gamma);
    same = same && isequal (K, reference);
    clear K;
    te = median_time (@() ravelin_earlier (X, X, 2, gamma), 3);
  endif
  th = median_time (@() ravelin (X, X, 3, [], struct ("threads", threads)), 3);
  clear reference;
  if (! same)
    error ("ravelin_threads: matrices differ at N = %d", N);
  endif
  printf ("| %d | %.3f | %.3f | %.3f | %.1f | %.2f | %.3f |\n", N, te, t1, tn, t1 / tn, te / t1, th);
endfor

## thread_shares: one call of a few big problems, on one thread and on all.
##
##   octave-cli bench/thread_shares.m <folder holding the modules> [N [CLASSES]]
##
## Data: N points (default 12000) of 784 features in [0, 1], CLASSES (default
## 3) classes of 8 overlapping prototypes each; Gaussian kernel, gamma =
## 1/(d var(X)), C = 10, tolerance 1e-3, 1024 MB cache. Times pelko_train
## (one-vs-one: CLASSES*(CLASSES-1)/2 pairs in one pelkodata call) and the
## pelkodata call it makes, with 'Threads' 1 and all, interleaved, median of
## three; checks that both thread counts give the same models bit for bit.
## Prints a Markdown table; run under timeout -s KILL.
1;

function [X, y] = prototypes (N, d, classes)
  rand ("seed", 7);
  randn ("seed", 7);
  styles = 8;
  centre = rand (classes * styles, d);
  which = floor (classes * styles * rand (N, 1)) + 1;
  X = min (1, max (0, centre(which, :) + 0.35 * randn (N, d)));
  y = floor ((which - 1) / styles) + 1;
endfunction

function s = train (X, y, gamma, threads)
  tic;
  s.model = pelko_train (X, y, "C", 10, "Gamma", gamma, "Threads", threads);
  s.seconds = toc;
endfunction

## The module call pelko_train makes for one-vs-one: the pairs' problems
## over X' with an index each.
function s = module_call (Xt, y, gamma, threads)
  k = max (y);
  [a, b] = find (triu (true (k), 1));
  m = numel (a);
  index = cell (m, 1); lab = cell (m, 1); lo = cell (m, 1); hi = cell (m, 1);
  for j = 1:m
    in = find (y == a(j) | y == b(j));
    index{j} = in;
    lab{j} = 2 * (y(in) == a(j)) - 1;
    lo{j} = min (0, 10 * lab{j});
    hi{j} = max (0, 10 * lab{j});
  endfor
  opts = struct ("threads", threads, "index", {index}, "true_gap", false, "solver", "batch");
  tic;
  s.x = pelkodata (Xt, 2, gamma, lab, lo, hi, 0, opts);
  s.seconds = toc;
endfunction

args = argv ();
if (isempty (args))
  error ("usage: octave-cli thread_shares.m <folder holding the modules> [N [CLASSES]]");
endif
here = fileparts (mfilename ("fullpath"));
addpath (fullfile (here, "..", "inst"));
addpath (make_absolute_filename (args{1}));
N = 12000; classes = 3;
if (numel (args) >= 2) N = str2double (args{2}); endif
if (numel (args) >= 3) classes = str2double (args{3}); endif
d = 784;
[X, y] = prototypes (N, d, classes);
Xt = X';
gamma = 1 / (d * var (X(:)));
all_threads = nproc ();
runs = 3;
if (numel (args) >= 4) runs = str2double (args{4}); endif
t = nan (runs, 4);
for r = 1:runs
  for step = circshift (1:4, r - 1)
    switch (step)
      case 1, s = train (X, y, gamma, 1); m1 = s.model;
      case 2, s = train (X, y, gamma, all_threads); mall = s.model;
      case 3, s = module_call (Xt, y, gamma, 1); x1 = s.x;
      case 4, s = module_call (Xt, y, gamma, all_threads); xall = s.x;
    endswitch
    t(r, step) = s.seconds;
  endfor
endfor
## The timing and the cache peak (each solve's budget is shared) aside.
strip = @(m) setfield (m, "info", rmfield (m.info, {"seconds", "cache_peak_bytes"}));
if (! isequaln (strip (m1), strip (mall)) || ! isequal (x1, xall))
  error ("thread_shares: results differ between 1 and %d threads", all_threads);
endif
med = median (t, 1);
[~, load] = system ("cut -d' ' -f1-3 /proc/loadavg");
printf ("%d points x %d, %d classes (%d pairs); load before/after: %s\n", N, d, classes, ...
        classes * (classes - 1) / 2, strtrim (load));
printf ("| call | 1 thread, s | %d threads, s | speed-up |\n|---|---|---|---|\n", all_threads);
printf ("| pelko_train | %.3f | %.3f | %.2f |\n", med(1), med(2), med(1) / med(2));
printf ("| its pelkodata call | %.3f | %.3f | %.2f |\n", med(3), med(4), med(3) / med(4));

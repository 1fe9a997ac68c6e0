## info_cost: what pelkodata's report (the fifth output) and the time
## limit cost, through pelkodata and pelko_train, for builds side by side.
##
##   octave-cli bench/info_cost.m <modules> <toolbox inst/> [<modules> <toolbox inst/> ...]
##
## Data: 8000 x 200 standard normal points, labels the sign of a random
## direction plus noise, Gaussian kernel with gamma = 1/200. For each
## build in turn (rotated three times, so that the builds interleave):
## pelkodata with four outputs and with five (C = 30), pelko_train on the
## same problem, on 1 and 6 threads; then max_seconds / 'MaxSeconds' of
## 0.5, 1 and 2 on one thread at C = 1e4, where the solve meets the limit,
## and 3 at C = 30, where the solve ends before it. Prints one line per
## measurement; run under timeout -s KILL.
1;

function [X, y] = problem ()
  rand ('seed', 1);
  randn ('seed', 1);
  X = randn (200, 8000);
  y = sign (randn (200, 1)' * X + 2 * randn (1, 8000))';
endfunction

function use (modules, toolbox, on)
  if (on)
    addpath (toolbox);
    addpath (modules);   # first: the modules before the help files
  else
    rmpath (modules);
    rmpath (toolbox);
    clear pelkodata pelko_train;   # the next build's, not these
  endif
endfunction

function reports (X, y, label)
  d = rows (X);
  for threads = [1 6]
    C = 30;
    o = struct ('threads', threads);
    tic; [x, b, f, s] = pelkodata (X, 2, 1 / d, y, min (0, C * y), max (0, C * y), 0, o); t4 = toc;
    tic; [x, b, f, s, info] = pelkodata (X, 2, 1 / d, y, min (0, C * y), max (0, C * y), 0, o); t5 = toc;
    tic; m = pelko_train (X', y, 'C', C, 'Gamma', 1 / d, 'Threads', threads); tt = toc;
    printf ("%s threads %d: pelkodata %.2f s, with info %.2f s (solve %.2f s) | pelko_train %.2f s (solve %.2f s)\n",
            label, threads, t4, t5, info.seconds, tt, sum ([m.info.seconds]));
  endfor
  for c = {1e4, 0.5; 1e4, 1; 1e4, 2; 30, 3}'
    [C, limit] = deal (c{:});
    o = struct ('threads', 1, 'max_seconds', limit);
    tic; [x, b, f, s, info] = pelkodata (X, 2, 1 / d, y, min (0, C * y), max (0, C * y), 0, o); t5 = toc;
    tic; m = pelko_train (X', y, 'C', C, 'Gamma', 1 / d, 'Threads', 1, 'MaxSeconds', limit); tt = toc;
    printf ("%s C %g limit %g s: pelkodata %.2f s (solve %.2f s, true_gap %g) | pelko_train %.2f s (solve %.2f s)\n",
            label, C, limit, t5, info.seconds, info.true_gap, tt, sum ([m.info.seconds]));
  endfor
endfunction

builds = reshape (argv (), 2, []);
[X, y] = problem ();
warning ('off', 'all');
for r = 1:3
  for k = 1:columns (builds)
    use (builds{1, k}, builds{2, k}, true);
    reports (X, y, builds{1, k});
    use (builds{1, k}, builds{2, k}, false);
  endfor
endfor

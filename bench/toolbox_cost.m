## toolbox_cost: what pelko_train adds to the pelkodata call it makes.
##
##   octave-cli bench/toolbox_cost.m <folder holding the modules> [RUNS]
##
## For each job, pelko_train and the same module call made directly (the
## problems built here as the toolbox builds them: signed labels, the box
## C, an index per problem, the solver 'auto' picks, no true gap), timed
## interleaved, median of RUNS (default 5). The steps of both are compared,
## so that the two calls are known to be the same solve. Prints a Markdown
## table; run under timeout -s KILL.
1;

function [X, y] = two_blobs (N, d, shift, seed)
  randn ("seed", seed);
  X = randn (N, d);
  y = 2 * (X(:, 1) + 0.5 * randn (N, 1) > 0) - 1;
  X(:, 1) += shift * y;
endfunction

function [X, y] = letter_like (N, classes, seed)
  rand ("seed", seed);
  randn ("seed", seed);
  d = 16;
  styles = 2 + 11 * rand (3 * classes, d);
  letter = floor (classes * rand (N, 1));
  style = letter * 3 + floor (3 * rand (N, 1)) + 1;
  X = min (15, max (0, round (styles(style, :) + 2 * randn (N, d))));
  y = letter + 1;
endfunction

## The one-vs-one problems of codes 1..k, as pelko_train sets them.
function [index, b, lo, hi] = pair_problems (codes, C)
  k = max (codes);
  [first, second] = find (triu (true (k), 1));
  pairs = sortrows ([first, second]);
  P = rows (pairs);
  [index, b, lo, hi] = deal (cell (P, 1));
  for p = 1:P
    members = find (codes == pairs(p, 1) | codes == pairs(p, 2));
    yp = 2 * (codes(members) == pairs(p, 2)) - 1;
    index{p} = members;
    b{p} = yp;
    lo{p} = min (0, C * yp);
    hi{p} = max (0, C * yp);
  endfor
endfunction

function [seconds, steps] = module_call (Xt, codes, C, gamma, solver)
  [index, b, lo, hi] = pair_problems (codes, C);
  opts = struct ("true_gap", false, "solver", solver);
  tic;
  if (numel (b) == 1)
    opts.index = index{1};
    [~, ~, ~, ~, info] = pelkodata (Xt, 2, gamma, b{1}, lo{1}, hi{1}, 0, opts);
  else
    opts.index = index;
    [~, ~, ~, ~, info] = pelkodata (Xt, 2, gamma, b, lo, hi, 0, opts);
  endif
  seconds = toc;
  steps = sum ([info.iterations]);
endfunction

function [seconds, steps] = train (X, y, C, gamma)
  tic;
  model = pelko_train (X, y, "C", C, "Gamma", gamma);
  seconds = toc;
  steps = sum ([model.info.iterations]);
endfunction

args = argv ();
if (isempty (args))
  error ("usage: octave-cli toolbox_cost.m <folder holding the modules> [RUNS]");
endif
here = fileparts (mfilename ("fullpath"));
addpath (fullfile (here, "..", "inst"));
addpath (make_absolute_filename (args{1}));
runs = 5;
if (numel (args) >= 2) runs = str2double (args{2}); endif

## {name, X, y, C}
jobs = {};
[X, y] = two_blobs (2000, 36, 2, 1);  jobs(end + 1, :) = {"2 classes, 2000 x 36, apart", X, y, 1};
[X, y] = two_blobs (5000, 36, 2, 2);  jobs(end + 1, :) = {"2 classes, 5000 x 36, apart", X, y, 1};
[X, y] = two_blobs (5000, 36, 0, 3);  jobs(end + 1, :) = {"2 classes, 5000 x 36, overlapping", X, y, 1};
[X, y] = letter_like (10000, 26, 4);  jobs(end + 1, :) = {"26 classes (325 pairs), 10000 x 16", X, y, 10};

[~, load_before] = system ("cut -d' ' -f1-3 /proc/loadavg");
printf ("| job | pelkodata, s | pelko_train, s | ratio | difference, s |\n|---|---|---|---|---|\n");
for j = 1:rows (jobs)
  [name, X, y, C] = deal (jobs{j, :});
  gamma = 1 / (columns (X) * var (X(:)));
  [~, ~, codes] = unique (y);
  solver = "pairs";
  if (rows (X) >= 4000 && columns (X) >= 100)
    solver = "batch";
  endif
  Xt = X';
  train (X, y, C, gamma);                       # the modules loaded, the pools up
  t = nan (runs, 2);
  for r = 1:runs
    for step = circshift (1:2, r - 1)
      if (step == 1)
        [t(r, 1), s1] = module_call (Xt, codes(:), C, gamma, solver);
      else
        [t(r, 2), s2] = train (X, y, C, gamma);
      endif
    endfor
    if (s1 != s2)
      error ("toolbox_cost: %s: %d steps in the module call, %d in pelko_train", name, s1, s2);
    endif
  endfor
  m = median (t, 1);
  printf ("| %s | %.3f | %.3f | %.2f | %+.3f |\n", name, m(1), m(2), m(2) / m(1), m(2) - m(1));
endfor
[~, load_after] = system ("cut -d' ' -f1-3 /proc/loadavg");
printf ("\nload before %s, after %s\n", strtrim (load_before), strtrim (load_after));

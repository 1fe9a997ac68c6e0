% Warm starts along C: for each problem of bench/run.py and each pair C1 -> C2,
% solves for C1, then for C2 once from 0 (cold) and once from the scaled
% solution x * C2 / C1, clipped into the new box (warm), and prints a
% Markdown row: steps cold / warm, median solve seconds of three (info.seconds),
% and the relative objective difference warm - cold.
%
%   octave-cli bench/warm_start.m <mex folder> [n ...]
%
% The data come from bench/run.py's generators (Debian's /usr/bin/python3
% with numpy), written to a temporary folder.

1;

function [X, y] = problem(name, n, work, here)
  base = fullfile(work, sprintf('%s%d', name, n));
  script = sprintf(['import sys; sys.path.insert(0, "%s"); import run, numpy as np; ' ...
                    'X, y = run.make_problem("%s", %d); ' ...
                    'np.asarray(X, dtype=np.float64).T.tofile("%s_X.f64"); ' ...
                    'y.astype(np.float64).tofile("%s_y.f64"); ' ...
                    'print(X.shape[1], X.shape[0])'], here, name, n, base, base);
  [status, out] = system(sprintf('/usr/bin/python3 -c ''%s''', script));
  if (status != 0)
    error('warm_start:data', 'python3 failed: %s', out);
  end
  dn = sscanf(out, '%d');
  f = fopen([base '_X.f64']); X = reshape(fread(f, Inf, 'double'), dn(1), dn(2)); fclose(f);
  f = fopen([base '_y.f64']); y = fread(f, Inf, 'double'); fclose(f);
end

here = fileparts(mfilename('fullpath'));
args = argv();
addpath(args{1});
sizes = [5000 10000];
if (numel(args) > 1)
  sizes = cellfun(@str2double, args(2:end))(:)';  % argv is a column
end
work = tempname();
mkdir(work);
printf('| problem | n | C1 -> C2 | steps cold | steps warm | warm / cold | s cold | s warm | warm / cold | rel. obj. diff |\n');
printf('|---|---|---|---|---|---|---|---|---|---|\n');
for n = sizes
  for name = {'gauss', 'spirals', 'letters'}
    [X, y] = problem(name{1}, n, work, here);
    d = rows(X);
    K = ravelin(sparse(X), sparse(X), 2, 1 / (d * var(X(:))));
    for pair = [1 2; 10 12; 10 20]'
      [C1, C2] = deal(pair(1), pair(2));
      x1 = pelkomex(K, y, min(0, C1 * y), max(0, C1 * y), 0);
      [lo, hi] = deal(min(0, C2 * y), max(0, C2 * y));
      start = struct('x0', min(max(x1 * (C2 / C1), lo), hi));
      [cold, warm] = deal(zeros(1, 3));
      for r = 1:3
        [~, ~, ~, steps_cold, ic] = pelkomex(K, y, lo, hi, 0);
        [~, ~, ~, steps_warm, iw] = pelkomex(K, y, lo, hi, 0, start);
        [cold(r), warm(r)] = deal(ic.seconds, iw.seconds);
      end
      printf('| %s | %d | %g -> %g | %d | %d | %.2f | %.3f | %.3f | %.2f | %+.1e |\n', ...
             name{1}, n, C1, C2, steps_cold, steps_warm, steps_warm / steps_cold, ...
             median(cold), median(warm), median(warm) / median(cold), ...
             (iw.objective - ic.objective) / abs(ic.objective));
      fflush(stdout);
    end
  end
end
confirm_recursive_rmdir(false);
rmdir(work, 's');

function [x, bias, info] = solve_dual(Xt, index, code, p, b, cmin, cmax, x0, settings)
% Solves  maximise b'x - x'Ax/2  over  cmin <= x <= cmax  with sum(x) held
% at sum(x0), where A(i,j) = kernel(Xt(:,index(i)), Xt(:,index(j))): the
% columns of Xt are points, variables sharing a column share kernel rows.
% SETTINGS holds the verbosity and the module options that the caller set
% (epsgr, cache_size, max_iterations, max_seconds, threads). Returns the
% solution, the bias (midpoint of the extreme gradients) and the solver's
% report.
  options = settings.options;
  if exist('pelkodata', 'file') == 3
    options.index = index;
    if any(x0)
      options.x0 = x0;
    end
    [x, bias, ~, ~, info] = pelkodata(Xt, code, p, b, cmin, cmax, ...
                                      settings.verbosity, options);
  else
    [x, bias, info] = solve_on_matrix(Xt, index, code, p, b, cmin, cmax, x0, ...
                                      settings.verbosity);
  end
end

function [x, bias, info] = solve_on_matrix(Xt, index, code, p, b, cmin, cmax, x0, verbosity)
  % The kernel matrix in full, and a start other than 0 by moving the
  % origin to x0: the module always starts from 0 with sum(x) = 0.
  [cols, ~, at] = unique(index(:));
  K = ravelin(sparse(Xt(:, cols)), sparse(Xt(:, cols)), code, p);
  A = K(at, at);
  clear K;
  shift = A * x0;
  started = tic();
  [x, bias, ~, status] = pelkomex(A, b - shift, cmin - x0, cmax - x0, verbosity);
  seconds = toc(started);
  x = x + x0;
  g = b - A * x;
  up = x < cmax;
  down = x > cmin;
  true_gap = max([g(up); -Inf]) - min([g(down); Inf]);
  info = struct('status', status, 'converged', status >= 0, 'message', '', ...
                'iterations', max(status, 0), 'gap', true_gap, ...
                'true_gap', true_gap, 'objective', b' * x - x' * A * x / 2, ...
                'seconds', seconds, 'cache_peak_bytes', NaN, 'shrinks', NaN, ...
                'active_size', NaN);
end

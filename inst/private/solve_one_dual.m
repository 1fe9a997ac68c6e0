function [x, bias, info] = solve_one_dual(Xt, index, code, p, b, cmin, cmax, x0, settings)
% Solves  maximise b'x - x'Ax/2  over  cmin <= x <= cmax  with sum(x) held
% at sum(x0), where A(i,j) = kernel(Xt(:,index(i)), Xt(:,index(j))): the
% columns of Xt are points, variables sharing a column share kernel rows,
% which are computed on demand. SETTINGS holds the verbosity and the
% module options that the caller set (epsgr, cache_size, max_iterations,
% max_seconds, threads). Returns the solution, the bias (midpoint of the
% extreme gradients) and the solver's report.
  options = settings.options;
  % The model keeps the report, but a true gap recomputed from the data
  % costs about as much as the solve: its true_gap is left NaN.
  options.true_gap = false;
  options.index = index;
  if any(x0)
    options.x0 = x0;
  end
  [x, bias, ~, ~, info] = pelkodata(Xt, code, p, b, cmin, cmax, settings.verbosity, options);
end

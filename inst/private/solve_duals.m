function [x, bias, info] = solve_duals(Xt, index, code, p, b, cmin, cmax, x0, settings)
% SOLVE_DUAL for many problems over the same points and kernel at once:
% INDEX, B, CMIN, CMAX and X0 are cells of one vector per problem, P one
% parameter vector for all or a cell of one per problem. The problems are
% solved concurrently, one per thread, each exactly as SOLVE_DUAL would
% solve it alone. Returns cells of solutions and biases (one per problem,
% in a column) and the reports as a struct array of the same shape.
  options = settings.options;
  options.index = index;
  starts = cellfun(@any, x0);
  if any(starts)
    x0(~starts) = {[]};                % none: x = 0, as SOLVE_DUAL leaves it
    options.x0 = x0;
  end
  [x, bias, ~, ~, info] = pelkodata(Xt, code, p, b, cmin, cmax, settings.verbosity, options);
end

function [x, bias, info] = solve_each_dual(Xt, index, code, b, cmin, cmax, x0, settings, label)
% SOLVE_DUAL_BATCH for the kernels given rather than computed, one problem
% after the other on the host: a precomputed kernel (CODE 4, Xt the
% matrix) by PELKOMEX on the submatrix of each problem's observations, a
% function handle (CODE) by PELKODATA, which calls it a block of rows at a
% time and only from the host thread. With several problems and verbosity
% 1 or more, a line as each ends, as PELKODATA's many-problem form prints.
  P = numel(b);
  x = cell(P, 1);
  bias = cell(P, 1);
  reports = cell(P, 1);
  for k = 1:P
    if isequal(code, 4)
      A = Xt;
      if ~isequal(index{k}, (1:size(Xt, 1))')
        A = Xt(index{k}, index{k});      % the problem's own observations
      end
      [x{k}, bias{k}, reports{k}] = solve_on_matrix(A, b{k}, cmin{k}, cmax{k}, x0{k}, settings);
    else
      [x{k}, bias{k}, reports{k}] = solve_one_dual(Xt, index{k}, code, [], b{k}, cmin{k}, ...
                                                   cmax{k}, x0{k}, settings);
    end
    if P > 1 && settings.verbosity >= 1
      r = reports{k};
      fprintf('%s %d of %d: %s, %d iterations, %.3f s\n', label, k, P, state_of(r), ...
             r.iterations, r.seconds);
    end
  end
  info = vertcat(reports{:});
end

function [x, bias, info] = solve_on_matrix(A, b, cmin, cmax, x0, settings)
  % PELKOMEX takes the solver options only: the method is its own.
  options = settings.options;
  options = rmfield(options, intersect(fieldnames(options), {'solver', 'batch_size'}));
  options.true_gap = false;
  if any(x0)
    options.x0 = x0;
  end
  [x, bias, ~, ~, info] = pelkomex(A, b, cmin, cmax, settings.verbosity, options);
end

function s = state_of(r)
  if r.converged
    s = 'converged';
  elseif r.status < 0 && ~isempty(strfind(r.message, 'limit'))
    s = 'limit reached';
  else
    s = 'failed';
  end
end

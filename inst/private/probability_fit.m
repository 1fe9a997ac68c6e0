function [A, B] = probability_fit(plan, x, bias)
% The sigmoid of each of the model's problems, 1-by-P rows A and B, from
% the solutions X and biases BIAS (cells over all of PLAN.problems, the
% model's first) of the internal folds that PROBABILITY_FOLDS set up: each
% fold's solution gives the decision values of the observations it held
% out, and the sigmoid is fitted to those of the observations with a
% positive bound (a weight of 0 leaves an observation out).
  pr = plan.probability;
  q = plan.problems;
  P = pr.main;
  solved = cumsum([pr.folds.solved]) + P;     % each fold's problem, if solved
  owner = [pr.folds.problem];
  A = zeros(1, P);
  B = zeros(1, P);
  for p = 1:P
    values = held_out_values(plan, q.index{p}, pr.folds(owner == p), solved(owner == p), x, bias);
    keep = q.cmax{p} - q.cmin{p} > 0;
    [A(p), B(p)] = fit_sigmoid(values(keep), q.b{p}(keep));
  end
end

function f = held_out_values(plan, members, folds, solved, x, bias)
  % The decision value of each of a problem's observations (MEMBERS, columns
  % of PLAN.Xt) from its fold's solution, or the fold's constant. The
  % kernel is taken between the held-out observations of every solved fold
  % and the support vectors of any at once, in blocks of observations:
  % fewer and larger calls than fold by fold.
  m = numel(members);
  f = zeros(m, 1);
  fold_of = zeros(m, 1);
  used = false(m, 1);
  for j = 1:numel(folds)
    if folds(j).solved
      fold_of(folds(j).held) = j;
      f(folds(j).held) = bias{solved(j)};
      used(folds(j).train(x{solved(j)} ~= 0)) = true;
    else
      f(folds(j).held) = folds(j).constant;
    end
  end
  rows = find(fold_of);
  used = find(used);
  if isempty(rows) || isempty(used)
    return;
  end
  % W(:, j): fold j's coefficients on the support vectors of all folds.
  at = zeros(m, 1);
  at(used) = 1:numel(used);
  W = zeros(numel(used), numel(folds));
  for j = find([folds.solved])
    xj = x{solved(j)};
    nz = xj ~= 0;
    W(at(folds(j).train(nz)), j) = xj(nz);
  end
  [code, params] = plan.kernel{:};
  SVt = sparse(plan.Xt(:, members(used)));
  block = max(1, floor(2 ^ 23 / numel(used)));     % about 64 MB of kernel values
  for first = 1:block:numel(rows)
    r = rows(first:min(end, first + block - 1));
    % Support vectors by observations: a fold's observations are whole
    % columns, cheap to take apart (rows of a large matrix are not). The
    % sums are elementwise: BLAS's threads, started for each of these small
    % products, cost more than they save.
    K = ravelin(SVt, sparse(plan.Xt(:, members(r))), code, params);
    for j = unique(fold_of(r))'
      mine = fold_of(r) == j;
      f(r(mine)) = f(r(mine)) + sum(K(:, mine) .* W(:, j), 1)';
    end
  end
end

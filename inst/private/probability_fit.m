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
  % and the support vectors of any at once, in blocks of rows: fewer and
  % larger calls than fold by fold.
  f = zeros(numel(members), 1);
  coef = cell(numel(folds), 1);
  used = [];
  for j = 1:numel(folds)
    if ~folds(j).solved
      f(folds(j).held) = folds(j).constant;
      continue;
    end
    coef{j} = [folds(j).train, x{solved(j)}];
    coef{j} = coef{j}(coef{j}(:, 2) ~= 0, :);
    used = [used; coef{j}(:, 1)];
  end
  rows = find(ismember((1:numel(members))', vertcat(folds([folds.solved]).held)));
  if isempty(rows)
    return;
  end
  used = unique(used);
  W = zeros(numel(used), numel(folds));
  fold_of = zeros(numel(members), 1);
  for j = find([folds.solved])
    [~, at] = ismember(coef{j}(:, 1), used);
    W(at, j) = coef{j}(:, 2);
    fold_of(folds(j).held) = j;
    f(folds(j).held) = bias{solved(j)};
  end
  [code, params] = plan.kernel{:};
  SVt = sparse(plan.Xt(:, members(used)));
  block = max(1, floor(2 ^ 23 / max(1, numel(used))));     % about 64 MB of kernel values
  for first = 1:block:numel(rows)
    r = rows(first:min(end, first + block - 1));
    K = ravelin(sparse(plan.Xt(:, members(r))), SVt, code, params);
    for j = unique(fold_of(r))'
      mine = fold_of(r) == j;
      f(r(mine)) = f(r(mine)) + K(mine, :) * W(:, j);
    end
  end
end

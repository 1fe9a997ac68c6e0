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
  values = cell(P, 1);
  for p = 1:P
    values{p} = zeros(numel(q.b{p}), 1);
  end
  [code, params] = plan.kernel{:};
  s = P;
  for fold = pr.folds
    if ~fold.solved
      values{fold.problem}(fold.held) = fold.constant;
      continue;
    end
    s = s + 1;
    members = q.index{fold.problem};
    used = find(x{s});
    f = bias{s} + zeros(numel(fold.held), 1);
    if ~isempty(used)
      K = ravelin(sparse(plan.Xt(:, members(fold.held))), ...
                  sparse(plan.Xt(:, members(fold.train(used)))), code, params);
      f = f + K * x{s}(used);
    end
    values{fold.problem}(fold.held) = f;
  end
  A = zeros(1, P);
  B = zeros(1, P);
  for p = 1:P
    keep = q.cmax{p} - q.cmin{p} > 0;
    [A(p), B(p)] = fit_sigmoid(values{p}(keep), q.b{p}(keep));
  end
end

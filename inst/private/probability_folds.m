function plan = probability_folds(plan, seed)
% Appends to PLAN.problems the problems of the 5-fold cross-validation
% that fits each classifier's sigmoid: for each of the model's problems
% and each fold, the problem restricted to the other folds. They are
% solved with the model's problems, in the same call. PLAN.probability
% says which problem and which held-out observations each belongs to;
% PROBABILITY_FIT makes the sigmoids of their solutions.
%
% A problem's folds are those FOLD_ASSIGNMENT deals its observations by
% their +-1 targets, as PELKO_CROSSVAL deals them for those observations
% alone, with the same SEED. A training part whose observations of
% either side all have a bound of 0 (or are none) leaves nothing to
% solve: its held-out observations get the constant decision value that
% the side present votes for (+1, -1, or 0 for neither).
  k = 5;
  q = plan.problems;
  P = numel(q.b);
  folds = struct('problem', {}, 'held', {}, 'train', {}, 'solved', {}, 'constant', {});
  extra = struct('index', {{}}, 'b', {{}}, 'cmin', {{}}, 'cmax', {{}}, 'x0', {{}});
  for p = 1:P
    y = q.b{p};
    fold = fold_assignment(y, k, seed);
    bounded = q.cmax{p} - q.cmin{p} > 0;
    for f = 1:k
      held = find(fold == f);
      if isempty(held)
        continue;
      end
      train = find(fold ~= f);
      up = any(bounded(train) & y(train) > 0);
      down = any(bounded(train) & y(train) < 0);
      solved = up && down;
      folds(end + 1) = struct('problem', p, 'held', held, 'train', train, 'solved', solved, ...
                              'constant', up - down);
      if solved
        extra.index{end + 1, 1} = q.index{p}(train);
        extra.b{end + 1, 1} = y(train);
        extra.cmin{end + 1, 1} = q.cmin{p}(train);
        extra.cmax{end + 1, 1} = q.cmax{p}(train);
        extra.x0{end + 1, 1} = zeros(numel(train), 1);
      end
    end
  end
  for name = fieldnames(extra)'
    plan.problems.(name{1}) = [q.(name{1}); extra.(name{1})];
  end
  plan.probability = struct('main', P, 'folds', folds);
end

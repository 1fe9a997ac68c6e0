function model = train_finish(plan, x, bias, info)
% The model of PLAN (from TRAIN_PLAN) from the solutions X and biases BIAS
% of its problems (cells, one per problem) and their reports INFO.
  model = plan.model;
  n = model.n_observations;
  switch model.type
    case 'classification'
      P = numel(x);
      % One sparse matrix from the nonzero x of all pairs at once: filling
      % it pair by pair copies it each time.
      members = vertcat(plan.problems.index{:});
      values = vertcat(x{:});
      pair = repelem((1:P)', cellfun(@numel, x(:)));
      nonzero = values ~= 0;
      coef = sparse(members(nonzero), pair(nonzero), values(nonzero), n, P);
      model.bias = [bias{:}];
      model.info = info(:)';
    case 'regression'
      coef = sparse(x{1}(1:n) + x{1}(n + 1:end));
      model.bias = bias{1};
      model.info = info;
    otherwise
      coef = sparse(x{1} / plan.total);
      model.bias = bias{1} / plan.total;
      model.info = info;
  end
  % Support vectors of all pairs, stored once.
  model.sv_index = find(any(coef ~= 0, 2));
  model.coefficients = full(coef(model.sv_index, :));
  model.support_vectors = plan.X(model.sv_index, :);
end

function model = train_finish(plan, x, bias, info)
% The model of PLAN (from TRAIN_PLAN) from the solutions X and biases BIAS
% of its problems (cells, one per problem) and their reports INFO.
  if isfield(plan, 'form') && strncmp(plan.form, 'nu-', 3)
    [x, bias, plan] = nu_solutions(plan, x, bias);
  end
  model = plan.model;
  if ~isempty(plan.probability)
    % The model's problems come first, their internal folds after them.
    [model.probA, model.probB] = probability_fit(plan, x, bias);
    main = 1:plan.probability.main;
    x = x(main);
    bias = bias(main);
    info = info(main);
  end
  n = model.n_observations;
  switch model.type
    case 'classification'
      P = numel(x);
      % One sparse matrix from the nonzero x of all pairs at once: filling
      % it pair by pair copies it each time.
      members = vertcat(plan.problems.index{:});
      values = vertcat(x{:});
      pair = entry_parts(cellfun('numel', x(:)));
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
  if isequal(model.kernel_code, 4)
    % A precomputed kernel has no points: sv_index says which columns of
    % the kernel of new observations the coefficients weigh.
    model.support_vectors = zeros(numel(model.sv_index), 0);
  else
    model.support_vectors = plan.X(model.sv_index, :);
  end
end

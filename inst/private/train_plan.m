function plan = train_plan(X, y, args)
% What PELKO_TRAIN(X, Y, ARGS{:}) solves, checked and set up but not
% solved: the model so far (kernel, classes, standardisation), the data
% as the modules take it (PLAN.Xt, points in columns, or X itself when
% PLAN.settings.options.points_in_rows is set), the solver settings,
% and the dual problems over the columns of Xt as cells of one vector per
% problem (index, b, cmin, cmax, x0), one per pair of classes or a single
% one, and with 'Probability' after them the problems of its internal
% folds (PROBABILITY_FOLDS). TRAIN_FINISH makes the model from their
% solutions.
  opts = train_options(parse_options(args, train_option_names()));
  X = check_data(X, 'X');
  [n, d] = size(X);
  if n == 0 || d == 0
    fail('badData', 'X must have at least one row and one column');
  end
  weights = check_weights(opts.Weights, n);
  opts = check_kernel_choice(opts, X);

  model = struct('type', opts.Type, 'kernel', opts.Kernel, 'gamma', [], ...
                 'coef0', [], 'degree', [], 'kernel_code', [], ...
                 'kernel_params', [], 'C', [], 'epsilon', [], 'nu', [], ...
                 'classes', [], 'pairs', [], 'coding', [], 'n_observations', n, ...
                 'n_features', d, 'sv_index', [], 'support_vectors', [], ...
                 'coefficients', [], 'bias', [], 'probA', [], 'probB', [], ...
                 'standardize', [], 'info', []);
  switch opts.Type
    case 'classification'
      [classes, codes] = encode_labels(y, n);
      if size(classes, 1) < 2
        fail('oneClass', 'y holds a single class: two or more are needed');
      end
      factors = check_class_weights(opts.ClassWeights, codes, size(classes, 1));
      check_class_coverage(weights, codes);
      box = check_box(opts.C * weights .* factors(codes));
      model.classes = classes;
      model.C = opts.C;
      % Two classes are one classifier whichever the coding.
      model.coding = 'onevsone';
      if size(classes, 1) > 2
        model.coding = opts.Coding;
      end
    case 'regression'
      y = regression_targets(y, n);
      box = check_box(opts.C * weights);
      model.C = opts.C;
      model.epsilon = opts.Epsilon;
    case 'nu-classification'
      [classes, codes] = encode_labels(y, n);
      if size(classes, 1) < 2
        fail('oneClass', 'y holds a single class: two or more are needed');
      end
      model.classes = classes;
      model.coding = 'onevsone';
      model.nu = opts.Nu;
    case 'nu-regression'
      y = regression_targets(y, n);
      model.C = opts.C;
      model.nu = opts.Nu;
    otherwise
      box = weights / (opts.Nu * n);
      if sum(box) < 1 - 1e-12
        fail('badOption', '''Weights'' too small for ''Nu'': the bounds w/(Nu n) must sum to 1 or more');
      end
      model.nu = opts.Nu;
  end
  model.type = type_kind(opts.Type);
  start = check_start(opts.Start, model);

  if opts.Standardize
    [X, model.standardize] = standardize_columns(X);
  end
  [model.kernel_code, model.kernel_params, model.gamma] = ...
      kernel_parameters(opts.Kernel, opts.Gamma, opts.Coef0, opts.Degree, X);
  if any(strcmp(opts.Kernel, {'polynomial', 'sigmoid'}))
    model.coef0 = opts.Coef0;
  end
  if strcmp(opts.Kernel, 'polynomial')
    model.degree = opts.Degree;
  end

  % Columns are points for the modules; dense data stays dense. A
  % precomputed kernel is the matrix itself, and large data of few
  % features is read where it is.
  in_rows = ~opts.Probability && reads_rows_in_place(X, model.kernel_code, opts.Kernel);
  if isequal(model.kernel_code, 4) || in_rows
    Xt = X;
  else
    Xt = X';
  end
  kernel = {model.kernel_code, model.kernel_params};
  if isa(opts.Kernel, 'function_handle')
    kernel{1} = opts.Kernel;           % PELKODATA takes it for the code
  end
  plan.model = model;
  plan.X = X;
  plan.Xt = Xt;
  plan.kernel = kernel;
  plan.total = [];
  switch opts.Type
    case 'classification'
      if strcmp(model.coding, 'onevsall')
        plan.problems = rest_problems(codes, box, start);
      else
        [plan.problems, plan.model.pairs] = pair_problems(codes, box, start);
      end
    case 'regression'
      plan.problems = regression_problem(y, box, opts.Epsilon, start);
    case 'nu-classification'
      [plan.problems, plan.model.pairs] = nu_problems(opts.Type, codes, opts.Nu);
    case 'nu-regression'
      plan.problems = nu_problems(opts.Type, y, opts.Nu, opts.C, start);
    otherwise
      plan.total = opts.Nu * n;
      plan.problems = oneclass_problem(box, plan.total, start);
  end
  plan.probability = [];
  if opts.Probability
    plan = probability_folds(plan, opts.Seed);
  end
  plan.form = opts.Type;
  if isfield(plan.problems, 'group')
    % Two sums per problem: the pair method alone holds them.
    if strcmp(opts.Solver, 'batch')
      fail('badOption', '''Solver'' ''batch'' does not apply to ''%s'' (only ''pairs'')', opts.Type);
    end
    opts.Solver = 'pairs';
  end
  if strcmp(opts.Solver, 'auto')
    opts.Solver = auto_solver(cellfun('numel', plan.problems.index), X, opts.Threads);
  end
  plan.settings = solver_settings(opts);
  if isfield(plan.problems, 'group')
    plan.settings.options.group = plan.problems.group;
  end
  if strcmp(opts.Kernel, 'sigmoid')
    % Usually indefinite: a pair of negative curvature goes to its bound
    % instead of ending the solve.
    plan.settings.options.indefinite = true;
  end
  if in_rows
    plan.settings.options.points_in_rows = true;
  end
end

% Whether the modules read the observations in the rows of X where they
% are, instead of a transposed copy: for full data of 64 MB or more, where
% the copy would weigh against the row cache, and of at most 16 features,
% where reading in place slowed the row fills little (more features lie
% in more cache lines apart: 1.5 times as long at 32).
function in_place = reads_rows_in_place(X, code, kernel)
  in_place = ~issparse(X) && ~isa(kernel, 'function_handle') && ~isequal(code, 4) && ...
             size(X, 2) <= 16 && numel(X) * 8 >= 2 ^ 26;
end

function solver = auto_solver(sizes, X, threads)
  % The rule stated in the help of pelko_train, from bench/solver_bench.m
  % and the whole job's 'auto' rows (bench/NOTES.md): the batch method
  % where kernel rows are long and each entry costs enough features that
  % computing rows as blocks pays. From 2000 variables it pays at 100
  % features only where the problems run one per thread: at that length
  % the pass over all variables that ends each round is too short to split
  % well over a problem's share of the threads. A sparse X with half of
  % its entries stored or more is swept as full columns.
  [n, d] = size(X);
  per_entry = d;
  if issparse(X) && nnz(X) < n * d / 2
    per_entry = nnz(X) / n;
  end
  if isempty(threads)
    threads = nproc();
  end
  m = max(sizes);
  one_thread_each = numel(sizes) >= threads;
  if (m >= 4000 && per_entry >= 100) || ...
     (m >= 2000 && (per_entry >= 400 || (per_entry >= 100 && one_thread_each)))
    solver = 'batch';
  else
    solver = 'pairs';
  end
end

% ---- the three problems ----

function [problems, pairs] = pair_problems(codes, box, start)
  % One signed dual per pair of classes: x = alpha .* y, y = -1 for the
  % pair's first class and +1 for its second.
  codes = codes(:);
  k = max(codes);
  n = numel(codes);
  [first, second] = find(triu(true(k), 1));
  pairs = sortrows([first, second]);
  if k == 2
    members = (1:n)';
    sizes = n;
  else
    [members, sizes] = pair_members(codes, k, pairs);
  end
  y = 2 * (codes(members) == pairs(entry_parts(sizes), 2)) - 1;
  problems = signed_problems(members, y, sizes, box, start);
end

% Every pair's observations, pair after pair in the order of PAIRS, each
% pair's ascending (the order a search of codes gives), and their counts.
% All pairs at once: hundreds of them cost more in a loop than their solves.
function [members, sizes] = pair_members(codes, k, pairs)
  n = numel(codes);
  P = size(pairs, 1);
  pair_of = zeros(k);
  pair_of(sub2ind([k, k], pairs(:, 1), pairs(:, 2))) = 1:P;
  pair_of = pair_of + pair_of';
  of_class = codes == 1:k;
  sizes = sum(of_class, 1);
  sizes = sizes(pairs(:, 1))' + sizes(pairs(:, 2))';
  starts = [0; cumsum(sizes)];
  % Observation i of class a comes, in the pair of a and c, after the
  % observations of a and of c before it.
  before = cumsum(of_class, 1) - of_class;
  own = before(sub2ind([n, k], (1:n)', codes));
  other = ~of_class;                  % entry (i, c): the pair of codes(i) and c
  pair = pair_of(codes, :);
  rank = own + before;
  place = starts(pair(other)) + rank(other) + 1;
  observation = repmat((1:n)', 1, k);
  members = zeros(starts(end), 1);
  members(place) = observation(other);
end

% The signed duals over the observations MEMBERS with targets Y (+-1),
% problem after problem in parts of SIZES: their boxes from the bounds
% BOX, problem p's start from column p of the warm start, if any.
function problems = signed_problems(members, y, sizes, box, start)
  cut = @(v) mat2cell(v, sizes, 1);
  bound = box(members) .* y;
  x0 = zeros(size(members));
  if ~isempty(start)
    previous = start.x(sub2ind(size(start.x), members, entry_parts(sizes)));
    x0 = start_point(previous, start.scale, min(0, bound), max(0, bound), 0, sizes);
  end
  problems = struct('index', {cut(members)}, 'b', {cut(y)}, ...
                    'cmin', {cut(min(0, bound))}, 'cmax', {cut(max(0, bound))}, ...
                    'x0', {cut(x0)});
end

function problems = rest_problems(codes, box, start)
  % One signed dual per class over all observations: y = +1 for the
  % class, -1 for the rest.
  k = max(codes);
  n = numel(codes);
  y = 2 * (codes(:) == 1:k) - 1;
  problems = signed_problems(repmat((1:n)', k, 1), y(:), repmat(n, k, 1), box, start);
end

function problems = regression_problem(y, box, epsilon, start)
  % 2n variables: x = [alpha; -alpha*], both halves over the same n points.
  n = numel(y);
  index = [1:n, 1:n]';
  b = [y - epsilon; y + epsilon];
  cmin = [zeros(n, 1); -box];
  cmax = [box; zeros(n, 1)];
  x0 = zeros(2 * n, 1);
  if ~isempty(start)
    % At an optimum with Epsilon > 0 at most one of alpha_i, alpha*_i is
    % nonzero, so their difference tells both.
    beta = start.x;
    x0 = start_point([max(beta, 0); min(beta, 0)], start.scale, cmin, cmax, 0);
  end
  problems = single_problem(index, b, cmin, cmax, x0);
end

function problems = oneclass_problem(box, total, start)
  % Solved scaled by TOTAL = Nu n, as 0 <= a <= TOTAL box, sum(a) = TOTAL:
  % its gradients have the size of the kernel values, so that the
  % tolerance means what it means for the other problems. The model keeps
  % a / TOTAL, summing to 1 (TRAIN_FINISH).
  n = numel(box);
  upper = box * total;
  lower = zeros(n, 1);
  if isempty(start)
    x0 = start_point(lower, 1, lower, upper, total);
  else
    x0 = start_point(start.x * total, 1, lower, upper, total);
  end
  problems = single_problem((1:n)', zeros(n, 1), lower, upper, x0);
end

function problems = single_problem(index, b, cmin, cmax, x0)
  problems = struct('index', {{index}}, 'b', {{b}}, 'cmin', {{cmin}}, 'cmax', {{cmax}}, ...
                    'x0', {{x0}});
end

% ---- options ----

function box = check_box(box)
  if ~all(isfinite(box))
    fail('badOption', '''C'' times the weights overflows: the bounds must be finite');
  end
end

function f = check_class_weights(f, codes, k)
  if isempty(f)
    f = ones(k, 1);
  elseif ischar(f)
    % 'balanced': n / (k n_c), every class weighing as much in total.
    f = numel(codes) ./ (k * accumarray(codes, 1, [k, 1]));
  elseif numel(f) ~= k
    fail('sizeMismatch', '''ClassWeights'' has %d elements for %d classes', numel(f), k);
  end
end

function check_class_coverage(weights, codes)
  % A class whose observations all weigh 0 leaves its pairs one-sided:
  % their models would vote for one class whatever the input.
  present = accumarray(codes, double(weights > 0), [max(codes), 1]);
  k = find(present == 0, 1);
  if ~isempty(k)
    fail('badOption', ['''Weights'' are zero for every observation of class %d ' ...
                       '(of MODEL.classes): each class needs a positive weight'], k);
  end
end

function start = check_start(previous, model)
  % The previous solutions as one column per pair over all n observations,
  % and the factor that maps its box onto the new one.
  start = [];
  if isempty(previous)
    return;
  end
  fields = {'type', 'n_observations', 'classes', 'sv_index', 'coefficients', 'C'};
  if ~isstruct(previous) || ~isscalar(previous) || ~all(isfield(previous, fields))
    fail('badOption', '''Start'' must be a model from pelko_train');
  end
  if ~strcmp(previous.type, model.type) || previous.n_observations ~= model.n_observations
    fail('badOption', '''Start'' must be a model of the same type and data');
  end
  if ~isequal(previous.classes, model.classes)
    fail('badOption', '''Start'' must be a model of the same classes');
  end
  if ~isequal(model_coding(previous), model.coding)
    fail('badOption', '''Start'' must be a model of the same coding');
  end
  start.x = zeros(model.n_observations, size(previous.coefficients, 2));
  start.x(previous.sv_index, :) = previous.coefficients;
  start.scale = 1;
  if ~isempty(model.C)
    start.scale = model.C / previous.C;
  end
end

function coding = model_coding(model)
  % Models made before the coding was recorded are one-vs-one.
  coding = [];
  if isfield(model, 'coding')
    coding = model.coding;
  elseif strcmp(model.type, 'classification')
    coding = 'onevsone';
  end
end

function settings = solver_settings(opts)
  % The module's verbosity argument and options struct, as the option
  % table maps them.
  table = option_table();
  settings.verbosity = opts.Verbose;
  settings.options = struct();
  for r = table(~cellfun(@isempty, {table.module}))'
    if ~strcmp(r.module, 'verbosity') && ~isempty(opts.(r.name))
      settings.options.(r.module) = opts.(r.name);
    end
  end
end

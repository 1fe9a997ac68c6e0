function model = pelko_train(X, y, varargin)
%PELKO_TRAIN Train a support vector machine: classifier, regression or one-class.
%   MODEL = PELKO_TRAIN(X, Y) trains a classifier with a Gaussian kernel on
%   the observations in the rows of X (full or sparse, numeric or logical)
%   and their labels Y (numeric, logical, char rows or a cell array of
%   strings, one label per row of X). Two classes are separated directly;
%   more classes get one classifier per pair of classes (one-vs-one) and
%   PELKO_PREDICT lets them vote.
%
%   MODEL = PELKO_TRAIN(X, Y, NAME, VALUE, ...) sets options (names in any
%   case; an empty value selects the default):
%
%   'Type'          'classification' (default): C-SVM, one-vs-one for more
%                   than two classes.
%                   'regression': epsilon-SVR of the numeric Y.
%                   'oneclass': support of the distribution of X; Y is
%                   ignored (any vector, or []).
%   'Kernel'        'rbf' (default, also 'gaussian'): exp(-Gamma |u - v|^2).
%                   'linear': u'*v.
%                   'polynomial': (Gamma u'*v + Coef0) ^ Degree.
%   'Gamma'         positive scalar, or 'scale' (default): 1/(d var(X)),
%                   the variance over all entries of X (after
%                   standardisation), d the number of columns; or 'auto':
%                   1/d.
%   'Coef0'         polynomial offset, default 0.
%   'Degree'        polynomial degree, default 3.
%   'C'             box constraint, positive, default 1 (not used by
%                   'oneclass').
%   'Epsilon'       half-width of the insensitive tube of 'regression',
%                   >= 0, default 0.1.
%   'Nu'            'oneclass' only, in (0, 1], default 0.5: an upper bound
%                   on the fraction of training points outside and a lower
%                   bound on the fraction of support vectors.
%   'ClassWeights'  one positive factor per class, in the order of
%                   MODEL.classes, multiplying C for that class's
%                   observations (default all 1).
%   'Weights'       one factor >= 0 per observation multiplying its C (for
%                   'oneclass' its bound 1/(Nu n)); default all 1.
%   'Standardize'   true to centre and scale every column of X to unit
%                   standard deviation first (kept in the model and applied
%                   by PELKO_PREDICT); default false.
%   'Tolerance'     stopping tolerance on the gradient gap, default 1e-3.
%   'CacheSize'     kernel row cache budget in MB.
%   'MaxIterations' step limit of each solve (default none).
%   'MaxSeconds'    time limit of each solve (default none). A solve that
%                   reaches a limit keeps the point reached and warns
%                   'pelkodata:limitReached'; MODEL.info says so.
%   'Threads'       worker threads of each solve (default: all cores).
%   'Verbose'       solver verbosity, 0 (default) to 3, as for PELKODATA.
%   'Start'         a model trained before on the same X (and the same
%                   classes): its solutions start the new solves, with the
%                   coefficients that were at their bound moved to the new
%                   bound (C scaled), the others kept, and the whole made
%                   feasible. Along a grid of C this saves steps.
%
%   MODEL is a struct:
%     type, kernel        the 'Type' and 'Kernel' chosen
%     gamma, coef0, degree  kernel parameters (gamma as a number)
%     kernel_code, kernel_params  the same as RAVELIN's CODE and P
%     C, epsilon, nu      the problem parameters
%     classes             the distinct labels, sorted, in their own type
%                         (a column; char labels one per row); [] unless
%                         'classification'
%     pairs               P-by-2 rows into classes, one per classifier: a
%                         positive decision value votes for the second
%                         class of its pair, otherwise for the first. Two
%                         classes give one pair [1 2]; regression and
%                         one-class one solve, pairs = [].
%     n_observations, n_features  the size of the training X
%     sv_index            training rows of the support vectors (of any
%                         pair), stored once for all pairs
%     support_vectors     those rows of X (standardised when asked)
%     coefficients        numel(sv_index)-by-P: the signed dual variables
%                         alpha .* y of each pair (0 where a support vector
%                         is not in the pair); for regression alpha - alpha*
%     bias                1-by-P offsets: decision value of z for pair k =
%                         kernel(z, support_vectors) * coefficients(:, k)
%                         + bias(k)
%     standardize         [] or a struct with fields mean and scale (1-by-d)
%     info                1-by-P struct array, the solver's report of each
%                         solve (see PELKOMEX): status, converged,
%                         iterations, gap, true_gap, objective, seconds,
%                         ...; the objective and gaps of 'oneclass' are
%                         those of the solved scale, sum(alpha) = Nu n
%
%   The problems solved, with K the kernel matrix and c_i = C times the
%   observation's weight and class weight:
%     classification (per pair, y = +-1): maximise sum(alpha) -
%       alpha'(yy'.*K)alpha/2, 0 <= alpha_i <= c_i, y'alpha = 0.
%     regression: maximise y'(a - a*) - Epsilon sum(a + a*) -
%       (a - a*)'K(a - a*)/2, 0 <= a_i, a*_i <= c_i, sum(a - a*) = 0,
%       as 2n variables sharing the n points' kernel rows.
%     oneclass: maximise -a'Ka/2, 0 <= a_i <= w_i/(Nu n), sum(a) = 1; a
%       point z is inside when kernel(z, X)*a + bias > 0 (these decision
%       values are those of the usual form with sum(a) = Nu n divided by
%       Nu n).
%
%   Errors (before any solve): 'pelko:nargin', 'pelko:unknownOption',
%   'pelko:badOption' (a value of the wrong kind or range, an unusable
%   'Start'), 'pelko:badData' (X not a real numeric matrix, or empty),
%   'pelko:notFinite' (NaN or Inf in X, Y or 'Weights'), 'pelko:badLabels',
%   'pelko:sizeMismatch' (Y, 'Weights' or 'ClassWeights' of the wrong
%   length), 'pelko:oneClass' (classification with a single class).
%
%   Example: three classes in the plane.
%     X = [randn(40, 2); randn(40, 2) + 3; randn(40, 2) + [3, -3]];
%     y = [repmat({'a'}, 40, 1); repmat({'b'}, 40, 1); repmat({'c'}, 40, 1)];
%     model = pelko_train(X, y, 'C', 10, 'Gamma', 0.5);
%     size(model.pairs)                   % 3 pairs: a-b, a-c, b-c
%     labels = pelko_predict(model, [0 0; 3 3; 3 -3])
%
%   See also PELKO_PREDICT, PELKO_CROSSVAL, PELKODATA, RAVELIN.

  if nargin < 2
    fail('nargin', 'X and y are required');
  end
  opts = train_options(parse_options(varargin, train_option_names()));
  X = check_data(X, 'X');
  [n, d] = size(X);
  if n == 0 || d == 0
    fail('badData', 'X must have at least one row and one column');
  end
  weights = check_weights(opts.Weights, n);

  model = struct('type', opts.Type, 'kernel', opts.Kernel, 'gamma', [], ...
                 'coef0', [], 'degree', [], 'kernel_code', [], ...
                 'kernel_params', [], 'C', [], 'epsilon', [], 'nu', [], ...
                 'classes', [], 'pairs', [], 'n_observations', n, ...
                 'n_features', d, 'sv_index', [], 'support_vectors', [], ...
                 'coefficients', [], 'bias', [], 'standardize', [], 'info', []);
  switch opts.Type
    case 'classification'
      [classes, codes] = encode_labels(y, n);
      if size(classes, 1) < 2
        fail('oneClass', 'y holds a single class: two or more are needed');
      end
      factors = check_class_weights(opts.ClassWeights, size(classes, 1));
      box = opts.C * weights .* factors(codes);
      model.classes = classes;
      model.C = opts.C;
    case 'regression'
      if ~(isnumeric(y) || islogical(y)) || ~isreal(y)
        fail('badLabels', 'regression needs real numeric y');
      end
      if numel(y) ~= n || ~isvector(y)
        fail('sizeMismatch', 'y has %d values for %d observations', numel(y), n);
      end
      y = double(y(:));
      if ~all(isfinite(y))
        fail('notFinite', 'y holds NaN or Inf');
      end
      box = opts.C * weights;
      model.C = opts.C;
      model.epsilon = opts.Epsilon;
    otherwise
      box = weights / (opts.Nu * n);
      if sum(box) < 1 - 1e-12
        fail('badOption', '''Weights'' too small for ''Nu'': the bounds w/(Nu n) must sum to 1 or more');
      end
      model.nu = opts.Nu;
  end
  start = check_start(opts.Start, model);

  if opts.Standardize
    [X, model.standardize] = standardize(X);
  end
  [model.kernel_code, model.kernel_params, model.gamma] = ...
      kernel_parameters(opts.Kernel, opts.Gamma, opts.Coef0, opts.Degree, X);
  if strcmp(opts.Kernel, 'polynomial')
    model.coef0 = opts.Coef0;
    model.degree = opts.Degree;
  end

  % Columns are points for the modules; dense data stays dense.
  Xt = X';
  settings = solver_settings(opts);
  kernel = {model.kernel_code, model.kernel_params};
  switch opts.Type
    case 'classification'
      [coef, model.bias, model.info, model.pairs] = ...
          train_pairs(Xt, codes, box, kernel, settings, start);
    case 'regression'
      [coef, model.bias, model.info] = train_regression(Xt, y, box, opts.Epsilon, ...
                                                        kernel, settings, start);
    otherwise
      [coef, model.bias, model.info] = train_oneclass(Xt, box, opts.Nu * n, kernel, ...
                                                      settings, start);
  end

  % Support vectors of all pairs, stored once.
  model.sv_index = find(any(coef ~= 0, 2));
  model.coefficients = full(coef(model.sv_index, :));
  model.support_vectors = X(model.sv_index, :);
end

% ---- the three problems ----

function [coef, bias, info, pairs] = train_pairs(Xt, codes, box, kernel, settings, start)
  % One signed dual per pair of classes: x = alpha .* y, y = -1 for the
  % pair's first class and +1 for its second.
  k = max(codes);
  [first, second] = find(triu(true(k), 1));
  pairs = sortrows([first, second]);
  n = numel(codes);
  P = size(pairs, 1);
  members = cell(P, 1);
  y = cell(P, 1);
  cmin = cell(P, 1);
  cmax = cell(P, 1);
  x0 = cell(P, 1);
  for p = 1:P
    members{p} = find(codes == pairs(p, 1) | codes == pairs(p, 2));
    y{p} = 2 * (codes(members{p}) == pairs(p, 2)) - 1;
    cmin{p} = min(0, box(members{p}) .* y{p});
    cmax{p} = max(0, box(members{p}) .* y{p});
    x0{p} = zeros(size(members{p}));
    if ~isempty(start)
      x0{p} = start_point(start.x(members{p}, p), start.scale, cmin{p}, cmax{p}, 0);
    end
  end
  % The pairs are independent: solved all at once, one per thread.
  [x, bias, info] = solve_duals(Xt, members, kernel{:}, y, cmin, cmax, x0, settings);
  bias = [bias{:}];
  info = info';
  solutions = cell(P, 1);
  for p = 1:P
    solutions{p} = [members{p}, p + zeros(size(members{p})), x{p}];
  end
  % One sparse matrix from all pairs at once: filling it pair by pair
  % copies it each time.
  entries = cell2mat(solutions);
  coef = sparse(entries(:, 1), entries(:, 2), entries(:, 3), n, P);
end

function [coef, bias, info] = train_regression(Xt, y, box, epsilon, kernel, settings, start)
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
  [x, bias, info] = solve_dual(Xt, index, kernel{:}, b, cmin, cmax, x0, settings);
  coef = sparse(x(1:n) + x(n + 1:end));
end

function [coef, bias, info] = train_oneclass(Xt, box, total, kernel, settings, start)
  % Solved scaled by TOTAL = Nu n, as 0 <= a <= TOTAL box, sum(a) = TOTAL:
  % its gradients have the size of the kernel values, so that the
  % tolerance means what it means for the other problems. The model keeps
  % a / TOTAL, summing to 1.
  n = numel(box);
  upper = box * total;
  lower = zeros(n, 1);
  if isempty(start)
    x0 = start_point(lower, 1, lower, upper, total);
  else
    x0 = start_point(start.x * total, 1, lower, upper, total);
  end
  [x, bias, info] = solve_dual(Xt, (1:n)', kernel{:}, zeros(n, 1), lower, upper, ...
                               x0, settings);
  coef = sparse(x / total);
  bias = bias / total;
end

% ---- options ----

function w = check_weights(w, n)
  if isempty(w)
    w = ones(n, 1);
    return;
  end
  if ~(isnumeric(w) || islogical(w)) || ~isreal(w) || ~isvector(w)
    fail('badOption', '''Weights'' must be a real vector');
  end
  if numel(w) ~= n
    fail('sizeMismatch', '''Weights'' has %d elements for %d observations', numel(w), n);
  end
  w = double(w(:));
  if ~all(isfinite(w))
    fail('notFinite', '''Weights'' holds NaN or Inf');
  end
  if any(w < 0)
    fail('badOption', '''Weights'' must not be negative');
  end
end

function f = check_class_weights(f, k)
  if isempty(f)
    f = ones(k, 1);
    return;
  end
  if ~isnumeric(f) || ~isreal(f) || ~isvector(f)
    fail('badOption', '''ClassWeights'' must be a real vector');
  end
  if numel(f) ~= k
    fail('sizeMismatch', '''ClassWeights'' has %d elements for %d classes', numel(f), k);
  end
  f = double(f(:));
  if ~all(isfinite(f) & f > 0)
    fail('badOption', '''ClassWeights'' must be positive and finite');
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
  start.x = zeros(model.n_observations, size(previous.coefficients, 2));
  start.x(previous.sv_index, :) = previous.coefficients;
  start.scale = 1;
  if ~isempty(model.C)
    start.scale = model.C / previous.C;
  end
end

function settings = solver_settings(opts)
  map = {'Tolerance', 'epsgr'; 'CacheSize', 'cache_size';
         'MaxIterations', 'max_iterations'; 'MaxSeconds', 'max_seconds';
         'Threads', 'threads'};
  settings.verbosity = opts.Verbose;
  settings.options = struct();
  for k = 1:size(map, 1)
    if ~isempty(opts.(map{k, 1}))
      settings.options.(map{k, 2}) = opts.(map{k, 1});
    end
  end
end

function [X, transform] = standardize(X)
  mu = full(mean(X, 1));
  sigma = full(std(X, 0, 1));
  sigma(sigma == 0) = 1;         % constant columns are only centred
  X = (full(X) - mu) ./ sigma;
  transform = struct('mean', mu, 'scale', sigma);
end

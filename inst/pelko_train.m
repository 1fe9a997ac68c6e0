function model = pelko_train(varargin)
%PELKO_TRAIN Train a support vector machine: classifier, regression or one-class.
%   MODEL = PELKO_TRAIN(X, Y) trains a classifier with a Gaussian kernel on
%   the observations in the rows of X (full or sparse, numeric or logical)
%   and their labels Y (numeric, logical, char rows or a cell array of
%   strings, one label per row of X). Two classes are separated directly;
%   more classes get one classifier per pair of classes (one-vs-one) and
%   PELKO_PREDICT lets them vote.
%
%   MODEL = PELKO_TRAIN(X, Y, NAME, VALUE, ...) sets options (names in any
%   case; an empty value selects the default). Numbers are real scalars in
%   the interval shown (a closed Inf end admits Inf, meaning none). Every
%   value given is checked whatever the Type, and an option that the Type
%   has no use for is an error before any solve, as a bad value is: C for
%   one-class, Epsilon but for regression, Nu but for one-class,
%   ClassWeights but for classification. Gamma, Coef0 and Degree are
%   checked with any kernel and used by those that have them.
%
%   'Type'          'classification' (default): C-SVM, one-vs-one for more
%                   than two classes.
%                   'regression': epsilon-SVR of the numeric Y.
%                   'oneclass': support of the distribution of X; Y is
%                   ignored (any vector, or []).
%   'Kernel'        'rbf' (default, also 'gaussian'): exp(-Gamma |u - v|^2).
%                   'linear': u'*v.
%                   'polynomial': (Gamma u'*v + Coef0) ^ Degree.
%   'Gamma'         in (0, Inf), or 'scale' (default): 1/(d var(X)), the
%                   variance over all entries of X (after
%                   standardisation), d the number of columns; or 'auto':
%                   1/d.
%   'Coef0'         polynomial offset, in (-Inf, Inf), default 0.
%   'Degree'        polynomial degree, a whole number in [0, Inf), default 3.
%   'C'             box constraint, in (0, Inf), default 1; classification
%                   and regression.
%   'Epsilon'       half-width of the insensitive tube, in [0, Inf),
%                   default 0.1; regression only.
%   'Nu'            in (0, 1], default 0.5; oneclass only: an upper bound
%                   on the fraction of training points outside and a lower
%                   bound on the fraction of support vectors.
%   'ClassWeights'  one factor in (0, Inf) per class, in the order of
%                   MODEL.classes, multiplying C for that class's
%                   observations (default all 1); classification only.
%   'Weights'       one factor in [0, Inf) per observation multiplying its
%                   C (for 'oneclass' its bound 1/(Nu n)); default all 1.
%                   Weights all zero, or zero for every observation of a
%                   class, are an error: nothing would be learnt of it.
%   'Standardize'   true to centre and scale every column of X to unit
%                   standard deviation first (kept in the model and applied
%                   by PELKO_PREDICT); default false.
%                   Sparse X is only scaled, not centred, so that it
%                   stays sparse: its support vectors are stored sparse
%                   and PELKO_PREDICT keeps sparse Z sparse. A constant
%                   column keeps the scale 1. Values of any size are fine
%                   (the moments are taken of each column divided by its
%                   largest magnitude).
%   'Tolerance'     stopping tolerance on the gradient gap, in (0, Inf),
%                   default 1e-3 (PELKODATA's epsgr).
%   'CacheSize'     kernel row cache budget in MB, in [0, Inf] (default
%                   PELKODATA's, 1024; Inf for no bound).
%   'MaxIterations' step limit of each solve, a whole number in [1, Inf]
%                   (default Inf, none).
%   'MaxSeconds'    time limit of each solve, in (0, Inf] (default Inf,
%                   none). A solve that reaches a limit keeps the point
%                   reached and warns 'pelkodata:limitReached'; MODEL.info
%                   says so.
%   'Threads'       worker threads of each solve, a whole number in
%                   [1, 1024], the modules' bound (default: all cores).
%   'Solver'        the method of each solve, PELKODATA's solver:
%                   'pairs' (two variables at a time, each kernel row
%                   computed alone), 'batch' (sets of 256 variables, the
%                   rows each set lacks computed together as one block),
%                   or 'auto' (default): 'batch' when the largest problem
%                   has at least 4000 variables (the observations of a
%                   pair of classes; 2n for regression) and a kernel entry
%                   costs at least 100 features (the columns of X, or for
%                   sparse X with less than half of its entries stored,
%                   the entries stored per observation on average);
%                   'pairs' otherwise. Both reach the optimum to within
%                   'Tolerance'. Measured on one core, the batch method
%                   took 1.3 s against 4.6 s for 12000 observations of 784
%                   features (14 s against 42 s with a fifth of them
%                   stored, sparse), 0.2 s against 0.5 s for 8000 of 200,
%                   and about as long or longer below these sizes.
%   'Verbose'       solver verbosity, a whole number in [0, 3], default 0,
%                   as for PELKODATA.
%                   With more than two classes, a line is printed as each
%                   pair's solve ends ("pair 17 of 45: converged, ...").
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
%     standardize         [] or a struct with fields mean and scale (1-by-d;
%                         the mean all 0 for sparse X)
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
%   Errors (before any solve): 'pelko:nargin' (fewer than two arguments,
%   an option without a value), 'pelko:unknownOption', 'pelko:badOption'
%   (a value of the wrong kind or range, an option that does not apply to
%   the Type, weights that leave nothing to train, an unusable 'Start'),
%   'pelko:badData' (X not a real numeric matrix, or empty, or so large or
%   small that its 'scale' gamma or squared distances cannot be represented
%   in double, or linear and polynomial kernel values exceed single
%   precision, about 3.4e38, in which the solver caches kernel rows: scale
%   X), 'pelko:notFinite' (NaN or Inf in X, Y or the weights),
%   'pelko:badLabels', 'pelko:sizeMismatch' (Y, 'Weights' or
%   'ClassWeights' of the wrong length), 'pelko:oneClass'
%   (classification with a single class).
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
  plan = train_plan(varargin{1}, varargin{2}, varargin(3:end));
  p = plan.problems;
  [x, bias, info] = solve_dual_batch(plan.Xt, p.index, plan.kernel{:}, p.b, p.cmin, p.cmax, ...
                                     p.x0, plan.settings, 'pair');
  model = train_finish(plan, x, bias, info);
end

%!test  # 'Standardize' on sparse X scales without centring and stays sparse
%! randn('state', 21);
%! rand('state', 21);
%! X = sprandn(80, 30, 0.1) * spdiags((1:30)', 0, 30, 30);
%! X(:, 7) = 0;                                % an empty column keeps scale 1
%! y = sign(full(X(:, 1) + X(:, 2) - X(:, 3)) + 0.01);
%! sigma = std(full(X));
%! sigma(7) = 1;
%! model = pelko_train(X, y, 'Standardize', true, 'C', 10, 'Gamma', 0.05);
%! assert(model.standardize.mean, zeros(1, 30));
%! assert(model.standardize.scale, sigma, 1e-12 * max(sigma));
%! assert(issparse(model.support_vectors));
%! % The same solve as on the data divided by hand.
%! plain = pelko_train(full(X) ./ sigma, y, 'C', 10, 'Gamma', 0.05);
%! assert(model.sv_index, plain.sv_index);
%! assert(full(model.support_vectors), plain.support_vectors, 1e-12);
%! assert(model.coefficients, plain.coefficients, 1e-8);
%! Z = sprandn(25, 30, 0.2);
%! [labels, scores] = pelko_predict(model, Z);
%! [~, plain_scores] = pelko_predict(plain, full(Z) ./ sigma);
%! assert(scores, plain_scores, 1e-8);
%! [~, full_scores] = pelko_predict(model, full(Z));
%! assert(full_scores, scores, 1e-12);
%! % Gamma 'scale' from the scaled sparse entries, zeros included.
%! Xs = full(X) ./ sigma;
%! scaled = pelko_train(X, y, 'Standardize', true);
%! assert(scaled.gamma, 1 / (30 * var(Xs(:), 1)), 1e-12 * scaled.gamma);

%!test  # 'Standardize' with values near 1e300: mean and scale finite, as in closed form
%! % Columns k * [1 2 3 4 ...]: mean and standard deviation are known exactly
%! % for the unscaled columns; 1e300 on top would square to Inf.
%! base = [(1:40)', 2 * mod((1:40)', 5), -3 * (1:40)'];
%! y = 2 * (base(:, 1) + base(:, 2) > 24) - 1;
%! mu = [20.5, 4, -61.5];
%! sigma = [sqrt(40 * 41 / 12), sqrt(8 * 40 / 39), 3 * sqrt(40 * 41 / 12)];   % n - 1
%! for s = [1, 1e300, -1e300, 1e-300]
%!   model = pelko_train(s * base, y, 'Standardize', true, 'C', 10, 'Gamma', 0.5);
%!   assert(model.standardize.mean, s * mu, 1e-12 * abs(s) * 62);
%!   assert(model.standardize.scale, abs(s) * sigma, 1e-12 * abs(s) * 36);
%!   plain = pelko_train((base - mu) ./ sigma, y, 'C', 10, 'Gamma', 0.5);
%!   [labels, scores] = pelko_predict(model, s * base);
%!   [plain_labels, plain_scores] = pelko_predict(plain, (base - mu) ./ sigma);
%!   assert(labels, plain_labels);
%!   assert(scores, plain_scores, 1e-6);
%! end

%!shared X, y
%! X = [-1 -1; -1 0; 0 -1; -2 -1; -1 -2; 1 1; 1 0; 0 1; 2 1; 1 2];
%! y = [-ones(5, 1); ones(5, 1)];

%!test  # each numeric option: its interval in the help and the message, refused outside, taken at the edge
%! % {option, interval, refused values, accepted edge values, other options}
%! cases = {'C',             '(0, Inf)',    {0, Inf, NaN, -1},      {1e-300, 1e300}, {};
%!          'Gamma',         '(0, Inf)',    {0, Inf, NaN},          {1e-300, 1e300}, {};
%!          'Coef0',         '(-Inf, Inf)', {-Inf, Inf, NaN},       {-5}, {'Kernel', 'polynomial'};
%!          'Degree',        '[0, Inf)',    {2.5, -1, Inf, NaN},    {0, 4}, {'Kernel', 'polynomial'};
%!          'Epsilon',       '[0, Inf)',    {-1, Inf, NaN},         {0}, {'Type', 'regression'};
%!          'Nu',            '(0, 1]',      {0, 1.5, NaN},          {1}, {'Type', 'oneclass'};
%!          'Tolerance',     '(0, Inf)',    {0, Inf, NaN},          {1e-9}, {};
%!          'CacheSize',     '[0, Inf]',    {-1, NaN},              {0, Inf}, {};
%!          'MaxIterations', '[1, Inf]',    {0, 1.5, NaN},          {Inf}, {};
%!          'MaxSeconds',    '(0, Inf]',    {0, -1, NaN},           {Inf}, {};
%!          'Threads',       '[1, 1024]',   {0, 0.5, 1025, 1e9, Inf, NaN}, {1, 1024}, {};
%!          'Verbose',       '[0, 3]',      {-1, 4, 1.5, NaN},      {0}, {}};
%! text = help('pelko_train');
%! for c = 1:rows(cases)
%!   [name, interval, refused, accepted, other] = deal(cases{c, :});
%!   entry = regexp(text, ['\n\s*''' name '''\s.*?(?=\n\s*''\w+''\s|\n\s*\n)'], ...
%!                  'match', 'once');
%!   assert(! isempty(strfind(entry, interval)), 'help of %s lacks %s', name, interval);
%!   for v = refused
%!     try
%!       pelko_train(X, y, other{:}, name, v{1});
%!       error('test:accepted', '%s = %g accepted', name, v{1});
%!     catch err
%!       assert(err.identifier, 'pelko:badOption');
%!       assert(! isempty(strfind(err.message, interval)), err.message);
%!       assert(isempty(strfind(err.message, 'scalar a whole')), err.message);
%!     end
%!   end
%!   for v = accepted
%!     model = pelko_train(X, y, other{:}, name, v{1});
%!     assert(all(isfinite(model.coefficients(:))) && all(isfinite(model.bias)));
%!   end
%! end

%!test  # Threads: the bound the module states, taken, and one more refused
%! bound = regexp(help('pelkodata'), '\n\s*threads\s[^.]*?from 1 to (\d+)', 'tokens', 'once');
%! bound = str2double(bound{1});
%! pelko_train(X, y, 'Threads', bound);
%! try
%!   pelko_train(X, y, 'Threads', bound + 1);
%!   error('test:accepted', 'Threads %d accepted', bound + 1);
%! catch err
%!   assert(err.identifier, 'pelko:badOption');
%! end

%!test  # an option the Type has no use for is refused; under its own Type it is taken
%! % {option, value, Types it applies to}
%! cases = {'C', 2, {'classification', 'regression'};
%!          'Epsilon', 0.2, {'regression'};
%!          'Nu', 0.3, {'oneclass'};
%!          'ClassWeights', [1 2], {'classification'}};
%! types = {'classification', 'regression', 'oneclass'};
%! for c = 1:rows(cases)
%!   [name, value, applies] = deal(cases{c, :});
%!   for t = types
%!     if any(strcmp(t{1}, applies))
%!       model = pelko_train(X, y, 'Type', t{1}, name, value);
%!       assert(model.type, t{1});
%!     else
%!       try
%!         pelko_train(X, y, 'Type', t{1}, name, value);
%!         error('test:accepted', '%s accepted for %s', name, t{1});
%!       catch err
%!         assert(err.identifier, 'pelko:badOption');
%!         assert(! isempty(strfind(err.message, 'does not apply')), err.message);
%!       end
%!     end
%!     % An empty value is the default, given or not.
%!     pelko_train(X, y, 'Type', t{1}, name, []);
%!   end
%! end

%!test  # 'scale' for data whose entries' variance overflows: 1/(d var) from the scaled entries
%! randn('state', 5);
%! big = 1e155 * [1 + 1e-7 * randn(10, 1), -(1 + 1e-7 * randn(10, 1))];
%! model = pelko_train(big, y);
%! % About 5e-311, a subnormal: 13 digits.
%! expected = 1 / (2 * var(big(:) / 1e155, 1));
%! assert(model.gamma * 1e155 * 1e155, expected, 1e-11 * expected);
%! % Power-of-2 scaling is exact: gamma of 2^k X is gamma of X over 4^k.
%! assert(pelko_train(X * 2^300, y).gamma, pelko_train(X, y).gamma * 2^-600);

%!error id=pelko:badData pelko_train(X * 1e300, y)                 # 'scale' underflows
%!error id=pelko:badData pelko_train(X * 1e-300, y)                # 'scale' overflows
%!error id=pelko:badData pelko_train(X * 1e300, y, 'Gamma', 1)     # distances overflow
%!error id=pelko:badData pelko_train(X * 1e200, y, 'Kernel', 'linear')
%!error id=pelko:badData pelko_train(X, y, 'Kernel', 'polynomial', 'Gamma', 1, 'Degree', 400, 'Coef0', 1)
%!error id=pelko:notFinite pelko_train(X, [y(1:9); Inf])
%!error id=pelko:notFinite pelko_train(X, [-Inf; y(2:10)])
%!error id=pelko:notFinite pelko_train(X, y, 'ClassWeights', [1 Inf])
%!error id=pelko:notFinite pelko_train(X, y, 'Weights', [Inf; ones(9, 1)])
%!error id=pelko:badOption pelko_train(X, y, 'C', 1e300, 'Weights', [1e300; ones(9, 1)])
%!error id=pelko:badOption pelko_train(X, y, 'Weights', zeros(10, 1))
%!error id=pelko:badOption pelko_train(X, y, 'Weights', [zeros(5, 1); ones(5, 1)])
%!error id=pelko:badOption pelko_train(X, [y(1:9); 3], 'Weights', [ones(9, 1); 0])
%!error id=pelko:badOption pelko_train(X, y, 'Type', 'regression', 'Weights', zeros(10, 1))
%!error id=pelko:badOption pelko_train(X, [], 'Type', 'oneclass', 'Weights', zeros(10, 1))
%!error id=pelko:badOption pelko_train(X, y, 'Gamma', 'wide')
%!error id=pelko:badOption pelko_train(X, y, 'Standardize', NaN)
%!error id=pelko:nargin pelko_train()
%!error id=pelko:nargin pelko_train(X)
%!error id=pelko:badData pelko_train([(1:20)', (20:-1:1)'] / 20, (-1) .^ (1:20)', 'Kernel', 'polynomial', 'Gamma', 1, 'Coef0', 1, 'Degree', 200)
%!error id=pelko:badData pelko_train(1e20 * [(1:20)', (20:-1:1)'], (-1) .^ (1:20)', 'Kernel', 'linear')
%!test  # values just inside single precision are trained, not refused
%! Xs = [(1:20)', (20:-1:1)'] / 20 * sqrt(double(realmax('single')) / 2) * 0.99;
%! model = pelko_train(Xs, (-1) .^ (1:20)', 'Kernel', 'linear');
%! assert(all(isfinite(model.coefficients(:))));

%!test  # Verbose 1 with several classes: a line as each pair ends, every pair once
%! randn('state', 41);
%! X = [randn(15, 2); randn(15, 2) + 3; randn(15, 2) - [3 0]; randn(15, 2) + [0 4]];
%! y = kron((1:4)', ones(15, 1));
%! text = evalc('model = pelko_train(X, y, ''Verbose'', 1);');
%! found = regexp(text, 'pair (\d+) of (\d+): (\w[\w ]*), (\d+) iterations', 'tokens');
%! found = vertcat(found{:});
%! assert(sort(str2double(found(:, 1)))', 1:6);
%! assert(all(strcmp(found(:, 2), '6')));
%! assert(all(strcmp(found(:, 3), 'converged')));
%! % Each pair's count is the one its solve reports.
%! assert(str2double(found(:, 4))', [model.info(str2double(found(:, 1))).iterations]);
%! assert(isempty(strfind(evalc('pelko_train(X, y);'), 'pair ')));

%!test  # 'Solver': both methods reach the same model; 'auto' is the rule of the help
%! randn('state', 44);
%! rand('state', 44);
%! small = [randn(60, 3); randn(60, 3) + 1.5];
%! labels = [-ones(60, 1); ones(60, 1)];
%! wide = [randn(2000, 100); randn(2000, 100) + 0.2];
%! wide_labels = [-ones(2000, 1); ones(2000, 1)];
%! half = sparse(wide .* (rand(size(wide)) < 0.6));
%! thin = sparse([wide, wide, wide] .* (rand(4000, 300) < 0.4));  % 120 stored per row, 96 in 240
%! % {X, y, Type, Kernel, the method 'auto' names, both solved to the end}
%! cases = {small,           labels,               'classification', 'rbf',    'pairs', true;
%!          small,           small(:, 1),          'regression',     'rbf',    'pairs', true;
%!          wide,            wide_labels,          'classification', 'rbf',    'batch', true;
%!          wide(1:2000, :), wide(1:2000, 1),      'regression',     'rbf',    'batch', true;
%!          wide(1:3999, :), wide_labels(1:3999),  'classification', 'rbf',    'pairs', false;
%!          wide(:, 1:99),   wide_labels,          'classification', 'rbf',    'pairs', false;
%!          half,            wide_labels,          'classification', 'rbf',    'batch', false;
%!          thin,            wide_labels,          'classification', 'rbf',    'batch', false;
%!          thin(:, 1:240),  wide_labels,          'classification', 'linear', 'pairs', false};
%! warning('off', 'pelkodata:limitReached', 'local');
%! for c = 1:rows(cases)
%!   [Xc, yc, type, kernel, chosen, to_the_end] = deal(cases{c, :});
%!   args = {Xc, yc, 'Type', type, 'Kernel', kernel, 'Gamma', 1 / columns(Xc)};
%!   if (to_the_end)
%!     args(end + 1:end + 2) = {'Tolerance', 1e-5};
%!   else
%!     args(end + 1:end + 2) = {'MaxIterations', 300};  % the choice is all that counts
%!   end
%!   for solver = {'pairs', 'batch'}
%!     models.(solver{1}) = pelko_train(args{:}, 'Solver', solver{1});
%!   end
%!   auto = pelko_train(args{:});
%!   same = models.(chosen);
%!   assert(rmfield(auto, 'info'), rmfield(same, 'info'));
%!   assert(rmfield(auto.info, 'seconds'), rmfield(same.info, 'seconds'));
%!   if (to_the_end)
%!     assert(all([models.pairs.info.converged, models.batch.info.converged]));
%!     [~, pairs_scores] = pelko_predict(models.pairs, Xc(1:50, :));
%!     [~, batch_scores] = pelko_predict(models.batch, Xc(1:50, :));
%!     assert(batch_scores, pairs_scores, 1e-3 * max(1, max(abs(pairs_scores(:)))));
%!   end
%! end
%!error <'Solver' must be one of: auto, pairs, batch> pelko_train(X, y, 'Solver', 'fast')
%!error id=pelko:badOption pelko_train(X, y, 'Solver', 2)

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
%                   by PELKO_PREDICT); default false. Sparse X is only
%                   scaled, not centred, so that it stays sparse: its
%                   support vectors are stored sparse and PELKO_PREDICT
%                   keeps sparse Z sparse. A constant column keeps the
%                   scale 1. Values of any size are fine (the moments are
%                   taken of each column divided by its largest magnitude).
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
  plan = train_plan(X, y, varargin);
  p = plan.problems;
  [x, bias, info] = solve_dual_batch(plan.Xt, p.index, plan.kernel{:}, p.b, p.cmin, p.cmax, ...
                                p.x0, plan.settings);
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

function model = pelko_train(varargin)
%PELKO_TRAIN Train a support vector machine: classifier, regression or one-class.
%   MODEL = PELKO_TRAIN(X, Y) trains a classifier with a Gaussian kernel on
%   the observations in the rows of X (full or sparse, numeric or logical)
%   and their labels Y (numeric, logical, char rows or a cell array of
%   strings, one label per row of X). Two classes are separated directly;
%   more classes get one classifier per pair of classes (one-vs-one) and
%   PELKO_PREDICT lets them vote, or with 'Coding' 'onevsall' one per
%   class against the rest.
%
%   MODEL = PELKO_TRAIN(X, Y, NAME, VALUE, ...) sets options (names in any
%   case; an empty value selects the default). Numbers are real scalars in
%   the interval shown (a closed Inf end admits Inf, meaning none). Every
%   value given is checked whatever the Type, and an option that the Type
%   has no use for is an error before any solve, as a bad value is: C for
%   one-class and nu-classification, Epsilon but for regression, Nu but
%   for one-class and the nu types, ClassWeights and Coding but for
%   classification, Weights for the nu types, Start for nu-classification.
%   Gamma, Coef0 and Degree are checked with any kernel and used by those
%   that have them.
%
%   'Type'          'classification' (default): C-SVM, one-vs-one for more
%                   than two classes.
%                   'regression': epsilon-SVR of the numeric Y.
%                   'oneclass': support of the distribution of X; Y is
%                   ignored (any vector, or []).
%                   'nu-classification': nu-SVM, one-vs-one, with Nu in
%                   place of C (LIBSVM's svm-train -s 1).
%                   'nu-regression': nu-SVR of the numeric Y, with Nu in
%                   place of Epsilon (svm-train -s 4).
%   'Kernel'        'rbf' (default, also 'gaussian'): exp(-Gamma |u - v|^2).
%                   'linear': u'*v.
%                   'polynomial' (also 'poly'): (Gamma u'*v + Coef0) ^
%                   Degree. MODEL.kernel records 'rbf' or 'polynomial'
%                   for either name.
%                   'sigmoid': tanh(Gamma u'*v + Coef0). For most data and
%                   parameters it is not positive semidefinite: a step
%                   along which the objective curves the wrong way takes
%                   the variables to their bound instead of ending the
%                   solve (as LIBSVM does), so the solve ends at a
%                   stationary point, which may depend on the 'Solver'.
%                   'precomputed': X is the n-by-n kernel matrix of the
%                   training observations, X(i, j) = kernel(x_i, x_j)
%                   (real, full, finite), and PELKO_PREDICT takes the
%                   m-by-n kernel between new and training observations.
%                   Each problem is solved by PELKOMEX on its submatrix
%                   (one-vs-one: its pair's observations; regression: the
%                   2n-by-2n matrix of its 2n variables, four times the
%                   memory of X), two variables at a time ('Solver' 'batch'
%                   and 'Standardize' are refused). MODEL.sv_index holds
%                   the support vectors' rows, and support_vectors is empty
%                   (nsv-by-0).
%                   A function handle @(U, V): the kernel matrix between
%                   the rows of U and the rows of V, size(U, 1)-by-size(V,
%                   1), real double and finite. It is called for a block of
%                   rows (the 'batch' solver's working set, at most 256)
%                   against all the training observations at a time, from
%                   the host alone, never entry by entry nor for the whole
%                   n-by-n matrix; the problems of several classes are
%                   solved one after the other ('Solver' 'pairs' is
%                   refused). An error inside it, or a result of the wrong
%                   size or class, ends the solve with
%                   'pelkodata:kernelFailed', NaN or Inf with
%                   'pelkodata:notFinite'. MODEL.kernel keeps the handle
%                   (kernel_code []), which PELKO_PREDICT calls on blocks
%                   of Z and the support vectors.
%   'Gamma'         in (0, Inf), or 'scale' (default): 1/(d var(X)), the
%                   variance over all entries of X (after
%                   standardisation), d the number of columns; or 'auto':
%                   1/d.
%   'Coef0'         polynomial and sigmoid offset, in (-Inf, Inf), default 0.
%   'Degree'        polynomial degree, a whole number in [0, Inf), default 3.
%   'C'             box constraint, in (0, Inf), default 1; classification,
%                   regression and nu-regression.
%   'Epsilon'       half-width of the insensitive tube, in [0, Inf),
%                   default 0.1; regression only.
%   'Nu'            in (0, 1], default 0.5; oneclass and the nu types: an
%                   upper bound on the fraction of training points outside
%                   (oneclass), on the wrong side of the margin
%                   (nu-classification) or outside the tube
%                   (nu-regression), and a lower bound on the fraction of
%                   support vectors. For nu-classification each pair of
%                   classes, of n1 and n2 observations, admits Nu up to
%                   2 min(n1, n2)/(n1 + n2); a larger Nu is an error
%                   ('pelko:badOption') that names the pair and states the
%                   largest Nu it admits and the largest every pair admits.
%   'ClassWeights'  one factor in (0, Inf) per class, in the order of
%                   MODEL.classes, multiplying C for that class's
%                   observations (default all 1); or 'balanced': n/(k n_c)
%                   for class c, with n observations, k classes and n_c
%                   observations in c (the counts, whatever 'Weights'),
%                   so that every class weighs n/k in all; classification
%                   only.
%   'Coding'        with more than two classes, 'onevsone' (default): one
%                   classifier per pair of classes, which vote; or
%                   'onevsall': one per class, that class (+1) against all
%                   the others (-1), each on all n observations, and the
%                   class of the largest decision value predicted (ties to
%                   the class listed first). With two classes both are the
%                   one classifier of the pair. Classification only.
%   'Probability'   true to fit to each classifier (the one of two
%                   classes, each pair, or each class against the rest)
%                   a sigmoid, the probability 1/(1 + exp(A f + B)) of
%                   its positive side at decision value f, for the class
%                   probabilities of PELKO_PREDICT's third output;
%                   default false. A and B minimise Platt's log loss
%                   (targets (N+ + 1)/(N+ + 2) and 1/(N- + 2) for the
%                   N+ positive and N- negative observations) over the
%                   decision values of an internal 5-fold
%                   cross-validation of that classifier's problem, by the
%                   Newton method of Lin, Lin and Weng (2007), as LIBSVM's
%                   svm-train -b 1 does; observations of weight 0 are
%                   left out of the fit, and with 'Standardize' the folds
%                   see the data as the model standardises it. The 5 P fold problems are solved
%                   with the P of the model, all in one call, concurrently
%                   on the threads. Classification only.
%   'Seed'          seed of the shuffle that deals those folds, a whole
%                   number in (-Inf, Inf), default 0: a model trained
%                   again on the same data is the same, on any host, and
%                   the host's random state is not touched. A
%                   classifier's folds are the ones PELKO_CROSSVAL deals
%                   with 'KFold' 5 and the same 'Seed' to that
%                   classifier's observations labelled by side (-1, +1).
%                   Only with 'Probability' true.
%   'Weights'       one factor in [0, Inf) per observation multiplying its
%                   C (for 'oneclass' its bound 1/(Nu n)); default all 1.
%                   The nu types take no weights, as LIBSVM's have none.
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
%                   PELKODATA's, 1024; Inf for no bound). Beyond it and X,
%                   training takes O(n) memory, and a copy of X with the
%                   observations in columns, which the modules read;
%                   except for a full X of at most 16 features and 64 MB
%                   or more, which they read where it lies (PELKODATA's
%                   points_in_rows). A million points of 16 features
%                   trained on 15 threads with 130 MB less that way, in
%                   about 1.1 times the time (medians of 7 and 3 runs).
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
%                   pair of classes, all n for one-vs-all; 2n for
%                   regression) and a kernel entry
%                   costs at least 100 features (the columns of X, or for
%                   sparse X with less than half of its entries stored,
%                   the entries stored per observation on average), or
%                   at least 2000 variables and 400 features, or 2000
%                   and 100 where there are at least as many problems as
%                   'Threads' (they then run one per thread);
%                   'pairs' otherwise. Both reach the optimum to within
%                   'Tolerance'. The nu types hold two sums per problem,
%                   which only 'pairs' does: 'auto' is 'pairs' for them
%                   and 'batch' an error. Measured on one core, the batch method
%                   took 1.3 s against 4.6 s for 12000 observations of 784
%                   features (14 s against 42 s with a fifth of them
%                   stored, sparse), 0.2 s against 0.5 s for 8000 of 200,
%                   3.6 s against 4.3-4.6 s for ten classes of 1000
%                   images of 784 pixels (pairs of 2000; 0.6-1.2 s
%                   against 1.2-1.7 s on all cores; cropped to their
%                   middle 10 x 10 pixels, 0.7 s against 1.1 s, and 0.16 s
%                   against 0.20 s on all cores), and about as long or
%                   longer below these sizes.
%   'Verbose'       solver verbosity, a whole number in [0, 3], default 0,
%                   as for PELKODATA.
%                   With more than two classes, a line is printed as each
%                   pair's solve ends ("pair 17 of 45: converged, ...";
%                   one-vs-all: "class 3 of 10: ..."; with 'Probability',
%                   "problem 50 of 270: ...", the model's problems first,
%                   then their internal folds).
%   'Start'         a model trained before on the same X (and the same
%                   classes and coding): its solutions start the new solves, with the
%                   coefficients that were at their bound moved to the new
%                   bound (C scaled), the others kept, and the whole made
%                   feasible. Along a grid of C this saves steps. Not for
%                   nu-classification, whose solutions are scaled.
%
%   MODEL is a struct:
%     type, kernel        the 'Type' and 'Kernel' chosen; the nu types make
%                         'classification' and 'regression' models (used
%                         as those are), with nu set
%     gamma, coef0, degree  kernel parameters (gamma as a number)
%     kernel_code, kernel_params  the same as PELKODATA's CODE and P (the
%                         sigmoid: 3, [Gamma Coef0]); 4 and [] for
%                         'precomputed', [] and [] for a function handle
%     C, epsilon, nu      the problem parameters; for nu-regression epsilon
%                         is the half-width of the tube that Nu chose (C is
%                         [] for nu-classification)
%     classes             the distinct labels, sorted, in their own type
%                         (a column; char labels one per row); [] unless
%                         'classification'
%     pairs               P-by-2 rows into classes, one per classifier: a
%                         positive decision value votes for the second
%                         class of its pair, otherwise for the first. Two
%                         classes give one pair [1 2]; regression and
%                         one-class one solve, pairs = []. One-vs-all
%                         has none: pairs = [], and P = k classifiers,
%                         classifier c of class c against the rest.
%     coding              classification: 'onevsone', or 'onevsall' (more
%                         than two classes only); [] otherwise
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
%     probA, probB        with 'Probability', 1-by-P: the sigmoid of each
%                         classifier (column of coefficients), the
%                         probability of its positive side (the second
%                         class of its pair; one-vs-all: its class) at
%                         decision value f being
%                         1/(1 + exp(probA(k) f + probB(k))); [] without
%     standardize         [] or a struct with fields mean and scale (1-by-d;
%                         the mean all 0 for sparse X)
%     info                1-by-P struct array, the solver's report of each
%                         solve (see PELKOMEX): status, converged,
%                         iterations, gap, true_gap, objective, seconds,
%                         ...; true_gap is NaN (not measured: it would
%                         cost another pass over the data as long as the
%                         solve) and objective the solver's own, from its
%                         single-precision kernel rows; the objective and
%                         gap of 'oneclass' are those of the solved scale,
%                         sum(alpha) = Nu n
%
%   The problems solved, with K the kernel matrix and c_i = C times the
%   observation's weight and class weight:
%     classification (per pair, y = +-1; one-vs-all: per class, over all
%       observations, y = +1 in the class and -1 outside): maximise sum(alpha) -
%       alpha'(yy'.*K)alpha/2, 0 <= alpha_i <= c_i, y'alpha = 0.
%     regression: maximise y'(a - a*) - Epsilon sum(a + a*) -
%       (a - a*)'K(a - a*)/2, 0 <= a_i, a*_i <= c_i, sum(a - a*) = 0,
%       as 2n variables sharing the n points' kernel rows.
%     nu-classification (per pair, y = +-1, l observations): maximise
%       -alpha'(yy'.*K)alpha/2, 0 <= alpha_i <= 1, the alpha of each class
%       summing to Nu l/2; with r the half-difference of the two classes'
%       multipliers, coefficients alpha .* y / r and bias as LIBSVM's
%       model has them (its objective reported over alpha, unscaled).
%     nu-regression: maximise y'(a - a*) - (a - a*)'K(a - a*)/2,
%       0 <= a_i, a*_i <= C, sum(a) = sum(a*) = C Nu n/2; the offset and
%       epsilon from the two sums' multipliers.
%     oneclass: maximise -a'Ka/2, 0 <= a_i <= w_i/(Nu n), sum(a) = 1; a
%       point z is inside when kernel(z, X)*a + bias > 0 (these decision
%       values are those of the usual form with sum(a) = Nu n divided by
%       Nu n).
%
%   Errors (before any solve): 'pelko:nargin' (fewer than two arguments,
%   an option without a value), 'pelko:unknownOption', 'pelko:badOption'
%   (a value of the wrong kind or range, an option that does not apply to
%   the Type, 'Seed' without 'Probability' true, weights that leave
%   nothing to train, an unusable 'Start', a 'Nu' that a pair of classes
%   cannot admit, or under which a pair's classes overlap:
%   nu-classification then has no margin to scale by),
%   'pelko:badData' (X not a real numeric matrix, or empty, or so large or
%   small that its 'scale' gamma or squared distances cannot be represented
%   in double, or linear and polynomial kernel values exceed single
%   precision, about 3.4e38, in which the solver caches kernel rows: scale
%   X; with 'precomputed', X not full and square), 'pelko:notFinite' (NaN
%   or Inf in X, Y or the weights),
%   'pelko:badLabels', 'pelko:sizeMismatch' (Y, 'Weights' or
%   'ClassWeights' of the wrong length), 'pelko:oneClass'
%   (classification with a single class).
%
%   The solves run in the modules' own code, whatever BLAS the host has:
%   training and then predicting 6000 observations of 784 features took as
%   long with Debian's reference BLAS (libblas3 alone) as with OpenBLAS.
%   Octave's own matrix products are another matter (a 2000-by-784 times
%   784-by-6000 product: 5 s against 0.18 s), so install
%   libopenblas0-pthread, which becomes the host's BLAS.
%
%   Example: class probabilities of two overlapping classes.
%     X = [randn(100, 2) - 1; randn(100, 2) + 1];
%     y = [zeros(100, 1); ones(100, 1)];
%     model = pelko_train(X, y, 'Probability', true, 'Seed', 7);
%     [labels, scores, prob] = pelko_predict(model, [-1 -1; 0 0; 1 1])
%     % prob(:, 2) is the sigmoid of the decision value
%     p1 = 1 ./ (1 + exp(model.probA * scores + model.probB))
%
%   Example: three classes in the plane.
%     X = [randn(40, 2); randn(40, 2) + 3; randn(40, 2) + [3, -3]];
%     y = [repmat({'a'}, 40, 1); repmat({'b'}, 40, 1); repmat({'c'}, 40, 1)];
%     model = pelko_train(X, y, 'C', 10, 'Gamma', 0.5);
%     size(model.pairs)                   % 3 pairs: a-b, a-c, b-c
%     labels = pelko_predict(model, [0 0; 3 3; 3 -3])
%     % one classifier per class against the rest: a score per class
%     ova = pelko_train(X, y, 'C', 10, 'Gamma', 0.5, 'Coding', 'onevsall');
%     [labels, scores] = pelko_predict(ova, [0 0; 3 3; 3 -3])
%
%   Example: the nu forms, as LIBSVM's svm-train -s 1 and -s 4 train them.
%     X = [randn(40, 2) - 1; randn(40, 2) + 1];
%     y = [ones(40, 1); 2 * ones(40, 1)];
%     nuc = pelko_train(X, y, 'Type', 'nu-classification', 'Nu', 0.3, 'Gamma', 0.5);
%     fraction_sv = numel(nuc.sv_index) / 80     % at least Nu
%     labels = pelko_predict(nuc, [-1 -1; 1 1])
%     t = linspace(0, 6, 100)';
%     s = sin(t) + 0.1 * randn(100, 1);
%     nur = pelko_train(t, s, 'Type', 'nu-regression', 'Nu', 0.4, 'C', 3, 'Gamma', 1);
%     tube = nur.epsilon                          % the half-width Nu chose
%     fitted = pelko_predict(nur, t);
%
%   Example: a kernel of your own, as a function and as a matrix.
%     X = [randn(50, 2) - 1; randn(50, 2) + 1];
%     y = [-ones(50, 1); ones(50, 1)];
%     laplace = @(U, V) exp(-sqrt(max(0, sum(U .^ 2, 2) + sum(V .^ 2, 2)' ...
%                                        - 2 * U * V')));
%     own = pelko_train(X, y, 'Kernel', laplace, 'C', 10);
%     pre = pelko_train(laplace(X, X), y, 'Kernel', 'precomputed', 'C', 10);
%     Z = [-1 -1; 0 0; 1 1];
%     [~, by_function] = pelko_predict(own, Z)
%     [~, by_matrix] = pelko_predict(pre, laplace(Z, X))   % the same, to the tolerance
%
%   See also PELKO_PREDICT, PELKO_CROSSVAL, PELKODATA, RAVELIN.


  if nargin < 2
    fail('nargin', 'X and y are required');
  end
  plan = train_plan(varargin{1}, varargin{2}, varargin(3:end));
  p = plan.problems;
  label = 'pair';
  if strcmp(plan.model.coding, 'onevsall')
    label = 'class';
  end
  if ~isempty(plan.probability)
    label = 'problem';                 % the internal folds' count after the model's
  end
  [x, bias, info] = solve_dual_batch(plan.Xt, p.index, plan.kernel{:}, p.b, p.cmin, p.cmax, ...
                                     p.x0, plan.settings, label);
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
%!          'Verbose',       '[0, 3]',      {-1, 4, 1.5, NaN},      {0}, {};
%!          'Seed',          '(-Inf, Inf)', {1.5, Inf, NaN},        {-3, 2 ^ 40}, {'Probability', true}};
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
%! cases = {'C', 2, {'classification', 'regression', 'nu-regression'};
%!          'Epsilon', 0.2, {'regression'};
%!          'Nu', 0.3, {'oneclass', 'nu-classification', 'nu-regression'};
%!          'ClassWeights', [1 2], {'classification'};
%!          'ClassWeights', 'balanced', {'classification'};
%!          'Coding', 'onevsall', {'classification'};
%!          'Probability', true, {'classification'};
%!          'Weights', (1:10)', {'classification', 'regression', 'oneclass'};
%!          'Solver', 'batch', {'classification', 'regression', 'oneclass'}};
%! types = {'classification', 'regression', 'oneclass', 'nu-classification', 'nu-regression'};
%! for c = 1:rows(cases)
%!   [name, value, applies] = deal(cases{c, :});
%!   for t = types
%!     if any(strcmp(t{1}, applies))
%!       model = pelko_train(X, y, 'Type', t{1}, name, value);
%!       assert(model.type, regexprep(t{1}, '^nu-', ''));   % the nu forms' models are the others'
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
%! both = [1:1000, 2001:3000];
%! broad = repmat(wide(both, :), 1, 4);  % 2000 x 400, both classes
%! broad_labels = wide_labels(both);
%! three = wide(1:3000, :);  % three classes of 1000: pairs of 2000
%! three_labels = kron((1:3)', ones(1000, 1));
%! % {X, y, Type, Kernel, Threads, the method 'auto' names, both solved to the end}
%! cases = {small,           labels,               'classification', 'rbf',    2, 'pairs', true;
%!          small,           small(:, 1),          'regression',     'rbf',    2, 'pairs', true;
%!          wide,            wide_labels,          'classification', 'rbf',    2, 'batch', true;
%!          wide(1:2000, :), wide(1:2000, 1),      'regression',     'rbf',    2, 'batch', true;
%!          wide(1:3999, :), wide_labels(1:3999),  'classification', 'rbf',    2, 'pairs', false;
%!          wide(1:3999, :), wide_labels(1:3999),  'classification', 'rbf',    1, 'batch', false;
%!          three,           three_labels,         'classification', 'rbf',    3, 'batch', false;
%!          three,           three_labels,         'classification', 'rbf',    4, 'pairs', false;
%!          three(:, 1:99),  three_labels,         'classification', 'rbf',    1, 'pairs', false;
%!          three(2:end-1, :), three_labels(2:end-1), 'classification', 'rbf', 3, 'pairs', false;
%!          broad,           broad_labels,         'classification', 'rbf',    2, 'batch', false;
%!          broad(2:end, :), broad_labels(2:end),  'classification', 'rbf',    2, 'pairs', false;
%!          broad(:, 1:399), broad_labels,         'classification', 'rbf',    2, 'pairs', false;
%!          wide(:, 1:99),   wide_labels,          'classification', 'rbf',    2, 'pairs', false;
%!          half,            wide_labels,          'classification', 'rbf',    2, 'batch', false;
%!          thin,            wide_labels,          'classification', 'rbf',    2, 'batch', false;
%!          thin(:, 1:240),  wide_labels,          'classification', 'linear', 2, 'pairs', false};
%! warning('off', 'pelkodata:limitReached', 'local');
%! for c = 1:rows(cases)
%!   [Xc, yc, type, kernel, threads, chosen, to_the_end] = deal(cases{c, :});
%!   args = {Xc, yc, 'Type', type, 'Kernel', kernel, 'Gamma', 1 / columns(Xc), 'Threads', threads};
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

%!demo
%! % Three classes (one-vs-one), then regression and one-class estimation.
%! X = [randn(100, 2); randn(100, 2) + 3; randn(100, 2) + [3, -3]];
%! y = [ones(100, 1); 2 * ones(100, 1); 3 * ones(100, 1)];
%! model = pelko_train(X, y, 'C', 10, 'Gamma', 0.5);
%! printf('classes %s, %d pairs, %d support vectors, %d solver steps\n', ...
%!        mat2str(model.classes'), rows(model.pairs), numel(model.sv_index), ...
%!        sum([model.info.iterations]));
%! printf('training accuracy %.1f %%\n', 100 * mean(pelko_predict(model, X) == y));
%! t = linspace(0, 2 * pi, 200)';
%! reg = pelko_train(t, sin(t) + 0.1 * randn(200, 1), 'Type', 'regression', ...
%!                   'C', 10, 'Epsilon', 0.1);
%! printf('regression: %d support vectors, largest error against sin %.3f\n', ...
%!        numel(reg.sv_index), max(abs(pelko_predict(reg, t) - sin(t))));
%! one = pelko_train(randn(300, 2), [], 'Type', 'oneclass', 'Nu', 0.1);
%! printf('one-class: %.0f %% of new points inside\n', ...
%!        100 * mean(pelko_predict(one, randn(1000, 2)) == 1));

%!function [X, y] = two_blobs(n, seed)
%!  % Two overlapping classes in the plane, labels -1 and +1.
%!  randn('state', seed);
%!  X = [randn(n, 2) - 0.8; randn(n, 2) + 0.8];
%!  y = [-ones(n, 1); ones(n, 1)];
%!endfunction

%!test  # labels of every type: one partition, predictions in the labels' type
%! [X, y] = two_blobs(20, 7);
%! Z = [X; 3 * randn(10, 2)];
%! ref = pelko_train(X, y, 'Gamma', 1);
%! [ref_labels, ref_scores] = pelko_predict(ref, Z);
%! names = {'neg'; 'pos'};
%! chars = ['n'; 'p'];
%! typed = {y > 0, [false; true];
%!          int8(y), int8([-1; 1]);
%!          names((y > 0) + 1), names;
%!          chars((y > 0) + 1), chars;
%!          chars((y > 0) + 1)', chars};
%! for t = 1:rows(typed)
%!   [labels_in, classes] = deal(typed{t, :});
%!   model = pelko_train(X, labels_in, 'Gamma', 1);
%!   assert(model.classes, classes);
%!   [labels, scores] = pelko_predict(model, Z);
%!   assert(scores, ref_scores);
%!   assert(labels, classes((ref_labels > 0) + 1, :));
%! end

%!test  # standardisation: the same model as on z-scored data
%! randn('state', 8);
%! X = [100 + 30 * randn(60, 1), 0.01 * randn(60, 1), 5 * ones(60, 1)];
%! y = sign(X(:, 1) - 100 + 3000 * X(:, 2));
%! mu = mean(X);
%! sigma = std(X);
%! sigma(3) = 1;
%! Z = [100 + 30 * randn(20, 1), 0.01 * randn(20, 1), 5 * ones(20, 1)];
%! model = pelko_train(X, y, 'Standardize', true, 'Gamma', 0.3, 'C', 3);
%! plain = pelko_train((X - mu) ./ sigma, y, 'Gamma', 0.3, 'C', 3);
%! assert(model.standardize.mean, mu, 1e-12 * max(abs(mu)));
%! assert(model.standardize.scale, sigma, 1e-12 * max(sigma));
%! [labels, scores] = pelko_predict(model, Z);
%! [plain_labels, plain_scores] = pelko_predict(plain, (Z - mu) ./ sigma);
%! assert(scores, plain_scores, 1e-10);
%! assert(labels, plain_labels);

%!test  # Gamma 'scale' is 1/(d var) over all entries, sparse or full; 'auto' 1/d
%! randn('state', 9);
%! X = randn(30, 4) .* (rand(30, 4) > 0.5);
%! y = sign(randn(30, 1));
%! expected = 1 / (4 * var(X(:), 1));
%! for data = {X, sparse(X)}
%!   model = pelko_train(data{1}, y);
%!   assert(model.gamma, expected, 1e-12 * expected);
%!   assert(model.kernel_params, model.gamma);
%! end
%! model = pelko_train(X, y, 'Gamma', 'auto', 'Kernel', 'polynomial', 'Coef0', 2, 'Degree', 4);
%! assert(model.kernel_code, 1);
%! assert(model.kernel_params, [0.25, 2, 4]);
%! model = pelko_train(ones(5, 2), [1; 1; 2; 2; 2]);
%! assert(model.gamma, 1);

%!test  # a weight of 0 is the same as leaving the observation out
%! [X, y] = two_blobs(25, 10);
%! w = ones(50, 1);
%! out = [3; 7; 30; 41; 42];
%! w(out) = 0;
%! keep = setdiff((1:50)', out);
%! Z = 2 * randn(30, 2);
%! % {type, options}
%! cases = {'classification', {'C', 5};  'regression', {'C', 5, 'Epsilon', 0.2};
%!          'oneclass', {'Nu', 0.4}};
%! for c = 1:rows(cases)
%!   [type, opts] = deal(cases{c, :});
%!   target = y;
%!   if strcmp(type, 'regression')
%!     target = X(:, 1) .^ 2;
%!   end
%!   weighted = pelko_train(X, target, 'Type', type, opts{:}, 'Gamma', 0.5, 'Weights', w);
%!   % One-class bounds are 1/(Nu n): the same bound over the kept points.
%!   if strcmp(type, 'oneclass')
%!     opts{2} = opts{2} * 50 / numel(keep);
%!   end
%!   reduced = pelko_train(X(keep, :), target(keep), 'Type', type, opts{:}, 'Gamma', 0.5);
%!   assert(isempty(intersect(weighted.sv_index, out)));
%!   [~, s1] = pelko_predict(weighted, Z);
%!   [~, s2] = pelko_predict(reduced, Z);
%!   assert(s1, s2, 0.01 * max(1, max(abs(s2))));
%! end

%!test  # warm start: the model of a cold start, in fewer steps
%! randn('state', 11);
%! X = randn(600, 3);
%! y = sign(X(:, 1) + 0.5 * randn(600, 1));
%! Z = randn(100, 3);
%! % {type, target, options, first C, next C}
%! cases = {'classification', y, {'Gamma', 1}, 16, 17.6;
%!          'regression', X(:, 1) .^ 2 + 0.1 * y, {'Gamma', 1, 'Epsilon', 0.05}, 10, 11};
%! for c = 1:rows(cases)
%!   [type, target, opts, C1, C2] = deal(cases{c, :});
%!   first = pelko_train(X, target, 'Type', type, opts{:}, 'C', C1);
%!   cold = pelko_train(X, target, 'Type', type, opts{:}, 'C', C2);
%!   warm = pelko_train(X, target, 'Type', type, opts{:}, 'C', C2, 'Start', first);
%!   assert(warm.info.converged && cold.info.converged);
%!   assert(warm.info.iterations < cold.info.iterations);
%!   assert(warm.info.objective, cold.info.objective, 1e-5 * abs(cold.info.objective));
%!   [~, s_warm] = pelko_predict(warm, Z);
%!   [~, s_cold] = pelko_predict(cold, Z);
%!   assert(s_warm, s_cold, 0.01 * max(1, max(abs(s_cold))));
%! end

%!test  # warm start across one-vs-one pairs and one-class
%! randn('state', 12);
%! X = [randn(40, 2); randn(40, 2) + 2; randn(40, 2) - [2, -2]];
%! y = kron([1; 2; 3], ones(40, 1));
%! first = pelko_train(X, y, 'C', 4, 'Gamma', 1);
%! warm = pelko_train(X, y, 'C', 5, 'Gamma', 1, 'Start', first);
%! cold = pelko_train(X, y, 'C', 5, 'Gamma', 1);
%! assert([warm.info.objective], [cold.info.objective], 1e-5 * max(abs([cold.info.objective])));
%! first = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.3);
%! warm = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.2, 'Start', first);
%! cold = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.2);
%! assert(warm.info.objective, cold.info.objective, 1e-4 * abs(cold.info.objective));

%!shared X, y
%! X = [randn(10, 2); randn(10, 2) + 2];
%! y = [ones(10, 1); 2 * ones(10, 1)];

%!error <X and y> pelko_train(X)
%!error id=pelko:nargin pelko_train(X, y, 'C')
%!error id=pelko:unknownOption pelko_train(X, y, 'Cost', 1)
%!error id=pelko:unknownOption pelko_train(X, y, 3, 1)
%!error id=pelko:badOption pelko_train(X, y, 'C', -1)
%!error id=pelko:badOption pelko_train(X, y, 'C', [1 2])
%!error id=pelko:badOption pelko_train(X, y, 'Kernel', 'laplacian')
%!error id=pelko:badOption pelko_train(X, y, 'Type', 'ranking')
%!error id=pelko:badOption pelko_train(X, y, 'Gamma', 0)
%!error id=pelko:badOption pelko_train(X, y, 'Nu', 1.5, 'Type', 'oneclass')
%!error id=pelko:badOption pelko_train(X, y, 'Threads', 0.5)
%!error id=pelko:badOption pelko_train(X, y, 'Standardize', 'yes')
%!error id=pelko:badOption pelko_train(X, y, 'Weights', -ones(20, 1))
%!error id=pelko:badOption pelko_train(X, y, 'Start', struct('C', 1))
%!error id=pelko:badOption pelko_train(X, y, 'Start', pelko_train(X(1:19, :), y(1:19)))
%!error id=pelko:badOption pelko_train(X, [], 'Type', 'oneclass', 'Weights', [1; zeros(19, 1)])
%!error id=pelko:badData pelko_train({1}, y)
%!error id=pelko:badData pelko_train(X + 1i, y)
%!error id=pelko:badData pelko_train(zeros(0, 2), [])
%!error id=pelko:notFinite pelko_train([X(1:19, :); NaN 1], y)
%!error id=pelko:notFinite pelko_train(sparse([X(1:19, :); Inf 1]), y)
%!error id=pelko:notFinite pelko_train(X, [y(1:19); NaN])
%!error id=pelko:notFinite pelko_train(X, X(:, 1) ./ (X(:, 1) > 0), 'Type', 'regression')
%!error id=pelko:notFinite pelko_train(X, y, 'Weights', [NaN; ones(19, 1)])
%!error id=pelko:sizeMismatch pelko_train(X, y(1:19))
%!error id=pelko:sizeMismatch pelko_train(X, y, 'Weights', ones(19, 1))
%!error id=pelko:sizeMismatch pelko_train(X, y, 'ClassWeights', [1 2 3])
%!error id=pelko:sizeMismatch pelko_train(X, y(1:19), 'Type', 'regression')
%!error id=pelko:badLabels pelko_train(X, num2cell(y))
%!error id=pelko:badLabels pelko_train(X, repmat({'a'}, 20, 1) , 'Type', 'regression')
%!error id=pelko:oneClass pelko_train(X, ones(20, 1))
%!error id=pelko:oneClass pelko_train(X, repmat('a', 20, 1))

%!test  # 'poly' is 'polynomial', in any case; the model records 'polynomial'
%! randn('state', 31);
%! X = [randn(30, 2); randn(30, 2) + 2];
%! y = [ones(30, 1); -ones(30, 1)];
%! args = {'Gamma', 0.5, 'Coef0', 1, 'Degree', 2, 'C', 3};
%! full_name = pelko_train(X, y, 'Kernel', 'polynomial', args{:});
%! for name = {'poly', 'POLY', 'Poly'}
%!   model = pelko_train(X, y, 'Kernel', name{1}, args{:});
%!   assert(model.kernel, 'polynomial');
%!   assert([model.kernel_code, model.coef0, model.degree], [1, 1, 2]);
%!   assert(model.kernel_params, full_name.kernel_params);
%!   assert(model.sv_index, full_name.sv_index);
%!   assert(model.coefficients, full_name.coefficients);
%!   assert(model.bias, full_name.bias);
%! end
%! % Its Degree and Coef0 are checked as the full name's are.
%! fail("pelko_train(X, y, 'Kernel', 'poly', 'Degree', 1.5)", 'must be a whole number');

%!test  # 'balanced' class weights: the model of the vector n ./ (k n_c) given by hand
%! randn('state', 32);
%! % {labels, their class sizes in the order of MODEL.classes, other options}
%! cases = {kron([3; 1; 2], ones(4, 1)), [4 4 4], {};
%!          [ones(10, 1); 2 * ones(25, 1); 3 * ones(5, 1)], [10 25 5], {};
%!          [repmat('b', 30, 1); repmat('a', 6, 1)], [6 30], {'Kernel', 'linear'};
%!          [repmat({'x'}, 7, 1); repmat({'w'}, 21, 1); repmat({'y'}, 14, 1)], [21 7 14], ...
%!            {'Coding', 'onevsall', 'Weights', 0.5 + mod((1:42)', 4)}};
%! for c = 1:rows(cases)
%!   [labels, sizes, opts] = deal(cases{c, :});
%!   n = sum(sizes);
%!   k = numel(sizes);
%!   X = randn(n, 2) + 0.8 * (1:n)' / n;
%!   explicit = n ./ (k * sizes);
%!   model = pelko_train(X, labels, 'ClassWeights', 'balanced', 'C', 2, 'Gamma', 1, opts{:});
%!   given = pelko_train(X, labels, 'ClassWeights', explicit, 'C', 2, 'Gamma', 1, opts{:});
%!   assert(model.sv_index, given.sv_index);
%!   assert(model.coefficients, given.coefficients, 1e-12);
%!   assert(model.bias, given.bias, 1e-12);
%!   % The weights are not all 1: the model is not that of no weights.
%!   plain = pelko_train(X, labels, 'C', 2, 'Gamma', 1, opts{:});
%!   if any(explicit ~= 1)
%!     assert(! isequal(plain.coefficients, model.coefficients));
%!   end
%! end
%! fail("pelko_train(X, labels, 'ClassWeights', 'even')", 'real vector or ''balanced''');

%!test  # one-vs-all: each column is its class against the rest trained alone
%! randn('state', 33);
%! n = 90;
%! X = [randn(30, 3); randn(30, 3) + [2 0 0]; randn(30, 3) + [0 2 1]];
%! y = kron([5; 6; 9], ones(30, 1));
%! codes = kron((1:3)', ones(30, 1));
%! w = 0.5 + mod((1:n)', 3);
%! f = [1 2 0.5];
%! % {options, options of each class against the rest alone}: class weights
%! % stay with each observation's own class, the rest being no one class.
%! cases = {{'C', 2, 'Gamma', 0.5}, {'C', 2, 'Gamma', 0.5};
%!          {'Kernel', 'linear', 'C', 0.3, 'Weights', w, 'ClassWeights', f}, ...
%!            {'Kernel', 'linear', 'C', 0.3, 'Weights', w .* f(codes)'};
%!          {'Kernel', 'poly', 'Degree', 2, 'Coef0', 1, 'Standardize', true}, ...
%!            {'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1, 'Standardize', true};
%!          {'C', 10, 'Solver', 'batch', 'Tolerance', 1e-6}, {'C', 10, 'Solver', 'batch', 'Tolerance', 1e-6}};
%! Z = [randn(40, 3) + [1 1 0]; X(1:5, :)];
%! for c = 1:rows(cases)
%!   [opts, alone_opts] = deal(cases{c, :});
%!   model = pelko_train(X, y, 'Coding', 'onevsall', opts{:});
%!   assert(model.coding, 'onevsall');
%!   assert(model.pairs, []);
%!   assert(size(model.coefficients, 2), 3);
%!   assert(numel(model.info), 3);
%!   [labels, scores] = pelko_predict(model, Z);
%!   assert(size(scores), [45, 3]);
%!   expected = zeros(45, 3);
%!   for k = 1:3
%!     % +1 for the class is the second of the sorted labels: positive
%!     % decision values are the class's.
%!     alone = pelko_train(X, 2 * (codes == k) - 1, alone_opts{:});
%!     full_coef = zeros(n, 1);
%!     full_coef(model.sv_index) = model.coefficients(:, k);
%!     alone_coef = zeros(n, 1);
%!     alone_coef(alone.sv_index) = alone.coefficients;
%!     assert(full_coef, alone_coef, 1e-9);
%!     assert(model.bias(k), alone.bias, 1e-9);
%!     [~, expected(:, k)] = pelko_predict(alone, Z);
%!   end
%!   assert(scores, expected, 1e-8);
%!   % The class of the largest of those values.
%!   [~, winner] = max(expected, [], 2);
%!   assert(labels, y(30 * winner));
%! end

%!test  # one-vs-all on a small case: each class's dual is the textbook one solved by qp
%! X = [0 0; 0.5 0.2; 0.1 0.6; 3 0; 3.4 0.5; 2.6 -0.3; 0 3; 0.4 3.5; -0.5 2.8; 1.5 1.5];
%! y = {'r'; 'r'; 'r'; 'g'; 'g'; 'g'; 'b'; 'b'; 'b'; 'g'};
%! [classes, ~, codes] = unique(y);
%! C = 2;
%! gamma = 0.4;
%! model = pelko_train(X, y, 'Coding', 'onevsall', 'C', C, 'Gamma', gamma, 'Tolerance', 1e-9);
%! assert(model.classes, classes);
%! K = exp(-gamma * (sum(X .^ 2, 2) + sum(X .^ 2, 2)' - 2 * (X * X')));
%! coef = zeros(10, 3);
%! coef(model.sv_index, :) = model.coefficients;
%! for c = 1:3
%!   % min a'(tt'.*K)a/2 - sum(a), t'a = 0, 0 <= a <= C; bias from the free a.
%!   t = 2 * (codes == c) - 1;
%!   a = qp(zeros(10, 1), (t * t') .* K, -ones(10, 1), t', 0, zeros(10, 1), C * ones(10, 1), ...
%!          optimset('MaxIter', 1e4));
%!   free = a > 1e-6 * C & a < C * (1 - 1e-6);
%!   assert(any(free));
%!   bias = mean(t(free) - K(free, :) * (a .* t));
%!   assert(coef(:, c), a .* t, 1e-5);
%!   assert(model.bias(c), bias, 1e-4);
%! end

%!test  # one-vs-all: the class of the largest value, ties to the class listed first
%! X = [0 0; 1 0; 0 1; 1 1; 2 2; 2 0];
%! model = pelko_train(X, [1; 2; 3; 1; 2; 3], 'Coding', 'onevsall', 'Kernel', 'linear');
%! model.coefficients(:) = 0;                 % the decision values are the biases
%! % {biases, class predicted}
%! cases = {[1 2 3], 3;  [3 2 1], 1;  [1 1 0], 1;  [0 2 2], 2;  [-1 -1 -1], 1;  [-5 0 0], 2};
%! for c = 1:rows(cases)
%!   model.bias = cases{c, 1};
%!   [labels, scores] = pelko_predict(model, X);
%!   assert(labels, cases{c, 2} + zeros(6, 1));
%!   assert(scores, repmat(cases{c, 1}, 6, 1));
%! end

%!test  # one-vs-all: two classes are the one classifier; warm starts; Start of the other coding refused
%! randn('state', 34);
%! X = [randn(25, 2); randn(25, 2) + 2; randn(25, 2) - [2, -2]];
%! y = kron([1; 2; 3], ones(25, 1));
%! two = pelko_train(X(1:50, :), y(1:50), 'Coding', 'onevsall');
%! plain = pelko_train(X(1:50, :), y(1:50));
%! assert(two.coding, 'onevsone');
%! assert(two.pairs, [1 2]);
%! assert(two.coefficients, plain.coefficients);
%! first = pelko_train(X, y, 'Coding', 'onevsall', 'C', 4, 'Gamma', 1);
%! warm = pelko_train(X, y, 'Coding', 'onevsall', 'C', 5, 'Gamma', 1, 'Start', first);
%! cold = pelko_train(X, y, 'Coding', 'onevsall', 'C', 5, 'Gamma', 1);
%! assert([warm.info.objective], [cold.info.objective], 1e-5 * max(abs([cold.info.objective])));
%! assert(sum([warm.info.iterations]) < sum([cold.info.iterations]));
%! pairs = pelko_train(X, y, 'C', 4, 'Gamma', 1);
%! fail("pelko_train(X, y, 'Coding', 'onevsall', 'Start', pairs)", 'same coding');
%! fail("pelko_train(X, y, 'Start', first)", 'same coding');
%! % Verbose: a line per class.
%! text = evalc('pelko_train(X, y, ''Coding'', ''onevsall'', ''Verbose'', 1);');
%! found = regexp(text, 'class (\d+) of (\d+):', 'tokens');
%! found = vertcat(found{:});
%! assert(sort(str2double(found(:, 1)))', 1:3);
%! assert(all(strcmp(found(:, 2), '3')));

%!error <'Coding' must be one of: onevsone, onevsall> pelko_train([0; 1; 2], [1; 2; 3], 'Coding', 'ecoc')
%!error <'Coding' does not apply> pelko_train([0; 1; 2], [1; 2; 3], 'Type', 'oneclass', 'Coding', 'onevsone')

%!function [A, B] = reference_sigmoid(X, t, seed, opts)
%!  % Platt's sigmoid for the classifier of the rows of X against the
%!  % targets t (+-1): decision values of each observation from a model
%!  % trained without its fold (the folds pelko_crossval deals with the same
%!  % seed), observations of weight 0 left out, and the log loss of the
%!  % prior-corrected targets minimised by fminsearch.
%!  folds = pelko_crossval(X, t, 'KFold', 5, 'Seed', seed).folds;
%!  w = ones(size(t));
%!  at = find(strcmp(opts(1:2:end), 'Weights'));
%!  if ! isempty(at)
%!    w = opts{2 * at};
%!  end
%!  f = zeros(size(t));
%!  for k = 1:5
%!    held = folds == k;
%!    fold_opts = opts;
%!    if ! isempty(at)
%!      fold_opts{2 * at} = w(! held);
%!    end
%!    model = pelko_train(X(! held, :), t(! held), fold_opts{:});
%!    [~, f(held)] = pelko_predict(model, X(held, :));
%!  end
%!  f = f(w > 0);
%!  t = t(w > 0);
%!  np = sum(t > 0);
%!  nn = sum(t < 0);
%!  target = (t > 0) * (np + 1) / (np + 2) + (t < 0) / (nn + 2);
%!  p = @(v) 1 ./ (1 + exp(v(1) * f + v(2)));
%!  loss = @(v) -sum(target .* log(p(v)) + (1 - target) .* log(1 - p(v)));
%!  v = fminsearch(loss, [0; 0], optimset('TolX', 1e-12, 'TolFun', 1e-14, ...
%!                                        'MaxFunEvals', 1e5, 'MaxIter', 1e5));
%!  [A, B] = deal(v(1), v(2));
%!endfunction

%!test  # 'Probability': each classifier's sigmoid is the minimum of the log loss over its held-out values
%! randn('state', 41);
%! X = [randn(30, 2); randn(30, 2) + [1.5 0]; randn(30, 2) + [0 1.5]];
%! codes = kron((1:3)', ones(30, 1));
%! two = codes < 3;
%! w = 0.5 + mod((1:60)', 3);
%! w(5:7:60) = 0;
%! mu = mean(X(two, :));
%! sigma = std(X(two, :));
%! % {rows, labels, options, classifier, its observations, their targets,
%! %  the reference's X and options}
%! cases = {two, codes(two), {'Gamma', 0.5}, 1, two, 2 * (codes(two) == 2) - 1, X, {'Gamma', 0.5};
%!          ':', codes, {'C', 3}, 2, codes ~= 2, 2 * (codes(codes ~= 2) == 3) - 1, X, {'C', 3, 'Gamma', 0.5};
%!          ':', codes, {'Coding', 'onevsall'}, 2, ':', 2 * (codes == 2) - 1, X, {'Gamma', 0.5};
%!          two, codes(two), {'Kernel', 'linear', 'Weights', w}, 1, two, 2 * (codes(two) == 2) - 1, ...
%!            X, {'Kernel', 'linear', 'Weights', w};
%!          two, codes(two), {'Standardize', true, 'Gamma', 1}, 1, two, 2 * (codes(two) == 2) - 1, ...
%!            (X - mu) ./ sigma, {'Gamma', 1}};
%! for c = 1:rows(cases)
%!   [in, labels, opts, k, members, t, Xref, ref_opts] = deal(cases{c, :});
%!   Xin = X(in, :);
%!   if ! ischar(members)
%!     members = find(members(in));
%!   end
%!   for seed = [0 5]
%!     model = pelko_train(Xin, labels, 'Probability', true, 'Seed', seed, 'Gamma', 0.5, opts{:});
%!     Xr = Xref(in, :);
%!     [A, B] = reference_sigmoid(Xr(members, :), t, seed, ref_opts);
%!     assert([model.probA(k), model.probB(k)], [A, B], 1e-5 * max(1, abs([A, B])));
%!   end
%! end
%! % Without 'Seed', the default 0; the same data, the same model.
%! plain = pelko_train(X, codes, 'Probability', true, 'Gamma', 0.5);
%! seeded = pelko_train(X, codes, 'Probability', true, 'Gamma', 0.5, 'Seed', 0);
%! assert([plain.probA; plain.probB], [seeded.probA; seeded.probB]);
%! % Verbose: the model's 3 pairs and their 15 folds, one line each.
%! text = evalc('pelko_train(X, codes, ''Probability'', true, ''Verbose'', 1);');
%! found = regexp(text, 'problem (\d+) of (\d+):', 'tokens');
%! found = str2double(vertcat(found{:}));
%! assert(sort(found(:, 1))', 1:18);
%! assert(all(found(:, 2) == 18));
%! fail("pelko_train(X, codes, 'Seed', 3)", 'only with ''Probability'' true');

%!test  # nu-classification: each pair against the nu dual by qp, and the largest Nu
%! randn('state', 41);
%! X3 = [randn(12, 2) + 1; randn(9, 2) - 1; randn(15, 2) + [2 -2]];
%! y3 = [2 * ones(12, 1); 5 * ones(9, 1); 9 * ones(15, 1)];
%! nu = 0.4;                                   % every class of every pair has free alpha
%! model = pelko_train(X3, y3, 'Type', 'nu-classification', 'Nu', nu, 'Gamma', 0.5, ...
%!                     'Tolerance', 1e-7);
%! assert([model.type, model.coding], 'classificationonevsone');
%! assert(model.nu, nu);
%! assert(isempty(model.C));
%! sq = sum(X3 .^ 2, 2);
%! K = exp(-0.5 * max(0, sq + sq' - 2 * (X3 * X3')));
%! for p = 1:rows(model.pairs)
%!   in = find(ismember(y3, model.classes(model.pairs(p, :))));
%!   l = numel(in);
%!   yy = 2 * (y3(in) == model.classes(model.pairs(p, 2))) - 1;
%!   Q = (yy * yy') .* K(in, in);
%!   a0 = nu * l / 2 * (yy > 0) / nnz(yy > 0) + nu * l / 2 * (yy < 0) / nnz(yy < 0);
%!   [a, ~, info] = qp(a0, Q, zeros(l, 1), [yy'; ones(1, l)], [0; nu * l], zeros(l, 1), ...
%!                     ones(l, 1), optimset('MaxIter', 1e4));
%!   assert(info.info, 0);
%!   % The model: coefficients alpha .* y / r and bias rho / r of LIBSVM's form,
%!   % r and rho from the qp solution's free coordinates.
%!   G = Q * a;
%!   free = a > 1e-6 & a < 1 - 1e-6;
%!   r1 = mean(G(free & yy > 0));
%!   r2 = mean(G(free & yy < 0));
%!   r = (r1 + r2) / 2;
%!   coef = zeros(rows(X3), 1);
%!   coef(model.sv_index) = model.coefficients(:, p);
%!   assert(coef(in), a .* yy / r, 1e-4 * max(abs(a / r)));
%!   assert(model.bias(p), -(r1 - r2) / 2 / r, 1e-4 * max(1, abs(model.bias(p))));
%! end
%! % Pairs (2, 5), (2, 9), (5, 9) of 12, 9 and 15 observations admit Nu up
%! % to 18/21, 24/27 and 18/24: every pair up to 0.75. The first pair
%! % refused is named, with its own largest and every pair's.
%! pelko_train(X3, y3, 'Type', 'nu-classification', 'Nu', 0.75);
%! for c = {0.751, 'classes 2 and 3 .*at most 0\.75 there, 0\.75 for every pair';
%!          0.86, 'classes 1 and 2 .*at most 0\.857143 there, 0\.75 for every pair'}'
%!   try
%!     pelko_train(X3, y3, 'Type', 'nu-classification', 'Nu', c{1});
%!     error('test:accepted', 'accepted');
%!   catch err
%!     assert(err.identifier, 'pelko:badOption');
%!     assert(! isempty(regexp(err.message, c{2}, 'once')), err.message);
%!   end
%! end

%!test  # nu-regression: against the nu-SVR dual by qp, a warm start along C
%! t = linspace(-2, 2, 30)';
%! s = t .^ 3 / 4 + 0.1 * cos(7 * t);
%! K = exp(-(t - t') .^ 2);
%! for c = {0.3, 2; 0.7, 10}'
%!   [nu, C] = deal(c{:});
%!   model = pelko_train(t, s, 'Type', 'nu-regression', 'Nu', nu, 'C', C, 'Gamma', 1, ...
%!                       'Tolerance', 1e-7);
%!   assert(model.type, 'regression');
%!   n = 30;
%!   H = [K, -K; -K, K];
%!   E = [ones(1, n), zeros(1, n); zeros(1, n), ones(1, n)];
%!   v0 = C * nu / 2 * ones(2 * n, 1);
%!   [v, ~, info] = qp(v0, H, [-s; s], E, C * nu * n / 2 * [1; 1], zeros(2 * n, 1), ...
%!                     C * ones(2 * n, 1), optimset('MaxIter', 1e4));
%!   assert(info.info, 0);
%!   beta = v(1:n) - v(n + 1:end);
%!   coef = zeros(n, 1);
%!   coef(model.sv_index) = model.coefficients;
%!   assert(coef, beta, 1e-4 * C);
%!   % The tube and offset from the free coordinates of each half.
%!   f = K * beta;
%!   up = v(1:n) > 1e-6 * C & v(1:n) < C * (1 - 1e-6);
%!   down = v(n + 1:end) > 1e-6 * C & v(n + 1:end) < C * (1 - 1e-6);
%!   lambda1 = mean(s(up) - f(up));
%!   lambda2 = mean(s(down) - f(down));
%!   assert(model.bias, (lambda1 + lambda2) / 2, 1e-4);
%!   assert(model.epsilon, (lambda1 - lambda2) / 2, 1e-4);
%! end
%! cold = pelko_train(t, s, 'Type', 'nu-regression', 'Nu', 0.5, 'C', 4);
%! warm = pelko_train(t, s, 'Type', 'nu-regression', 'Nu', 0.5, 'C', 4, ...
%!                    'Start', pelko_train(t, s, 'Type', 'nu-regression', 'Nu', 0.5, 'C', 3));
%! assert(pelko_predict(warm, t), pelko_predict(cold, t), 1e-2);

%!error id=pelko:badOption pelko_train([0; 1; 2; 3], [1; 1; 2; 2], 'Type', 'nu-classification', 'C', 1)
%!error id=pelko:badOption pelko_train([0; 1; 2; 3], [1; 1; 2; 2], 'Type', 'nu-classification', 'Nu', 0.6, 'Weights', [1; 1; 1; 1])
%!error id=pelko:badOption pelko_train([0; 1; 2; 3], [1; 1; 2; 2], 'Type', 'nu-classification', 'Solver', 'batch')
%!error id=pelko:badOption pelko_train([0; 1; 2; 3], [1; 1; 1; 2], 'Type', 'nu-classification', 'Nu', 0.6)
%!error id=pelko:badOption pelko_train([0; 1; 2; 3], [0; 1; 0; 1], 'Type', 'nu-regression', 'Epsilon', 0.1)
%!error id=pelko:oneClass pelko_train([0; 1; 2; 3], [1; 1; 1; 1], 'Type', 'nu-classification')
%!error id=pelko:badOption pelko_train([0 0; 1 0; 0 1; 0 0; 1 0; 0 1], [1; 1; 1; 2; 2; 2], 'Type', 'nu-classification', 'Kernel', 'linear')

%!test  # 'precomputed': the model of the kernel by name, given its matrix
%! randn('state', 35);
%! X = [randn(30, 3); randn(30, 3) + 1.5; randn(30, 3) - [1.5 0 1]];
%! y = kron([1; 2; 3], ones(30, 1));
%! Z = randn(25, 3);
%! Xs = sparse(X');
%! % {Type, labels, kernel options, ravelin code and parameters}
%! cases = {'classification', y, {'Kernel', 'rbf', 'Gamma', 0.4}, 2, 0.4;
%!          'classification', y, {'Kernel', 'polynomial', 'Gamma', 0.5, 'Coef0', 1, 'Degree', 2}, 1, [0.5 1 2];
%!          'regression', X(:, 1) - X(:, 2), {'Kernel', 'linear'}, 0, [];
%!          'oneclass', [], {'Kernel', 'rbf', 'Gamma', 1}, 2, 1};
%! for c = 1:rows(cases)
%!   [type, labels, kopts, code, p] = deal(cases{c, :});
%!   named = pelko_train(X, labels, 'Type', type, kopts{:}, 'Solver', 'pairs', 'Weights', 1 + mod((1:90)', 2));
%!   K = full(ravelin(Xs, Xs, code, p));
%!   given = pelko_train(K, labels, 'Type', type, 'Kernel', 'precomputed', 'Weights', 1 + mod((1:90)', 2));
%!   assert(given.kernel, 'precomputed');
%!   assert(given.kernel_code, 4);
%!   assert(size(given.support_vectors), [numel(given.sv_index), 0]);
%!   % The same matrix, the same solve: the same bits.
%!   assert(given.sv_index, named.sv_index);
%!   assert(given.coefficients, named.coefficients);
%!   assert(given.bias, named.bias);
%!   [l1, s1] = pelko_predict(named, Z);
%!   [l2, s2] = pelko_predict(given, full(ravelin(sparse(Z'), Xs, code, p)));
%!   assert(s2, s1, 1e-12 * max(1, max(abs(s1(:)))));
%!   assert(l2, l1);
%! end

%!test  # 'precomputed' with a warm start and the classes' verbose lines
%! randn('state', 36);
%! X = [randn(30, 2); randn(30, 2) + 2; randn(30, 2) - 2];
%! y = kron([1; 2; 3], ones(30, 1));
%! K = X * X' + 1;
%! first = pelko_train(K, y, 'Kernel', 'precomputed', 'C', 1);
%! warm = pelko_train(K, y, 'Kernel', 'precomputed', 'C', 1.2, 'Start', first);
%! cold = pelko_train(K, y, 'Kernel', 'precomputed', 'C', 1.2);
%! assert([warm.info.objective], [cold.info.objective], 1e-5 * max(abs([cold.info.objective])));
%! text = evalc('pelko_train(K, y, ''Kernel'', ''precomputed'', ''Verbose'', 1);');
%! found = regexp(text, 'pair (\d) of 3: converged', 'tokens');
%! assert(str2double([found{:}]), 1:3);

%!shared K, y
%! K = [2 1 0 0; 1 2 0 0; 0 0 2 1; 0 0 1 2];
%! y = [1; 1; 2; 2];
%!error id=pelko:badData pelko_train(K(:, 1:3), y, 'Kernel', 'precomputed')
%!error id=pelko:badData pelko_train(sparse(K), y, 'Kernel', 'precomputed')
%!error id=pelko:notFinite pelko_train([K(1:3, :); NaN 0 0 1], y, 'Kernel', 'precomputed')
%!error id=pelko:badData pelko_train(K + 1i, y, 'Kernel', 'precomputed')
%!error id=pelko:badOption pelko_train(K, y, 'Kernel', 'precomputed', 'Standardize', true)
%!error id=pelko:badOption pelko_train(K, y, 'Kernel', 'precomputed', 'Solver', 'batch')
%!error id=pelko:badOption pelko_train(K, y, 'Kernel', @(U, V) U * V', 'Solver', 'pairs')
%!error id=pelko:sizeMismatch pelko_predict(pelko_train(K, y, 'Kernel', 'precomputed'), K(:, 1:3))
%!error <or a function handle> pelko_train(K, y, 'Kernel', 'laplacian')

%!test  # a function handle: the model of the Gaussian kernel by name
%! randn('state', 37);
%! X = [randn(40, 2); randn(40, 2) + 2; randn(40, 2) - [2 0]];
%! y = kron([1; 2; 3], ones(40, 1));
%! Z = 2 * randn(30, 2);
%! gauss = @(U, V) exp(-0.7 * max(0, sum(U .^ 2, 2) + sum(V .^ 2, 2)' - 2 * U * V'));
%! for coding = {'onevsone', 'onevsall'}
%!   own = pelko_train(X, y, 'Kernel', gauss, 'C', 3, 'Coding', coding{1});
%!   named = pelko_train(X, y, 'Gamma', 0.7, 'C', 3, 'Coding', coding{1}, 'Solver', 'batch');
%!   assert(isa(own.kernel, 'function_handle') && isempty(own.kernel_code));
%!   assert(own.sv_index, named.sv_index);
%!   assert(own.coefficients, named.coefficients, 1e-5);
%!   assert(own.bias, named.bias, 1e-5);
%!   [l1, s1] = pelko_predict(own, Z);
%!   [l2, s2] = pelko_predict(named, Z);
%!   assert(s1, s2, 1e-5);
%! end
%! % What pelko_predict gets back from the handle is checked.
%! % {handle, identifier}
%! cases = {@(U, V) ones(rows(U), rows(V) + 1), 'pelko:sizeMismatch';
%!          @(U, V) NaN(rows(U), rows(V)),      'pelko:notFinite';
%!          @(U, V) num2cell(U * V'),           'pelko:badData'};
%! for c = 1:rows(cases)
%!   bad = setfield(own, 'kernel', cases{c, 1});
%!   try
%!     pelko_predict(bad, Z);
%!     error('test:accepted', 'case %d accepted', c);
%!   catch err
%!     assert(err.identifier, cases{c, 2});
%!   end
%! end

%!test  # the sigmoid: its parameters in the model, its decision values in closed form
%! randn('state', 38);
%! X = [randn(30, 3) - 0.5; randn(30, 3) + 0.5];
%! y = [-ones(30, 1); ones(30, 1)];
%! Z = randn(20, 3);
%! model = pelko_train(X, y, 'Kernel', 'sigmoid', 'Gamma', 0.2, 'Coef0', -0.3);
%! assert({model.kernel, model.kernel_code, model.kernel_params, model.coef0}, ...
%!        {'sigmoid', 3, [0.2, -0.3], -0.3});
%! [~, scores] = pelko_predict(model, Z);
%! expected = tanh(0.2 * Z * model.support_vectors' - 0.3) * model.coefficients + model.bias;
%! assert(scores, expected, 1e-12);
%! % Gamma 'scale' as for rbf.
%! assert(pelko_train(X, y, 'Kernel', 'sigmoid').gamma, pelko_train(X, y).gamma);

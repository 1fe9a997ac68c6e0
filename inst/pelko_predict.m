function [labels, scores, prob] = pelko_predict(varargin)
%PELKO_PREDICT Labels and decision values of new observations.
%   [LABELS, SCORES] = PELKO_PREDICT(MODEL, Z) applies a model from
%   PELKO_TRAIN to the observations in the rows of Z (full or sparse, with
%   as many columns as the training data; standardised as the training
%   data was). Models of the nu types ('nu-classification',
%   'nu-regression') are classification and regression models and predict
%   as those do.
%   data was). For a 'precomputed' kernel Z is the m-by-n kernel matrix
%   between the new observations and the n training ones, Z(i, j) =
%   kernel(z_i, x_j).
%
%   SCORES holds the decision values, one row per observation:
%     classification  one column per pair of classes (MODEL.pairs), a
%                     single column for two classes; positive values vote
%                     for the second class of the pair. One-vs-all models
%                     (MODEL.coding 'onevsall'): one column per class, in
%                     the order of MODEL.classes, positive for that class
%                     against the rest.
%     regression      one column, the predicted values.
%     oneclass        one column, positive inside the support, negative
%                     outside.
%   LABELS is a column (char labels: one per row):
%     classification  the class with the most votes (one-vs-all: with
%                     the largest decision value), in the type of
%                     MODEL.classes; ties go to the class listed first.
%     regression      the predicted values (= SCORES).
%     oneclass        +1 inside (SCORES > 0), -1 outside.
%
%   [LABELS, SCORES, PROB] = PELKO_PREDICT(MODEL, Z) also gives class
%   probabilities, of a classifier trained with 'Probability' true (or
%   loaded from a LIBSVM file with probA and probB): PROB is m-by-k, one
%   column per class in the order of MODEL.classes, each row summing to 1.
%   Each classifier's probability of its positive side is its sigmoid
%   1/(1 + exp(MODEL.probA(k) f + MODEL.probB(k))) of its decision value
%   f, clipped to [1e-7, 1 - 1e-7]; then
%     two classes     the class of the positive side gets that, the other
%                     the rest;
%     one-vs-one      the pairwise probabilities r_ij of class i against j
%                     are coupled by the second method of Wu, Lin and
%                     Weng (2004): p minimises sum over i, j ~= i of
%                     (r_ji p_i - r_ij p_j)^2 subject to sum(p) = 1,
%                     solved by their iterative method until the
%                     optimality conditions hold to within 0.005/k, or
%                     for at most max(100, k) rounds;
%     one-vs-all      each class's sigmoid, the row divided by its sum.
%   With the third output, LABELS are the most probable classes (ties to
%   the class listed first), as LIBSVM's svm-predict -b 1 gives them; with
%   one or two outputs they are the labels of the decision values, as
%   svm-predict gives them without -b. The two differ only for some
%   observations near a boundary, where the sigmoids fitted by
%   cross-validation disagree with the vote.
%
%   The kernel is evaluated by RAVELIN against the support vectors only
%   (the sigmoid as tanh of RAVELIN's scaled inner products; a function
%   handle by calling it on the rows of Z and the support vectors, its
%   result checked: 'pelko:sizeMismatch', 'pelko:notFinite',
%   'pelko:badData'), in blocks of rows so that memory stays bounded for
%   large Z.
%
%   The model is checked first: a field missing, of the wrong type or size,
%   holding NaN, Inf or complex values, a kernel code other than 0 to 4
%   (or [] with a function handle in MODEL.kernel), pairs outside the
%   classes, a coding other than 'onevsone' and 'onevsall', or probA and
%   probB that are not both [] or both a finite row with one value per
%   classifier is 'pelko:badModel', the message naming the field.
%
%   Errors: 'pelko:nargin', 'pelko:badModel' (not a model of PELKO_TRAIN;
%   PROB asked of a model without probabilities),
%   'pelko:badData' (Z not a real numeric matrix), 'pelko:notFinite' (NaN
%   or Inf in Z), 'pelko:sizeMismatch' (a column count other than the
%   model's).
%
%   Example: probabilities of three classes, one-vs-one.
%     X = [randn(60, 2); randn(60, 2) + [2 0]; randn(60, 2) + [1 2]];
%     y = kron([1; 2; 3], ones(60, 1));
%     model = pelko_train(X, y, 'Probability', true);
%     [labels, scores, prob] = pelko_predict(model, [0 0; 2 0; 1 2; 1 0.7]);
%     prob                                % rows sum to 1, columns 1, 2, 3
%     % pair (1, 2), the first column of scores: class 2 against class 1
%     r21 = 1 ./ (1 + exp(model.probA(1) * scores(:, 1) + model.probB(1)))
%
%   Example: a two-class problem and its decision values.
%     X = [randn(50, 2) - 1; randn(50, 2) + 1];
%     y = [-ones(50, 1); ones(50, 1)];
%     model = pelko_train(X, y, 'Kernel', 'linear', 'C', 1);
%     [labels, scores] = pelko_predict(model, [-2 -2; 2 2])
%     % linear kernel: scores = Z * w + bias with w the weight vector
%     w = model.support_vectors' * model.coefficients;
%
%   See also PELKO_TRAIN, PELKO_CROSSVAL, RAVELIN.

  if nargin ~= 2
    fail('nargin', 'a model and the observations Z are required, and nothing else');
  end
  [model, Z] = varargin{:};
  check_model(model);
  Z = check_data(Z, 'Z');
  if size(Z, 2) ~= model.n_features
    fail('sizeMismatch', 'Z has %d columns, the model %d', size(Z, 2), model.n_features);
  end
  if nargout > 2
    probability_estimates(model, zeros(0, numel(model.bias)));   % a model without them fails here
  end
  if ~isempty(model.standardize)
    Z = apply_standardize(Z, model.standardize);
  end
  scores = decision_values(model, Z);
  if nargout > 2
    % The most probable class, as LIBSVM's svm-predict -b 1 gives it.
    prob = probability_estimates(model, scores);
    [~, winner] = max(prob, [], 2);      % the first of equal probabilities
    labels = class_labels(model.classes, winner);
    return;
  end
  switch model.type
    case 'classification'
      labels = vote(model, scores);
    case 'regression'
      labels = scores;
    otherwise
      labels = 2 * (scores > 0) - 1;
  end
end

function scores = decision_values(model, Z)
  m = size(Z, 1);
  nsv = numel(model.sv_index);
  scores = repmat(model.bias, m, 1);
  if nsv == 0 || m == 0
    return;
  end
  SVt = [];
  if ~isempty(model.kernel_code) && model.kernel_code ~= 4
    SVt = sparse(model.support_vectors');
  end
  % A support vector weighs in only in the pairs of its class: as a sparse
  % matrix the product costs that, not nsv times the number of pairs.
  coefficients = sparse(model.coefficients);
  % Blocks of about 2^23 kernel values (64 MB).
  block = max(1, floor(2 ^ 23 / nsv));
  for first = 1:block:m
    last = min(m, first + block - 1);
    K = kernel_rows_of(model, Z(first:last, :), SVt);
    scores(first:last, :) = full(double(K) * coefficients) + model.bias;
  end
end

function labels = vote(model, scores)
  if isfield(model, 'coding') && strcmp(model.coding, 'onevsall')
    [~, winner] = max(scores, [], 2);    % the first of equal values
    labels = class_labels(model.classes, winner);
    return;
  end
  % A positive score is a vote for the pair's second class, any other (NaN
  % too) one for its first; the counts as products with the pairs' classes,
  % whole numbers and so exact.
  pairs = model.pairs;
  P = size(pairs, 1);
  k = size(model.classes, 1);
  second = double(scores > 0);
  votes = second * sparse(1:P, pairs(:, 2), 1, P, k) + ...
          (1 - second) * sparse(1:P, pairs(:, 1), 1, P, k);
  [~, winner] = max(votes, [], 2);       % the first of equal counts
  labels = class_labels(model.classes, winner);
end

function labels = class_labels(classes, winner)
  if ischar(classes)
    labels = classes(winner, :);
  else
    labels = classes(winner);
    labels = labels(:);
  end
end

%!test  # damaged models of every type refused with pelko:badModel naming the field
%! randn('state', 11);
%! X = [randn(20, 2); randn(20, 2) + 2; randn(20, 2) + [2 -2]];
%! three = kron([1; 2; 3], ones(20, 1));
%! models = {pelko_train(X(1:40, :), three(1:40)), ...
%!           pelko_train(X, three, 'Standardize', true), ...
%!           pelko_train(X, X(:, 1) - X(:, 2), 'Type', 'regression', 'Kernel', 'polynomial'), ...
%!           pelko_train(X, [], 'Type', 'oneclass', 'Kernel', 'linear')};
%! % {field named, damage}
%! damages = {'coefficients', @(m) setfield(m, 'coefficients', NaN(size(m.coefficients)));
%!            'coefficients', @(m) setfield(m, 'coefficients', complex(m.coefficients, 1));
%!            'coefficients', @(m) setfield(m, 'coefficients', m.coefficients(2:end, :));
%!            'bias', @(m) setfield(m, 'bias', repmat('b', size(m.bias)));
%!            'bias', @(m) setfield(m, 'bias', NaN(size(m.bias)));
%!            'bias', @(m) setfield(m, 'bias', [m.bias, 0]);
%!            'support_vectors', @(m) setfield(m, 'support_vectors', NaN(size(m.support_vectors)));
%!            'support_vectors', @(m) setfield(m, 'support_vectors', m.support_vectors(:, 2:end));
%!            'support_vectors', @(m) setfield(m, 'support_vectors', {m.support_vectors});
%!            'sv_index', @(m) setfield(m, 'sv_index', [m.sv_index; 1]);
%!            'sv_index', @(m) setfield(m, 'sv_index', -m.sv_index);
%!            'kernel_code', @(m) setfield(m, 'kernel_code', 7);
%!            'kernel_code', @(m) setfield(m, 'kernel_code', 'rbf');
%!            'kernel_params', @(m) setfield(m, 'kernel_params', NaN(1, 3));
%!            'n_features', @(m) setfield(m, 'n_features', 'two');
%!            'standardize', @(m) setfield(m, 'standardize', struct('mean', 0, 'scale', 1));
%!            'standardize', @(m) setfield(m, 'standardize', struct('mean', [0 0], 'scale', [1 0]));
%!            'type', @(m) setfield(m, 'type', 'ranking');
%!            'bias', @(m) rmfield(m, 'bias')};
%! classification_only = {'pairs', @(m) setfield(m, 'pairs', m.pairs + 5);
%!                        'pairs', @(m) setfield(m, 'pairs', zeros(0, 2));
%!                        'classes', @(m) setfield(m, 'classes', m.classes(1))};
%! for k = 1:numel(models)
%!   model = models{k};
%!   pelko_predict(model, X(1:3, :));           % intact, it predicts
%!   table = damages;
%!   if strcmp(model.type, 'classification')
%!     table = [table; classification_only];
%!   end
%!   for c = 1:rows(table)
%!     [field, damage] = deal(table{c, :});
%!     broken = damage(model);
%!     try
%!       pelko_predict(broken, X(1:3, :));
%!       error('accepted: %s damage %d of the %s model', field, c, model.type);
%!     catch err
%!       assert(strcmp(err.identifier, 'pelko:badModel'), '%s damage %d of the %s model: %s', ...
%!              field, c, model.type, err.message);
%!       assert(! isempty(strfind(err.message, field)), err.message);
%!     end
%!   end
%! end

%!shared model
%! model = pelko_train([0 0; 0 1; 3 3; 3 4], [1; 1; 2; 2], 'Kernel', 'linear');

%!error id=pelko:nargin pelko_predict()
%!error id=pelko:nargin pelko_predict(model)
%!error id=pelko:nargin pelko_predict(model, [0 0], 1)
%!error id=pelko:nargin pelko_predict(model, [0 0], 'Z', [0 0])

%!demo
%! % Labels and decision values of new points; a confusion matrix.
%! X = [randn(150, 2) - 1; randn(150, 2) + 1];
%! y = [repmat({'left'}, 150, 1); repmat({'right'}, 150, 1)];
%! model = pelko_train(X, y, 'C', 1);
%! [labels, scores] = pelko_predict(model, [-2 -2; 0 0; 2 2])
%! Z = [randn(500, 2) - 1; randn(500, 2) + 1];
%! truth = [repmat({'left'}, 500, 1); repmat({'right'}, 500, 1)];
%! predicted = pelko_predict(model, Z);
%! confusion = [sum(strcmp(truth, 'left') & strcmp(predicted, 'left')), ...
%!              sum(strcmp(truth, 'left') & strcmp(predicted, 'right'));
%!              sum(strcmp(truth, 'right') & strcmp(predicted, 'left')), ...
%!              sum(strcmp(truth, 'right') & strcmp(predicted, 'right'))]

%!function K = rbf_kernel(U, V, gamma)
%!  % exp(-gamma |u - v|^2) between the rows of U and V, written out.
%!  d2 = sum(U .^ 2, 2) + sum(V .^ 2, 2)' - 2 * (U * V');
%!  K = exp(-gamma * max(d2, 0));
%!endfunction

%!function model = fixed_scores(k, bias)
%!  % A k-class model whose pair scores are the constants BIAS, whatever
%!  % the point: every coefficient is 0.
%!  randn('state', 1);
%!  X = randn(10 * k, 2) + kron((1:k)', ones(10, 1));
%!  model = pelko_train(X, kron((1:k)', ones(10, 1)), 'Gamma', 1);
%!  model.coefficients(:) = 0;
%!  model.bias = bias;
%!endfunction

%!test  # one-vs-one votes counted by hand, ties to the class listed first
%! % {classes, pair scores for (1,2) (1,3) ... , winner}
%! cases = {3, [1 -1 1], 1;       % votes 2, 1, 3: a three-way tie
%!          3, [1 1 -1], 2;       % votes 2, 3, 2
%!          3, [-1 1 1], 3;       % votes 1, 3, 3
%!          3, [1 1 1], 3;        % votes 2, 3, 3
%!          3, [0 0 0], 1;        % 0 votes for the first class of a pair
%!          4, [1 1 1 -1 -1 1], 2;    % votes 2 3 4 2 2 4: 2 has three
%!          4, [1 -1 -1 1 -1 -1], 1;  % votes 2 1 1 3 2 3: 1, 2, 3 tie at two
%!          4, [1 1 1 1 -1 1], 2};    % votes 2 3 4 3 2 4: 2, 3, 4 tie
%! for c = 1:rows(cases)
%!   [k, bias, winner] = deal(cases{c, :});
%!   model = fixed_scores(k, bias);
%!   [labels, scores] = pelko_predict(model, zeros(2, 2));
%!   assert(model.pairs, nchoosek(1:k, 2));
%!   assert(scores, repmat(bias, 2, 1));
%!   assert(labels, [winner; winner]);
%! end

%!test  # decision values against kernels written out, across row blocks
%! randn('state', 2);
%! X = randn(40, 3);
%! y = kron([1; 2; 3; 4], ones(10, 1));
%! model = pelko_train(X, y, 'Gamma', 0.5, 'C', 3);
%! % More rows than one block of 2^23 kernel values holds.
%! m = ceil(2 ^ 23 / numel(model.sv_index)) + 7;
%! Z = randn(m, 3);
%! [~, scores] = pelko_predict(model, Z);
%! Kz = rbf_kernel(Z, model.support_vectors, 0.5);
%! assert(size(scores), [m 6]);
%! assert(scores, Kz * model.coefficients + model.bias, 1e-12);
%! [~, sparse_scores] = pelko_predict(model, sparse(Z(1:50, :)));
%! assert(sparse_scores, scores(1:50, :), 1e-12);
%! [labels, scores] = pelko_predict(model, zeros(0, 3));
%! assert(size(labels), [0 1]);
%! assert(size(scores), [0 6]);

%!test  # one-class labels +1/-1 from the sign of the score
%! randn('state', 3);
%! % A tight cluster and a few points far off.
%! X = [0.5 * randn(45, 2); 4 + randn(5, 2)];
%! model = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.2, 'Gamma', 0.5);
%! [labels, scores] = pelko_predict(model, [0 0; 0.2 -0.2; 8 8; 4 4]);
%! assert(labels, [1; 1; -1; -1]);
%! assert(all(abs(scores) > 0.01));
%! assert(labels, 2 * (scores > 0) - 1);

%!shared model
%! model = pelko_train([randn(10, 2); randn(10, 2) + 2], [ones(10, 1); 2 * ones(10, 1)]);

%!error id=pelko:nargin pelko_predict(model)
%!error id=pelko:badModel pelko_predict(struct('type', 'classification'), [0 0])
%!error id=pelko:badModel pelko_predict(setfield(model, 'bias', [1 2]), [0 0])
%!error id=pelko:badModel pelko_predict(setfield(model, 'type', 'ranking'), [0 0])
%!error id=pelko:badData pelko_predict(model, 'ab')
%!error id=pelko:notFinite pelko_predict(model, [NaN 0])
%!error id=pelko:sizeMismatch pelko_predict(model, [0 0 0])

%!test  # one-vs-all models: accepted intact, damaged ones refused naming the field
%! randn('state', 13);
%! X = [randn(20, 2); randn(20, 2) + 2; randn(20, 2) + [2 -2]];
%! y = kron([1; 2; 3], ones(20, 1));
%! models = {pelko_train(X, y, 'Coding', 'onevsall'), ...
%!           pelko_train(X, y, 'Coding', 'onevsall', 'Kernel', 'linear', 'Standardize', true)};
%! % {field named, damage}
%! damages = {'coding', @(m) setfield(m, 'coding', 'onevsrest');
%!            'coding', @(m) setfield(m, 'coding', 2);
%!            'pairs', @(m) setfield(m, 'pairs', [1 2; 1 3; 2 3]);
%!            'coefficients', @(m) setfield(m, 'coefficients', m.coefficients(:, 1:2));
%!            'coefficients', @(m) setfield(m, 'coefficients', [m.coefficients(1:end - 1, :); NaN 0 0]);
%!            'bias', @(m) setfield(m, 'bias', m.bias(1:2));
%!            'bias', @(m) setfield(m, 'bias', [m.bias, 0]);
%!            'classes', @(m) setfield(m, 'classes', m.classes(1))};
%! for k = 1:numel(models)
%!   [labels, scores] = pelko_predict(models{k}, X);
%!   assert(size(scores), [60, 3]);
%!   for d = 1:rows(damages)
%!     try
%!       pelko_predict(damages{d, 2}(models{k}), X(1:3, :));
%!       error('test:accepted', 'damaged %s accepted', damages{d, 1});
%!     catch err
%!       assert(err.identifier, 'pelko:badModel');
%!       assert(! isempty(strfind(err.message, ['model.' damages{d, 1}])), err.message);
%!     end
%!   end
%! end
%! % A model without the field, as saved before it, is one-vs-one.
%! old = rmfield(pelko_train(X, y), 'coding');
%! assert(pelko_predict(old, X), pelko_predict(pelko_train(X, y), X));
%! broken = rmfield(models{1}, 'coding');      % no pairs: as one-vs-one it has none
%! fail('pelko_predict(broken, X)', 'model.pairs');


%!function model = with_sigmoids(model, A, B)
%!  model.probA = A + zeros(size(model.bias));
%!  model.probB = B + zeros(size(model.bias));
%!endfunction

%!function p = coupled_by_solve(R)
%!  % The coupling's problem for one observation, R(i, j) the probability
%!  % of class i against class j: Q is half the Hessian of the sum over
%!  % i ~= j of (R(j, i) p_i - R(i, j) p_j)^2, and [Q e; e' 0][p; b] = [0; 1]
%!  % solved directly.
%!  k = rows(R);
%!  Q = zeros(k);
%!  for i = 1:k
%!    for j = [1:i - 1, i + 1:k]
%!      v = zeros(k, 1);
%!      v(i) = R(j, i);
%!      v(j) = -R(i, j);
%!      Q += v * v';
%!    end
%!  end
%!  Q = Q / 2;
%!  x = [Q, ones(k, 1); ones(1, k), 0] \ [zeros(k, 1); 1];
%!  p = x(1:k)';
%!endfunction

%!test  # one-vs-one probabilities: the coupling's linear system solved directly
%! % {classes, probability of the second class of each pair (1,2), (1,3), ...}
%! truth = [0.5 0.3 0.2];
%! consistent = [truth(2) / (truth(1) + truth(2)), truth(3) / (truth(1) + truth(3)), ...
%!               truth(3) / (truth(2) + truth(3))];
%! cases = {3, consistent;
%!          3, [0.9 0.2 0.5];
%!          3, [1 - 1e-12, 1e-12, 0.5];          % clipped to [1e-7, 1 - 1e-7]
%!          4, [0.5 0.5 0.5 0.5 0.5 0.5];
%!          4, [0.99 0.3 0.8 0.1 0.6 0.95];
%!          6, 0.05 + 0.9 * mod((1:15) * 0.618, 1)};
%! for c = 1:rows(cases)
%!   [k, r] = deal(cases{c, :});
%!   % Decision values whose sigmoid (A = -1, B = 0) is r.
%!   model = with_sigmoids(fixed_scores(k, log(r ./ (1 - r))), -1, 0);
%!   [labels, scores, prob] = pelko_predict(model, zeros(3, 2));
%!   r = min(max(r, 1e-7), 1 - 1e-7);
%!   R = zeros(k);
%!   for p = 1:rows(model.pairs)
%!     [i, j] = deal(model.pairs(p, 1), model.pairs(p, 2));
%!     R(j, i) = r(p);
%!     R(i, j) = 1 - r(p);
%!   end
%!   expected = coupled_by_solve(R);
%!   if c == 1
%!     assert(expected, truth, 1e-12);        % the reference itself
%!   end
%!   assert(size(prob), [3, k]);
%!   assert(sum(prob, 2), ones(3, 1), 1e-12);
%!   % Stopped within 0.005/k of the optimality conditions, which bounds
%!   % the distance to the solution by the problem's smallest curvature.
%!   Q = zeros(k);
%!   for i = 1:k
%!     Q(i, :) = -R(:, i)' .* R(i, :);
%!     Q(i, i) = sum(R([1:i - 1, i + 1:k], i) .^ 2);
%!   end
%!   V = null(ones(1, k));
%!   curvature = min(eig(V' * Q * V));
%!   for row = 1:3
%!     p = prob(row, :)';
%!     assert(max(abs(Q * p - p' * Q * p)) < 0.005 / k);
%!     assert(norm(p' - expected) <= sqrt(k) * 0.005 / k / curvature);
%!   end
%!   [~, best] = max(expected);
%!   if sum(abs(expected - max(expected)) < 1e-3) == 1
%!     assert(labels, best + zeros(3, 1));
%!   end
%! end

%!test  # two classes, one-vs-all: the sigmoids directly and normalised; labels by probability with PROB
%! % {classes, coding, decision values, A, B}
%! cases = {2, 'onevsone', 0.8, -2, 0.3;
%!          2, 'onevsone', -40, -1, 0;          % clipped: 1e-7
%!          2, 'onevsone', 3, 1.5, -1;
%!          3, 'onevsall', [0.5 -1 -0.2], [-2 -1 -3], [0 0.2 -0.1];
%!          3, 'onevsall', [-50 -60 -70], -1, 0};   % all clipped: uniform
%! for c = 1:rows(cases)
%!   [k, coding, f, A, B] = deal(cases{c, :});
%!   randn('state', 1);
%!   model = pelko_train(randn(6 * k, 2), kron((1:k)', ones(6, 1)), 'Coding', coding);
%!   model.coefficients(:) = 0;
%!   model.bias = f;
%!   model = with_sigmoids(model, A, B);
%!   q = min(max(1 ./ (1 + exp(A .* f + B)), 1e-7), 1 - 1e-7);
%!   if k == 2
%!     expected = [1 - q, q];
%!   else
%!     expected = q / sum(q);
%!   end
%!   [labels, scores, prob] = pelko_predict(model, zeros(2, 2));
%!   assert(prob, repmat(expected, 2, 1), 1e-12);
%!   [~, best] = max(expected);
%!   assert(labels, best + zeros(2, 1));
%! end
%! % Votes for class 1 (pairs (1,2), (1,3)), probability for class 3.
%! model = with_sigmoids(fixed_scores(3, [-0.1 -0.1 5]), -1, 0);
%! assert(pelko_predict(model, [0 0]), 1);
%! [labels, ~, prob] = pelko_predict(model, [0 0]);
%! [~, best] = max(prob);
%! assert([labels, best], [3, 3]);

%!test  # PROB of a model without probabilities, damaged sigmoids: pelko:badModel naming the field
%! randn('state', 14);
%! X = [randn(20, 2); randn(20, 2) + 2];
%! y = [ones(20, 1); 2 * ones(20, 1)];
%! with = pelko_train(X, y, 'Probability', true);
%! without = {pelko_train(X, y), pelko_train(X, X(:, 1), 'Type', 'regression'), ...
%!            pelko_train(X, [], 'Type', 'oneclass')};
%! for k = 1:numel(without)
%!   assert(isempty(without{k}.probA) && isempty(without{k}.probB));
%!   [labels, scores] = pelko_predict(without{k}, X);    % two outputs are fine
%!   try
%!     [labels, scores, prob] = pelko_predict(without{k}, X);
%!     error('test:accepted', 'probabilities of a %s model without them', without{k}.type);
%!   catch err
%!     assert(err.identifier, 'pelko:badModel');
%!   end
%! end
%! % {field named, damage}
%! damages = {'probA', @(m) setfield(m, 'probA', NaN);
%!            'probA', @(m) setfield(m, 'probA', [1 2]);
%!            'probA', @(m) setfield(m, 'probA', {1});
%!            'probB', @(m) setfield(m, 'probB', []);
%!            'probB', @(m) rmfield(m, 'probB');
%!            'probB', @(m) setfield(m, 'probB', 1i)};
%! for d = 1:rows(damages)
%!   try
%!     pelko_predict(damages{d, 2}(with), X);
%!     error('test:accepted', 'damage %d accepted', d);
%!   catch err
%!     assert(err.identifier, 'pelko:badModel');
%!     assert(! isempty(strfind(err.message, damages{d, 1})), err.message);
%!   end
%! end
%! reg = without{2};
%! reg.probA = 1;
%! reg.probB = 1;
%! fail('pelko_predict(reg, X)', 'classifiers only');

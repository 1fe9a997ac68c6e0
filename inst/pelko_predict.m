function [labels, scores] = pelko_predict(model, Z)
%PELKO_PREDICT Labels and decision values of new observations.
%   [LABELS, SCORES] = PELKO_PREDICT(MODEL, Z) applies a model from
%   PELKO_TRAIN to the observations in the rows of Z (full or sparse, with
%   as many columns as the training data; standardised as the training
%   data was).
%
%   SCORES holds the decision values, one row per observation:
%     classification  one column per pair of classes (MODEL.pairs), a
%                     single column for two classes; positive values vote
%                     for the second class of the pair.
%     regression      one column, the predicted values.
%     oneclass        one column, positive inside the support, negative
%                     outside.
%   LABELS is a column (char labels: one per row):
%     classification  the class with the most votes, in the type of
%                     MODEL.classes; ties go to the class listed first.
%     regression      the predicted values (= SCORES).
%     oneclass        +1 inside (SCORES > 0), -1 outside.
%
%   The kernel is evaluated by RAVELIN against the support vectors only,
%   in blocks of rows so that memory stays bounded for large Z.
%
%   Errors: 'pelko:nargin', 'pelko:badModel' (not a model of PELKO_TRAIN),
%   'pelko:badData' (Z not a real numeric matrix), 'pelko:notFinite' (NaN
%   or Inf in Z), 'pelko:sizeMismatch' (a column count other than the
%   model's).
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
    fail('nargin', 'a model and the observations Z are required');
  end
  check_model(model);
  Z = check_data(Z, 'Z');
  if size(Z, 2) ~= model.n_features
    fail('sizeMismatch', 'Z has %d columns, the model %d', size(Z, 2), model.n_features);
  end
  if ~isempty(model.standardize)
    Z = apply_standardize(Z, model.standardize);
  end
  scores = decision_values(model, Z);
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
  SVt = sparse(model.support_vectors');
  % A support vector weighs in only in the pairs of its class: as a sparse
  % matrix the product costs that, not nsv times the number of pairs.
  coefficients = sparse(model.coefficients);
  % Blocks of about 2^23 kernel values (64 MB).
  block = max(1, floor(2 ^ 23 / nsv));
  for first = 1:block:m
    last = min(m, first + block - 1);
    K = ravelin(sparse(Z(first:last, :)'), SVt, model.kernel_code, model.kernel_params);
    scores(first:last, :) = full(K * coefficients) + model.bias;
  end
end

function labels = vote(model, scores)
  pairs = model.pairs;
  m = size(scores, 1);
  votes = zeros(m, size(model.classes, 1));
  for p = 1:size(pairs, 1)
    second = scores(:, p) > 0;
    votes(:, pairs(p, 2)) = votes(:, pairs(p, 2)) + second;
    votes(:, pairs(p, 1)) = votes(:, pairs(p, 1)) + ~second;
  end
  [~, winner] = max(votes, [], 2);       % the first of equal counts
  if ischar(model.classes)
    labels = model.classes(winner, :);
  else
    labels = model.classes(winner);
    labels = labels(:);
  end
end

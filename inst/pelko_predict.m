function [labels, scores] = pelko_predict(varargin)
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
    fail('nargin', 'a model and the observations Z are required, and nothing else');
  end
  [model, Z] = varargin{:};
  check_model(model);
  Z = check_data(Z, 'Z');
  if size(Z, 2) ~= model.n_features
    fail('sizeMismatch', 'Z has %d columns, the model %d', size(Z, 2), model.n_features);
  end
  if ~isempty(model.standardize)
    Z = (full(Z) - model.standardize.mean) ./ model.standardize.scale;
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

function check_model(model)
  fields = {'type', 'kernel_code', 'kernel_params', 'classes', 'pairs', ...
            'n_features', 'sv_index', 'support_vectors', 'coefficients', ...
            'bias', 'standardize'};
  if ~isstruct(model) || ~isscalar(model) || ~all(isfield(model, fields))
    fail('badModel', 'the model must be a struct from pelko_train');
  end
  if ~any(strcmp(model.type, {'classification', 'regression', 'oneclass'})) ...
     || size(model.coefficients, 1) ~= numel(model.sv_index) ...
     || size(model.coefficients, 2) ~= numel(model.bias) ...
     || size(model.support_vectors, 1) ~= numel(model.sv_index)
    fail('badModel', 'the model''s fields do not fit together');
  end
end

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

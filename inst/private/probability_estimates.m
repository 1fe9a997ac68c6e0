function prob = probability_estimates(model, scores)
% The class probabilities (one column per class of MODEL.classes) of
% observations with decision values SCORES, from the model's sigmoids: a
% classifier's probability of its positive side, clipped to
% [1e-7, 1 - 1e-7]; one pair directly, more pairs coupled
% (COUPLE_PAIRWISE), one-vs-all's classes normalised to sum 1.
  if ~strcmp(model.type, 'classification') || ~isfield(model, 'probA') || isempty(model.probA)
    fail('badModel', ['the model has no probabilities: train it with ''Probability'' true ' ...
                      '(or load a LIBSVM file with probA and probB)']);
  end
  m = size(scores, 1);
  k = size(model.classes, 1);
  q = min(max(sigmoid_values(scores, model.probA, model.probB), 1e-7), 1 - 1e-7);
  if isfield(model, 'coding') && strcmp(model.coding, 'onevsall')
    prob = q ./ sum(q, 2);
    return;
  end
  pairs = model.pairs;
  if k == 2
    prob = zeros(m, 2);
    prob(:, pairs(2)) = q;
    prob(:, pairs(1)) = 1 - q;
    return;
  end
  % R(:, i, j): class i against class j; a pair's positive side is its second class.
  R = zeros(m, k, k);
  for p = 1:size(pairs, 1)
    R(:, pairs(p, 2), pairs(p, 1)) = q(:, p);
    R(:, pairs(p, 1), pairs(p, 2)) = 1 - q(:, p);
  end
  prob = couple_pairwise(R);
end

function check_sigmoids(model, P)
% 'pelko:badModel' unless MODEL's probA and probB (fields absent or both
% empty: no probabilities) are real finite 1-by-P rows of a classifier.
  A = [];
  B = [];
  if isfield(model, 'probA')
    A = model.probA;
  end
  if isfield(model, 'probB')
    B = model.probB;
  end
  if isempty(A) && isempty(B)
    return;
  end
  if ~strcmp(model.type, 'classification')
    fail('badModel', 'model.probA and model.probB belong to classifiers only: they must be []');
  end
  for field = {'probA', 'probB'; A, B}
    v = field{2};
    if ~(isnumeric(v) && isreal(v)) || ~isequal(size(v), [1, P]) || ~all(isfinite(v))
      fail('badModel', 'model.%s must be a finite real 1-by-%d row, one per classifier', field{1}, P);
    end
  end
end

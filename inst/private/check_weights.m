function w = check_weights(w, n)
% The per-observation 'Weights' (already checked as values by
% CHECK_OPTION, or [] for all 1) as a column of N, after refusing a
% length other than N and weights that are all zero.
  if isempty(w)
    w = ones(n, 1);
    return;
  end
  if numel(w) ~= n
    fail('sizeMismatch', '''Weights'' has %d elements for %d observations', numel(w), n);
  end
  w = w(:);
  if ~any(w > 0)
    fail('badOption', '''Weights'' are all zero: nothing would be trained');
  end
end

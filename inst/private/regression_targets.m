function y = regression_targets(y, n)
% The N regression targets Y as a double column, after refusing anything
% but N finite real numbers.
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
end

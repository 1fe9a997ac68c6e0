function [X, transform] = standardize_columns(X)
% The standardisation of the columns of X and X after it (APPLY_STANDARDIZE).
% Full X: centred and divided by the standard deviation. Sparse X: only
% divided, so that it stays sparse (centring would fill every zero). A
% constant column keeps the scale 1.
%
% The moments are taken of each column divided by its largest magnitude,
% then scaled back: squares of values near 1e300 would overflow to Inf.
  [n, d] = size(X);
  top = full(max(abs(X), [], 1));
  top(top == 0) = 1;
  if issparse(X)
    [i, j, v] = find(X);
    v = v ./ top(j(:))';
    mu = full(accumarray(j(:), v, [d 1]))' / n;
    filled = full(accumarray(j(:), 1, [d 1]))';
    squares = full(accumarray(j(:), (v - mu(j(:))') .^ 2, [d 1]))' + (n - filled) .* mu .^ 2;
    mean_of = zeros(1, d);
  else
    Xs = X ./ top;
    mu = mean(Xs, 1);
    squares = sum((Xs - mu) .^ 2, 1);
    mean_of = mu .* top;
  end
  scale = sqrt(squares / max(n - 1, 1)) .* top;
  scale(scale == 0) = 1;
  scale(isinf(scale)) = realmax;       % within a factor sqrt(n) of realmax
  transform = struct('mean', mean_of, 'scale', scale);
  X = apply_standardize(X, transform);
end

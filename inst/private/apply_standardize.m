function X = apply_standardize(X, transform)
% (X - TRANSFORM.mean) ./ TRANSFORM.scale by columns; sparse X with a mean
% of zeros (the transform of sparse training data) stays sparse.
  if issparse(X) && ~any(transform.mean)
    d = size(X, 2);
    X = X * spdiags(1 ./ transform.scale(:), 0, d, d);
  else
    X = (full(X) - transform.mean) ./ transform.scale;
  end
end

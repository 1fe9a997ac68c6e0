function X = check_data(X, what)
% X as a real double matrix, full or sparse as given, after refusing
% anything that is not a finite real numeric or logical 2-D array.
  if ~(isnumeric(X) || islogical(X)) || ndims(X) ~= 2
    fail('badData', '%s must be a numeric or logical matrix', what);
  end
  if ~isreal(X)
    fail('badData', '%s must be real', what);
  end
  if issparse(X)
    if ~all(isfinite(nonzeros(X)))
      fail('notFinite', '%s holds NaN or Inf', what);
    end
  elseif ~all(isfinite(X(:)))
    fail('notFinite', '%s holds NaN or Inf', what);
  end
  X = double(X);
end

function [code, p, gamma] = kernel_parameters(kernel, gamma, coef0, degree, X)
% ravelin's kernel code and parameter vector for KERNEL (pelkodata's code 3
% for the sigmoid, 4 for 'precomputed', which no module computes, and []
% for a function handle, which has no parameters); GAMMA 'scale'
% becomes 1/(d var(X)) over all entries of X (1 when they are all equal),
% 'auto' becomes 1/d. 'pelko:badData' when the kernel of X cannot be
% represented: a named gamma that under- or overflows, squared distances
% that overflow, or linear and polynomial values beyond single precision.
  if ~ischar(kernel) || strcmp(kernel, 'precomputed')
    code = [];
    if ischar(kernel)
      code = 4;
    end
    p = [];
    gamma = [];
    return;
  end
  d = size(X, 2);
  if ischar(gamma) && ~strcmp(kernel, 'linear')
    if strcmp(gamma, 'auto')
      gamma = 1 / max(d, 1);
    else
      gamma = scale_gamma(X, d);
    end
  end
  switch kernel
    case 'linear'
      code = 0;
      p = [];
      gamma = [];
    case 'polynomial'
      code = 1;
      p = [gamma, coef0, degree];
    case 'sigmoid'
      code = 3;
      p = [gamma, coef0];
    otherwise
      code = 2;
      p = gamma;
  end
  check_representable(code, p, X);
end

function gamma = scale_gamma(X, d)
  % The entries are scaled by a power of 2 first, so that the variance of
  % huge or tiny values neither over- nor underflows, and bit for bit the
  % unscaled result where that does not.
  [v, e] = entry_variance(X);
  if v == 0
    gamma = 1;
    return;
  end
  gamma = pow2(1 / (d * v), -2 * e);
  if gamma == 0 || ~isfinite(gamma)
    fail('badData', ['''Gamma'' ''scale'' = 1/(d var(X)) %s for this X: ' ...
                     'give ''Gamma'' or rescale X'], overflow_word(gamma == 0));
  end
end

function s = overflow_word(underflow)
  s = 'overflows';
  if underflow
    s = 'underflows';
  end
end

function [v, e] = entry_variance(X)
  % Variance of the entries of X times 2^(-2e): e = 0 unless their squares
  % could over- or underflow.
  N = numel(X);
  if issparse(X)
    s = nonzeros(X);
  else
    s = X(:);
  end
  top = largest_magnitude(s);
  v = 0;
  e = 0;
  if N == 0 || top == 0
    return;
  end
  if top < 1e-100 || ~isfinite(N * (2 * top) ^ 2)
    [~, e] = log2(top);
    s = pow2(s, -e);
  end
  if issparse(X)
    % The implicit zeros take part without being formed.
    m = sum(s) / N;
    v = (sum((s - m) .^ 2) + (N - numel(s)) * m ^ 2) / N;
  else
    v = var(s, 1);
  end
end

function top = largest_magnitude(s)
  % Without a temporary the size of S.
  top = 0;
  if ~isempty(s)
    top = full(max(max(s(:)), -min(s(:))));
  end
end

function check_representable(code, p, X)
  % Bounds on what the kernel sums reach: squared distances at most the
  % squared ranges of the columns summed (Gaussian), products at most the
  % largest squared row norm (linear, polynomial). A bound from the largest
  % entry alone settles nearly every X in one pass. Linear and polynomial
  % values must also fit in single precision, in which the solver caches
  % kernel rows; the diagonal reaches the row-norm bound, so it is exact
  % there (with Coef0 >= 0). Gaussian values lie in [0, 1].
  top = largest_magnitude(X);
  d = size(X, 2);
  limit = double(realmax('single'));
  switch code
    case 0
      quick = d * top ^ 2;
    case 1
      quick = (p(1) * d * top ^ 2 + abs(p(2))) ^ p(3);
    case 3
      % tanh lies in [-1, 1]; only its argument must not overflow.
      quick = p(1) * d * top ^ 2 + abs(p(2));
      limit = Inf;
    otherwise
      quick = d * (2 * top) ^ 2;
      limit = Inf;
  end
  if quick < limit
    return;
  end
  if code == 3
    if ~(p(1) * max(scaled_row_norms2(X)) + abs(p(2)) < Inf)
      fail('badData', 'X holds values too large: its inner products overflow; scale X');
    end
    return;
  end
  if code == 2
    range = full(max(X, [], 1) - min(X, [], 1));
    if ~isfinite(scaled_sum_of_squares(range))
      fail('badData', 'X spans too wide a range: its squared distances overflow');
    end
    return;
  end
  top = max(scaled_row_norms2(X));
  if code == 0 && ~(top <= limit)
    fail('badData', ['X holds values too large: its inner products exceed single ' ...
                     'precision (about 3.4e38), in which the solver caches kernel rows; ' ...
                     'scale X']);
  elseif code == 1 && ~((p(1) * top + abs(p(2))) ^ p(3) <= limit)
    fail('badData', ['the polynomial kernel of X exceeds single precision (about 3.4e38), ' ...
                     'in which the solver caches kernel rows: (Gamma |x|^2 + |Coef0|)^Degree ' ...
                     'is too large; scale X or lower Degree']);
  end
end

function t = scaled_sum_of_squares(v)
  top = max(abs(v(:)));
  if isempty(top) || top == 0 || ~isfinite(top)
    t = top;
    return;
  end
  t = sum((v(:) / top) .^ 2) * top ^ 2;
end

function t = scaled_row_norms2(X)
  top = full(max(abs(X(:))));
  if isempty(top) || top == 0
    t = 0;
    return;
  end
  if issparse(X)
    t = full(sum((X / top) .^ 2, 2));
  else
    % Column by column: no temporary of the size of X.
    t = zeros(size(X, 1), 1);
    for j = 1:size(X, 2)
      t = t + (X(:, j) / top) .^ 2;
    end
  end
  t = t * top ^ 2;
end

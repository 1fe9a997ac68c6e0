function [code, p, gamma] = kernel_parameters(kernel, gamma, coef0, degree, X)
% ravelin's kernel code and parameter vector for KERNEL; GAMMA 'scale'
% becomes 1/(d var(X)) over all entries of X (1 when they are all equal),
% 'auto' becomes 1/d.
  d = size(X, 2);
  if ischar(gamma)
    if strcmp(gamma, 'auto')
      gamma = 1 / max(d, 1);
    else
      v = entry_variance(X);
      if v > 0
        gamma = 1 / (d * v);
      else
        gamma = 1;
      end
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
    otherwise
      code = 2;
      p = gamma;
  end
end

function v = entry_variance(X)
  N = numel(X);
  if N == 0
    v = 0;
  elseif issparse(X)
    % The implicit zeros take part without being formed.
    s = nonzeros(X);
    m = sum(s) / N;
    v = (sum((s - m) .^ 2) + (N - numel(s)) * m ^ 2) / N;
  else
    v = var(X(:), 1);
  end
end

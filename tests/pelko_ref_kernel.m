function K = pelko_ref_kernel(U, V, kernel, gamma, coef0, degree)
% Kernel values between the rows of U and V written out in plain Octave,
% independent of the modules: 'rbf', 'linear', 'polynomial' or 'sigmoid'.
  U = full(U);
  V = full(V);
  switch kernel
    case 'linear'
      K = U * V';
    case 'polynomial'
      K = (gamma * (U * V') + coef0) .^ degree;
    case 'sigmoid'
      K = tanh(gamma * (U * V') + coef0);
    otherwise
      d2 = sum(U .^ 2, 2) + sum(V .^ 2, 2)' - 2 * (U * V');
      K = exp(-gamma * max(d2, 0));
  end
end

function K = kernel_rows_of(model, Z, SVt)
% The kernel between the rows of Z and the support vectors of MODEL (SVt:
% them as sparse columns, for RAVELIN). The sigmoid, which RAVELIN does not
% compute, is tanh of its scaled inner products; a precomputed kernel is
% Z's own columns of the support vectors; a function handle is called on
% Z and the support vectors, and what it returns is checked.
  code = model.kernel_code;
  if isempty(code)
    K = model.kernel(Z, model.support_vectors);
    check_block(K, size(Z, 1), numel(model.sv_index));
  elseif code == 4
    K = Z(:, model.sv_index);
  elseif code == 3
    p = model.kernel_params;
    K = tanh(ravelin(sparse(Z'), SVt, 0, []) * p(1) + p(2));
  else
    K = ravelin(sparse(Z'), SVt, code, model.kernel_params);
  end
end

function check_block(K, m, nsv)
  if ~(isnumeric(K) || islogical(K)) || ~isreal(K)
    fail('badData', 'the kernel function must return a real numeric matrix');
  end
  if ~isequal(size(K), [m, nsv])
    fail('sizeMismatch', ['the kernel function returned a %d-by-%d matrix for %d observations ' ...
                          'and %d support vectors'], size(K, 1), size(K, 2), m, nsv);
  end
  if ~all(isfinite(K(:)))
    fail('notFinite', 'the kernel function returned NaN or Inf');
  end
end

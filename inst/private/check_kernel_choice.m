function opts = check_kernel_choice(opts, X)
% The kernels that the data do not define by a formula: 'precomputed' (X is
% the kernel between the training observations) and a function handle. The
% first needs a square full X and no standardisation, and is solved on its
% matrix by PELKOMEX, two variables at a time; the second is called for a
% block of rows at a time, which only the batch method asks for. A
% 'Solver' that cannot be had is refused; 'auto' becomes the one there is.
  if isa(opts.Kernel, 'function_handle')
    only = 'batch';
  elseif strcmp(opts.Kernel, 'precomputed')
    only = 'pairs';
    if issparse(X) || size(X, 1) ~= size(X, 2)
      fail('badData', ['with ''Kernel'' ''precomputed'' X must be the full square kernel ' ...
                       'matrix of the training observations, not %d-by-%d%s'], ...
           size(X, 1), size(X, 2), sparse_word(X));
    end
    if opts.Standardize
      fail('badOption', '''Standardize'' does not apply to a ''precomputed'' kernel');
    end
  else
    return;
  end
  if ~any(strcmp(opts.Solver, {'auto', only}))
    fail('badOption', '''Solver'' must be ''%s'' (or ''auto'') with this kernel', only);
  end
  opts.Solver = only;
end

function s = sparse_word(X)
  s = '';
  if issparse(X)
    s = ' sparse';
  end
end

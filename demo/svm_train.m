## -*- texinfo -*-
## @deftypefn {} {@var{model} =} svm_train (@var{X}, @var{y}, @var{gamma}, @var{C}, @var{verbosity})
## Train a Gaussian-kernel SVM classifier with @code{ravelin} and @code{pelkomex}.
##
## @var{X} holds one training point per column (it is stored sparse for
## @code{ravelin}), @var{y} the labels +1/-1.  The kernel is
## exp(-@var{gamma} * |u - v|^2); @var{C} bounds every dual variable.
## The dual is solved in the signed form x(i) = alpha(i) * y(i), so the box is
## [min(0, C*y(i)), max(0, C*y(i))] and the decision value is K' * x + bias.
##
## The returned struct keeps only the support vectors (x ~= 0) and reports the
## solve time (@code{pelkomex} alone, the kernel matrix excluded).
## @end deftypefn

function model = svm_train (X, y, gamma, C, verbosity)
  if (nargin < 5)
    verbosity = 0;
  endif
  X = sparse (double (X));
  y = double (y(:));

  t_kernel = tic ();
  K = ravelin (X, X, 2, gamma);
  model.kernel_seconds = toc (t_kernel);

  t_solve = tic ();
  [x, bias] = pelkomex (K, y, min (0, C*y), max (0, C*y), verbosity);
  model.seconds = toc (t_solve);

  sv = find (x ~= 0);
  model.gamma = gamma;
  model.C = C;
  model.sv = sv;
  model.X = X(:, sv);
  model.x = x(sv);
  model.bias = bias;
  ## Support vectors at the box edge sit inside or beyond the margin.
  model.bounded = sum (abs (x(sv)) >= C * (1 - 1e-9));
  model.dual = y' * x - x' * K * x / 2;
  model.sum_x = sum (x);
endfunction

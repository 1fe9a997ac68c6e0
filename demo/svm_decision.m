## -*- texinfo -*-
## @deftypefn {} {@var{f} =} svm_decision (@var{model}, @var{Z})
## Decision values of a model from @code{svm_train} at the columns of @var{Z}:
## f = ravelin (SV, Z, 2, gamma)' * x + bias, one row per column of @var{Z}.
## The predicted label is sign (@var{f}).
## @end deftypefn

function f = svm_decision (model, Z)
  Z = sparse (double (Z));
  f = ravelin (model.X, Z, 2, model.gamma)' * model.x + model.bias;
endfunction

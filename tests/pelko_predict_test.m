% Cross-check of pelko_predict: its help example against the dual solved by
% Octave's qp. Its other tests are built into inst/pelko_predict.m
% (test pelko_predict).
function pelko_predict_test()
end

%!test  # the help example: linear scores are Z * w + bias
%! randn('state', 4);
%! evalc(strjoin(help_example('pelko_predict'), "\n"));
%! Z = [-2 -2; 2 2];
%! assert(scores, Z * w + model.bias, 1e-10);
%! assert(labels, [-1; 1]);
%! % w, bias against the linear-kernel dual solved by qp.
%! [coef, bias] = pelko_ref_qp('classification', X * X', y, ones(100, 1));
%! assert(w, X' * coef, 0.01 * norm(X' * coef));
%! assert(model.bias, bias, 0.01 * max(1, abs(bias)));

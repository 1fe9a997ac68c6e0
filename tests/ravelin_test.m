% Cross-check of the ravelin module: its help example against the textbook
% dual solved by Octave's qp. Its other tests are built into inst/ravelin.m
% (test ravelin).
function ravelin_test()
end

%!test  # the help example as written, against the textbook dual solved by qp
%! randn('state', 11);
%! evalc(strjoin(help_example('ravelin'), "\n"));
%! n = numel(y);
%! alpha = qp(zeros(n, 1), (y * y') .* K, -ones(n, 1), y', 0, zeros(n, 1), C * ones(n, 1));
%! % the solver stops at a gradient gap of 1e-3
%! assert(x, alpha .* y, 2e-3 * C);
%! dual = @(a) a' * ((y * y') .* K) * a / 2 - sum(a);
%! assert(dual(x .* y), dual(alpha), 1e-4 * abs(dual(alpha)));
%! assert(x .* y >= -eps & x .* y <= C + eps);
%! free = find(alpha > 1e-6 * C & alpha < C * (1 - 1e-6));
%! b0 = mean(y(free) - K(free, :) * (alpha .* y));
%! assert(bias, b0, 1e-2);
%! assert(labels, sign(ravelin(Z, X, 2, 0.5) * (alpha .* y) + b0));

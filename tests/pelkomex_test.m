% Cross-checks of the pelkomex module: solutions against Octave's qp and
% the help examples against the textbook dual. Its other tests are built
% into inst/pelkomex.m (test pelkomex).
function pelkomex_test()
end

%!function [A, b, cmin, cmax] = svm_problem(n, C, ridge, seed)
%!  % A two-class SVM dual in signed form: x = alpha .* y boxed between
%!  % min(0, C*y) and max(0, C*y), b = y and the kernel itself as A (the
%!  % labels enter through the signs of x), here with a ridge on the
%!  % diagonal.
%!  randn('state', seed);
%!  X = randn(3, n);
%!  y = sign(X(1, :)' + 0.7 * randn(n, 1));
%!  y(y == 0) = 1;
%!  sq = sum(X .^ 2, 1);
%!  K = exp(-0.5 * max(0, sq' + sq - 2 * (X' * X)));
%!  A = K + ridge * eye(n);
%!  A = (A + A') / 2;
%!  b = y;
%!  cmin = min(0, C * y);
%!  cmax = max(0, C * y);
%!endfunction

%!function w = objective(A, b, x)
%!  w = b' * x - x' * A * x / 2;
%!endfunction

%!test  # against Octave's qp on random problems
%! % {n, C, ridge}
%! cases = {5, 1, 0.1;  30, 10, 0.1;  60, 2, 0.05;  40, 1e3, 1};
%! for c = 1:rows(cases)
%!   [n, C, ridge] = deal(cases{c, :});
%!   [A, b, cmin, cmax] = svm_problem(n, C, ridge, c);
%!   [xr, ~, info] = qp(zeros(n, 1), A, -b, ones(1, n), 0, cmin, cmax);
%!   assert(info.info, 0);
%!   [x, bias, f, status] = pelkomex(A, b, cmin, cmax, 0);
%!   assert(status >= 0);
%!   assert(all(x >= cmin & x <= cmax));
%!   assert(abs(sum(x)) < 1e-9 * max(1, sum(abs(x))));
%!   % With gap g, concavity bounds the shortfall by g * norm(xr - x, 1) / 2,
%!   % and strong concavity (smallest eigenvalue) then bounds the distance
%!   % by g * sqrt(n) / eigenvalue. The solver's single-precision rows add
%!   % rounding of relative order 1e-7.
%!   gap = 0.001;
%!   lambda = min(eig(A));
%!   rounding = 1e-7 * max(abs(A(:))) * norm(x, 1);
%!   shortfall = objective(A, b, xr) - objective(A, b, x);
%!   assert(shortfall > -rounding * norm(x, 1));
%!   assert(shortfall <= gap * norm(xr - x, 1) / 2 + rounding * norm(x, 1));
%!   assert(norm(x - xr) <= (gap * sqrt(n) + rounding) / lambda);
%!   assert(f, A * x + bias, 1e-5 * max(1, norm(A * x, Inf)));
%!   % On free variables the gradient sits within half the gap of the bias.
%!   free = x > cmin + 1e-9 & x < cmax - 1e-9;
%!   assert(any(free));
%!   assert(max(abs(f(free) - b(free))) <= 0.0005 + 1e-5);
%! end

%!function check_svm_solution(K, y, C, x, f, bias, info)
%!  % x against the textbook dual, max sum(alpha) - alpha'*Q*alpha/2 with
%!  % Q = (y*y') .* K, y'*alpha = 0 and 0 <= alpha <= C, solved by qp.
%!  n = numel(y);
%!  Q = (y * y') .* K;
%!  [aqp, ~, qinfo] = qp(zeros(n, 1), Q, -ones(n, 1), y', 0, zeros(n, 1), C * ones(n, 1));
%!  assert(qinfo.info, 0);
%!  dual = @(a) sum(a) - a' * Q * a / 2;
%!  alpha = x .* y;
%!  assert(all(alpha >= 0 & alpha <= C));
%!  assert(abs(y' * alpha) < 1e-10 * C * n);
%!  % The gradient of the true gap bounds the shortfall (concavity, the sum
%!  % held), and the shortfall bounds how far the decision function is from
%!  % the exact one: |f(u) - f*(u)| <= sqrt(2 shortfall K(u, u)).
%!  g = y - K * x;
%!  up = x < max(0, C * y);
%!  down = x > min(0, C * y);
%!  assert(info.true_gap, max(0, max(g(up)) - min(g(down))), 1e-9);
%!  shortfall = dual(aqp) - dual(alpha);
%!  rounding = 1e-9 * max(1, abs(dual(aqp)));
%!  assert(shortfall > -rounding);
%!  assert(shortfall <= info.true_gap * norm(alpha - aqp, 1) / 2 + rounding);
%!  assert(info.true_gap < 2e-3);
%!  fqp = K * (aqp .* y);
%!  assert(max(abs((f - bias) - fqp)) <= sqrt(2 * max(shortfall, 0) * max(diag(K))) + 1e-6);
%!  % And alpha itself, as far as a gap of 1e-3 determines it here.
%!  assert(norm(alpha - aqp, Inf) < 0.05 * C);
%!endfunction

%!test  # the help examples, run as written, against the textbook dual
%! blocks = help_example('pelkomex');
%! assert(numel(blocks), 3);
%! randn('state', 42);
%! printed = evalc(strjoin(blocks(1:2), "\n"));
%! assert(! isempty(strfind(printed, 'training_error')));
%! check_svm_solution(K, y, C, x, f, bias, info);
%! check_svm_solution(K, y, C2, x2, f2, bias2, info2);
%! assert(steps_cold_warm(2) < steps_cold_warm(1));
%! % The nu-SVM example against the textbook nu dual by qp: min a'Qa/2
%! % with y'a = 0 and sum(a) = nu n, 0 <= a <= 1; its free coordinates
%! % give the two multipliers, and the decision (Q a)_i / y_i - ... below.
%! evalc(blocks{3});
%! n = numel(y);
%! Q = (y * y') .* K;
%! [a, ~, qinfo] = qp(abs(x), Q, zeros(n, 1), [y'; ones(1, n)], [0; nu * n], ...
%!                    zeros(n, 1), ones(n, 1));
%! assert(qinfo.info, 0);
%! assert(x .* y, a, 2e-2);
%! G = Q * a;
%! free = a > 1e-6 & a < 1 - 1e-6;
%! r1 = mean(G(free & y > 0));
%! r2 = mean(G(free & y < 0));
%! ref = (K * (a .* y) - (r1 - r2) / 2) / ((r1 + r2) / 2);
%! assert(decision, ref, 2e-2 * max(abs(ref)));
%! assert(nu_training_error, mean(sign(ref) ~= y));

%!test  # epsgr, the box only (use_b0 false) and a start x0 against qp
%! n = 40;
%! [A, b, cmin, cmax] = svm_problem(n, 5, 0.1, 22);
%! [~, ~, ~, ~, loose] = pelkomex(A, b, cmin, cmax, 0);
%! [~, ~, ~, ~, tight] = pelkomex(A, b, cmin, cmax, 0, struct('epsgr', 1e-6));
%! assert(tight.gap < 1e-6 && tight.iterations > loose.iterations);
%! lambda = min(eig(A));
%! [xr, ~, qinfo] = qp(zeros(n, 1), A, -b, [], [], cmin, cmax);
%! assert(qinfo.info, 0);
%! [x, bias, f, status] = pelkomex(A, b, cmin, cmax, 0, struct('use_b0', false, 'epsgr', 1e-6));
%! assert(status > 0);
%! assert(bias, 0);
%! assert(norm(x - xr) < 1e-5 * sqrt(n) / lambda);
%! assert(f, A * x, 1e-5);
%! % A start whose sum is not 0: the sum is held there.
%! x0 = 0.5 * cmax + 0.2 * cmin;
%! [xr, ~, qinfo] = qp(x0, A, -b, ones(1, n), sum(x0), cmin, cmax);
%! assert(qinfo.info, 0);
%! x = pelkomex(A, b, cmin, cmax, 0, struct('x0', x0, 'epsgr', 1e-6));
%! assert(sum(x), sum(x0), 1e-10);
%! assert(norm(x - xr) < 1e-5 * sqrt(n) / lambda);

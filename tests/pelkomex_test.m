% Tests of the pelkomex module: test('pelkomex_test') with the module on the path.
function pelkomex_test()
end

%!function [A, b, cmin, cmax] = svm_problem(n, C, ridge, seed)
%!  % A two-class SVM dual in signed form: A = (y*y') .* K, b = y, and
%!  % x = alpha .* y boxed between min(0, C*y) and max(0, C*y).
%!  randn('state', seed);
%!  X = randn(3, n);
%!  y = sign(X(1, :)' + 0.7 * randn(n, 1));
%!  y(y == 0) = 1;
%!  sq = sum(X .^ 2, 1);
%!  K = exp(-0.5 * max(0, sq' + sq - 2 * (X' * X)));
%!  A = (y * y') .* K + ridge * eye(n);
%!  A = (A + A') / 2;
%!  b = y;
%!  cmin = min(0, C * y);
%!  cmax = max(0, C * y);
%!endfunction

%!function w = objective(A, b, x)
%!  w = b' * x - x' * A * x / 2;
%!endfunction

%!function out = solve_quietly(varargin)
%!  % Every output of one call, with the solver silent.
%!  out = cell(1, 4);
%!  [out{:}] = pelkomex(varargin{:}, 0);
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

%!test  # one, two and four outputs agree
%! [A, b, cmin, cmax] = svm_problem(20, 3, 0.1, 11);
%! x1 = pelkomex(A, b, cmin, cmax, 0);
%! [x2, bias2] = pelkomex(A, b, cmin, cmax, 0);
%! [x4, bias4, f4, status] = pelkomex(A, b, cmin, cmax, 0);
%! assert(x1, x4);
%! assert(x2, x4);
%! assert(bias2, bias4);
%! assert(status > 0 && status == fix(status));
%! assert(size(x4), [20 1]);
%! assert(size(f4), [20 1]);

%!test  # longer vectors and row vectors: the first n elements count
%! [A, b, cmin, cmax] = svm_problem(15, 2, 0.1, 12);
%! ref = solve_quietly(A, b, cmin, cmax);
%! got = solve_quietly(A, [b; 9]', [cmin; -5]', [cmax; 5]');
%! assert(got, ref);

%!test  # the empty problem
%! [x, bias, f, status] = pelkomex(zeros(0), zeros(0, 1), zeros(0, 1), zeros(0, 1), 0);
%! assert(size(x), [0 1]);
%! assert(size(f), [0 1]);
%! assert(bias, 0);
%! assert(status, 0);

%!shared A2, b2
%! A2 = eye(2);
%! b2 = [1; -1];

%!test  # printed text by verbosity; both problems' solves follow by hand:
%! % b = 0 is optimal at the start (gap 0, no step); A = I, b = [1; -1] is
%! % solved by one exact pair step to x = [1; -1] with w = 1.
%! zero_b = {eye(3), zeros(3, 1), -ones(3, 1), ones(3, 1)};
%! one_step = {A2, b2, -[5; 5], [5; 5]};
%! cases = {
%!   zero_b,   1,    ["*", " it:0 l:3 |g|:0.000000 w:0.000000\n"];
%!   zero_b,   2,    "* it:0 l:3 |g|:0.000000 w:0.000000\n";
%!   zero_b,   2.9,  "* it:0 l:3 |g|:0.000000 w:0.000000\n";
%!   zero_b,   0,    "";
%!   zero_b,   0.7,  "";
%!   zero_b,   -0.5, "";
%!   one_step, 1,    ["**", " it:1 l:2 |g|:0.000000 w:1.000000\n"];
%!   one_step, 2,    ["* it:0 l:2 |g|:2.000000 w:0.000000\n", ...
%!                    "* it:1 l:2 |g|:0.000000 w:1.000000\n"];
%! };
%! for c = 1:rows(cases)
%!   [problem, verbosity, expected] = deal(cases{c, :});
%!   text = evalc('x = pelkomex(problem{:}, verbosity);');
%!   assert(text, expected);
%! end
%! assert(x, [1; -1], 1e-12);

%!test  # error lines, with the failure warning silenced
%! state = warning('off', 'pelkomex:solveFailed');
%! cases = {
%!   {A2, b2, [1e-3; -1], [1; 1]},  1, "PELKO error: Initial x[] does not satisfy inequality constraint\n";
%!   {A2, b2, [-1; -1], [1; -1e-3]}, 0, "";
%!   {-A2, b2, [-1; -1], [1; 1]},   1, "*\nPELKO error: Function is not convex (negative curvature)\n";
%!   {-A2, b2, [-1; -1], [1; 1]},   2, ["* it:0 l:2 |g|:2.000000 w:0.000000\n", ...
%!                                      "PELKO error: Function is not convex (negative curvature)\n"];
%! };
%! for c = 1:rows(cases)
%!   [problem, verbosity, expected] = deal(cases{c, :});
%!   assert(evalc('pelkomex(problem{:}, verbosity);'), expected);
%! end
%! warning(state);

%!test  # a bound that excludes zero: status negative, x zero, bias zero
%! state = warning('off', 'pelkomex:solveFailed');
%! [x, bias, ~, status] = pelkomex(A2, b2, [-1; 1e-19], [1; 1], 0);
%! warning(state);
%! assert(status < 0);
%! assert(x, [0; 0]);
%! assert(bias, 0);

%!test  # a bound at 1e-21 is within the tolerance
%! [~, ~, ~, status] = pelkomex(A2, b2, [-1; 1e-21], [1; 1], 0);
%! assert(status >= 0);

%!test  # negative curvature: status negative
%! state = warning('off', 'pelkomex:solveFailed');
%! [~, ~, ~, status] = pelkomex(-A2, b2, [-1; -1], [1; 1], 0);
%! warning(state);
%! assert(status < 0);

%!warning <Initial x\[\] does not satisfy> pelkomex(A2, b2, [-1; 1e-3], [1; 1], 0);
%!warning id=pelkomex:solveFailed pelkomex(A2, b2, [-1; -1], [-1e-3; 1], 0);
%!warning <negative curvature> pelkomex(-A2, b2, [-1; -1], [1; 1], 0);

%!error id=pelkomex:nargin pelkomex(A2, b2, -b2, b2)
%!error id=pelkomex:nargin pelkomex(A2, b2, -b2, b2, 0, 0)
%!error id=pelkomex:nargout [a, b, c, d, e] = pelkomex(A2, b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:notDouble pelkomex(single(A2), b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:notDouble pelkomex(A2, int8(b2), -[1; 1], [1; 1], 0)
%!error id=pelkomex:notDouble pelkomex(A2, b2, -[1; 1], [1; 1], true)
%!error id=pelkomex:notReal pelkomex(A2 * 1i, b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:notReal pelkomex(A2, b2, -[1; 1] + 1i, [1; 1], 0)
%!error id=pelkomex:sparse pelkomex(sparse(A2), b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:sparse pelkomex(A2, b2, -[1; 1], sparse([1; 1]), 0)
%!error id=pelkomex:notSquare pelkomex(ones(2, 3), b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:notSquare pelkomex(ones(2, 2, 2), b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:tooShort pelkomex(A2, 1, -[1; 1], [1; 1], 0)
%!error id=pelkomex:tooShort pelkomex(A2, b2, -[1; 1], [], 0)
%!error id=pelkomex:notScalar pelkomex(A2, b2, -[1; 1], [1; 1], [1 2])
%!error id=pelkomex:notScalar pelkomex(A2, b2, -[1; 1], [1; 1], [])
%!error <cmax must have at least 2 elements> pelkomex(A2, b2, -[1; 1], 1, 0)

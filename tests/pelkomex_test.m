% Tests of the pelkomex module: test('pelkomex_test') with the module on the path.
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
%! assert(numel(blocks), 2);
%! randn('state', 42);
%! printed = evalc(strjoin(blocks, "\n"));
%! assert(! isempty(strfind(printed, 'training_error')));
%! check_svm_solution(K, y, C, x, f, bias, info);
%! check_svm_solution(K, y, C2, x2, f2, bias2, info2);
%! assert(steps_cold_warm(2) < steps_cold_warm(1));

%!test  # info: the report, true gap and objective recomputed from A here
%! [A, b, cmin, cmax] = svm_problem(60, 100, 0.01, 21);
%! [x, bias, f, status, info] = pelkomex(A, b, cmin, cmax, 0);
%! assert(fieldnames(info)', {'status', 'converged', 'message', 'iterations', 'gap', ...
%!                            'true_gap', 'objective', 'seconds', 'cache_peak_bytes', ...
%!                            'shrinks', 'active_size'});
%! g = b - A * x;
%! true_gap = max(g(x < cmax)) - min(g(x > cmin));
%! assert(info.true_gap, true_gap, 1e-12 * norm(g, Inf));
%! assert(info.objective, b' * x - x' * A * x / 2, 1e-12 * abs(info.objective));
%! assert([info.status, info.iterations], [status, status]);
%! assert(info.converged && islogical(info.converged));
%! assert(info.message, '');
%! assert(info.gap < 0.001);
%! assert(info.active_size, 60);
%! assert(info.seconds >= 0);
%! assert(info.cache_peak_bytes > 0 && info.cache_peak_bytes <= 4 * 60 * 60);
%! assert(info.shrinks >= 0 && info.shrinks == fix(info.shrinks));
%! % The first four outputs as without the report.
%! [x4, bias4, f4, status4] = pelkomex(A, b, cmin, cmax, 0);
%! assert({x4, bias4, f4, status4}, {x, bias, f, status});

%!test  # the help names every field of the report and every option
%! text = get_help_text('pelkomex');
%! [~, ~, ~, ~, info] = pelkomex(eye(2), [1; -1], -[1; 1], [1; 1], 0);
%! options = {'epsgr', 'cache_size', 'use_b0', 'x0', 'max_iterations', 'max_seconds', 'threads'};
%! for name = [fieldnames(info)', options]
%!   assert(! isempty(regexp(text, ['\n\s+' name{1} '\s'], 'once')), name{1});
%! end
%! % and those options are the module's: each is taken (here as absent).
%! for name = options
%!   pelkomex(eye(2), [1; -1], -[1; 1], [1; 1], 0, struct(name{1}, []));
%! end

%!test  # [], struct() and a field set to [] are as no options
%! [A, b, cmin, cmax] = svm_problem(25, 3, 0.1, 24);
%! ref = solve_quietly(A, b, cmin, cmax);
%! for given = {[], struct(), struct('epsgr', [], 'x0', [])}
%!   out = cell(1, 4);
%!   [out{:}] = pelkomex(A, b, cmin, cmax, 0, given{1});
%!   assert(out, ref);
%! end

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

%!test  # a warm start from the scaled solution takes far fewer steps
%! randn('state', 1);
%! n = 1000;
%! P = randn(2, n);
%! y = sign(P(1, :)' + P(2, :)' .^ 2 - 1 + 0.5 * randn(n, 1));
%! y(y == 0) = 1;
%! sq = sum(P .^ 2, 1);
%! K = exp(-0.5 * max(0, sq' + sq - 2 * (P' * P)));
%! [C1, C2] = deal(10, 12);
%! x1 = pelkomex(K, y, min(0, C1 * y), max(0, C1 * y), 0);
%! [lo, hi] = deal(min(0, C2 * y), max(0, C2 * y));
%! [xc, ~, ~, cold, ic] = pelkomex(K, y, lo, hi, 0);
%! x0 = min(max(x1 * (C2 / C1), lo), hi);
%! [xw, ~, ~, warm, iw] = pelkomex(K, y, lo, hi, 0, struct('x0', x0));
%! assert(cold > 0 && warm > 0);
%! assert(warm < 0.75 * cold);
%! % Both solutions are optimal to the gap: the objectives agree.
%! assert(iw.objective, ic.objective, 1e-3 * norm(xc - xw, 1) + 1e-6 * abs(ic.objective));

%!test  # threads: the same solve bit for bit, on sweeps long enough to split
%! rand('state', 3);
%! n = 8200;
%! P = sparse(rand(2, n));
%! y = 2 * (P(1, :)' + 0.2 * rand(n, 1) > 0.6) - 1;
%! K = ravelin(P, P, 2, 20);
%! C = 1;
%! one = cell(1, 4);
%! [one{:}] = pelkomex(K, y, min(0, C * y), max(0, C * y), 0, struct('threads', 1));
%! for threads = [2 5]
%!   many = cell(1, 4);
%!   [many{:}] = pelkomex(K, y, min(0, C * y), max(0, C * y), 0, struct('threads', threads));
%!   assert(many, one);
%! end

%!test  # the caller's limits end the solve with the point reached
%! state = warning('off', 'pelkomex:limitReached');
%! [A, b, cmin, cmax] = svm_problem(200, 10, 0.01, 23);
%! [x, ~, ~, status, info] = pelkomex(A, b, cmin, cmax, 0, struct('max_iterations', 7));
%! assert(status < 0);
%! assert({info.iterations, info.message, info.converged}, {7, 'Iteration limit reached', false});
%! assert(all(x >= cmin & x <= cmax));
%! assert(abs(sum(x)) < 1e-12);
%! assert(any(x != 0));
%! % A solve of several seconds, cut after a fifth of one.
%! rand('state', 1);
%! P = rand(2, 1500);
%! y = sign(randn(1500, 1));
%! y(y == 0) = 1;
%! sq = sum(P .^ 2, 1);
%! K = exp(-10 * max(0, sq' + sq - 2 * (P' * P)));
%! C = 1e4;
%! [x, ~, ~, status, info] = pelkomex(K, y, min(0, C * y), max(0, C * y), 0, ...
%!                                    struct('max_seconds', 0.2));
%! warning(state);
%! assert(status < 0);
%! assert({info.message, info.converged}, {'Time limit reached', false});
%! assert(info.seconds >= 0.2 && info.seconds < 5);
%! assert(all(x >= min(0, C * y) & x <= max(0, C * y)));

%!test  # one side empty: the bias from the other side, with a warning
%! state = warning('off', 'pelkomex:biasUndetermined');
%! A = [2 1 0; 1 2 1; 0 1 2];
%! % {b, cmin, cmax, bias}: all at the lower bound (labels all +1), all at
%! % the upper bound, all fixed.
%! cases = {[1; 0.5; 2], zeros(3, 1), 3 * ones(3, 1), 2;
%!          -[1; 0.5; 2], -3 * ones(3, 1), zeros(3, 1), -2;
%!          [1; 0.5; 2], zeros(3, 1), zeros(3, 1), 0};
%! for c = 1:rows(cases)
%!   [b, cmin, cmax, expected] = deal(cases{c, :});
%!   [x, bias, f, status] = pelkomex(A, b, cmin, cmax, 0);
%!   assert(status >= 0);
%!   assert([x; bias; f], [0; 0; 0; expected; expected * ones(3, 1)]);
%! end
%! warning(state);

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

%!test  # a limit is reported as the solve's last line, not as an error
%! state = warning('off', 'pelkomex:limitReached');
%! text = evalc(['[~, ~, ~, status, info] = pelkomex(eye(3), [3; 1; -4], -5 * ones(3, 1), ' ...
%!               '5 * ones(3, 1), 1, struct(''max_iterations'', 1));']);
%! warning(state);
%! assert(regexp(text, '(^|\n)PELKO: iteration limit reached\n$', 'once') > 0);
%! assert(isempty(strfind(text, 'error')));
%! assert({status < 0, info.message}, {true, 'Iteration limit reached'});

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
%!error id=pelkomex:nargin pelkomex(A2, b2, -b2, b2, 0, [], 0)
%!error id=pelkomex:nargout [a, b, c, d, e, g] = pelkomex(A2, b2, -[1; 1], [1; 1], 0)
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

%!warning id=pelkomex:limitReached pelkomex(eye(3), [3; 1; -4], -5 * ones(3, 1), 5 * ones(3, 1), 0, struct('max_iterations', 1));
%!warning id=pelkomex:biasUndetermined pelkomex(A2, [1; 1], [0; 0], [1; 1], 0);
%!warning id=pelkomex:biasUndetermined pelkomex(A2, b2, [0; 0], [0; 0], 0);
%!warning id=pelkomex:unbounded pelkomex(zeros(2), b2, -[Inf; Inf], [Inf; Inf], 0);

%!test  # entries finite in double but infinite in single precision, where the
%! # row cache holds them: refused on the diagonal and off it, whatever the
%! # threads; the largest value that rounds to a finite float is taken
%! A = eye(4) + 0.25;
%! b = [1; -1; 1; -1];
%! half_step_beyond = double(realmax('single')) + 2 ^ 103;  % rounds to Inf
%! cases = {
%!   % row column  value                    threads  refused
%!   3,    3,      1e39,                    1,       true;
%!   2,    4,      -1e39,                   1,       true;
%!   2,    4,      1e300,                   4,       true;
%!   1,    1,      half_step_beyond,        1,       true;
%!   1,    1,      realmax('single'),       1,       false;
%!   1,    1,      half_step_beyond - 2 ^ 75, 1,     false;
%! };
%! for c = 1:rows(cases)
%!   [i, j, v, threads, refused] = deal(cases{c, :});
%!   K = A;
%!   K(i, j) = v;
%!   K(j, i) = v;
%!   label = sprintf('A(%d, %d) = %g', i, j, v);
%!   try
%!     [x, ~, ~, status] = pelkomex(K, b, -ones(4, 1), ones(4, 1), 0, struct('threads', threads));
%!     assert(! refused, [label ': no error']);
%!     assert(status >= 0, label);
%!   catch err
%!     assert(refused, [label ': ' err.message]);
%!     assert(err.identifier, 'pelkomex:notFinite');
%!     named = regexp(err.message, 'A\((\d), (\d)\) = \S+ exceeds single precision', 'tokens', 'once');
%!     assert(! isempty(named), err.message);
%!     assert(sort(str2double(named(:)))', sort([i, j]));
%!   end
%! end

%!error id=pelkomex:notFinite pelkomex(A2, [NaN; 1], -[1; 1], [1; 1], 0)
%!error id=pelkomex:notFinite pelkomex(A2, b2, [-1; NaN], [1; 1], 0)
%!error id=pelkomex:notFinite pelkomex(A2, b2, -[1; 1], [NaN; 1], 0)
%!error <A\(2, 2\) is not finite> pelkomex([1 0; 0 Inf], b2, -[1; 1], [1; 1], 0)
%!error <A\([12], [12]\) is not finite> pelkomex([1 NaN; NaN 1], b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:notFinite pelkomex([1 -Inf; -Inf 1], b2, -[1; 1], [1; 1], 0)
%!error id=pelkomex:badOption pelkomex(A2, b2, -[1; 1], [1; 1], 0, 0)
%!error <unknown option Epsgr> pelkomex(A2, b2, -[1; 1], [1; 1], 0, struct('Epsgr', 1e-3))
%!error <option epsgr> pelkomex(A2, b2, -[1; 1], [1; 1], 0, struct('epsgr', -1))
%!error <option x0> pelkomex(A2, b2, -[1; 1], [1; 1], 0, struct('x0', [2; -2]))
%!error <option x0> pelkomex(A2, b2, -[1; 1], [1; 1], 0, struct('x0', [0; 0; 0]))
%!error <option threads> pelkomex(A2, b2, -[1; 1], [1; 1], 0, struct('threads', 0))
%!error id=pelkomex:badOption pelkomex(A2, b2, -[1; 1], [1; 1], 0, struct('epsgr', {1, 2}))

%PELKOMEX Solve the support-vector dual quadratic program.
%   [X, BIAS, F, STATUS, INFO] = PELKOMEX(A, B, CMIN, CMAX, VERBOSITY)
%   [...] = PELKOMEX(A, B, CMIN, CMAX, VERBOSITY, OPTIONS) solves
%
%       maximise    B'*X - X'*A*X/2
%       subject to  CMIN <= X <= CMAX  and  sum(X) = sum(X0)
%
%   where X0, the starting point, is 0 unless OPTIONS says otherwise. It
%   uses a decomposition method that moves two coordinates at a time with
%   second-order steps, keeps kernel rows in a cache of single-precision
%   rows (1024 MB at most) and sets aside coordinates pinned at a bound.
%   It stops when the largest gradient of a coordinate that can rise
%   exceeds the smallest gradient of one that can fall by less than 0.001.
%
%   Inputs (all real double full arrays, apart from OPTIONS):
%     A          n-by-n symmetric kernel matrix, e.g. from RAVELIN; it is
%                read in place, not copied. It must be symmetric: row k
%                is read down column k. Its diagonal is checked before the
%                solve, every other entry when the solve first reads it: a
%                NaN or an infinity is an error.
%     B          linear term, at least n elements (the first n are used);
%                no NaN. An infinite element makes the solve fail.
%     CMIN       lower bounds, at least n elements; no NaN, -Inf allowed.
%     CMAX       upper bounds, at least n elements; no NaN, Inf allowed.
%                The solve starts from X0, so the bounds must admit it
%                (X0 = 0 by default: CMIN <= 0 <= CMAX, to within 1e-20).
%     VERBOSITY  scalar, truncated toward zero (NaN is refused,
%                'pelkomex:notFinite'): 0 (or less) prints nothing,
%                1 prints one mark per event ("*" per full-gradient pass,
%                "." per shrink, "@" when the cache budget is reached) and
%                a closing line " it:<steps> l:<active> |g|:<gap> w:<w>",
%                2 prints a full line per event instead, 3 also reports
%                shrinks that removed nothing ("!"). A step or time limit
%                that ends the solve closes with "PELKO: iteration limit
%                reached" or "PELKO: time limit reached"; a failure with
%                "PELKO error: <reason>".
%     OPTIONS    optional struct whose fields override the settings for
%                this call; [] , an empty struct and a field set to [] are
%                as absent. Field names are case-sensitive; an unknown one
%                or a value of the wrong kind is an error naming it.
%       epsgr           stopping tolerance on the gap, a positive number
%                       (default 0.001).
%       cache_size      row cache budget in MB, at least 0; Inf for none
%                       (default 1024). A budget of 0 recomputes every
%                       row it needs.
%       use_b0          true: hold sum(X) at sum(X0) (default); false: the
%                       box only, each coordinate moved alone.
%       x0              starting point, n elements inside [CMIN, CMAX]
%                       (to within 1e-20), finite. The sum of X is held at
%                       sum(x0). See the warm-start example below.
%       max_iterations  most steps, a positive whole number, Inf for no
%                       limit (default).
%       max_seconds     most seconds of the call, a positive number, Inf
%                       for no limit (default): the solve stops at it, and
%                       the true gap (INFO below) is measured only in what
%                       time remains, else left NaN.
%       threads         threads for the solver's sweeps over the active
%                       coordinates, a whole number from 1 to 1024; more is
%                       refused, as in every module of the package
%                       (default: the machine's hardware threads, at most
%                       1024), used where a sweep
%                       is long enough to pay (above about 130000 active
%                       coordinates).
%                       The module keeps its workers from call to call.
%                       The result is the same, bit for bit, for any count.
%       true_gap        true (default): INFO.true_gap and INFO.objective
%                       are recomputed in double from A (below); false:
%                       they are not, which saves the pass over A.
%       group           n positive whole numbers, one per coordinate: the
%                       sum of X within each group is held at its start
%                       (the sum of x0 over the group) instead of one sum
%                       over all, and each pair step moves two coordinates
%                       of one group. The solve ends when every group's
%                       gap is below epsgr. With use_b0 false it is an
%                       error. BIAS then holds one multiplier per group.
%                       A nu-SVM's dual has two such sums (one per class,
%                       or per half of a regression's variables).
%       indefinite      false (default): a step along which the objective
%                       does not curve downward (curvature at or below 0:
%                       A is not positive semidefinite) ends the solve
%                       with "Function is not convex"; true: such a step
%                       takes the curvature 1e-12 instead, which moves its
%                       pair to a bound, and the solve goes on to a
%                       stationary point (as LIBSVM treats the sigmoid
%                       kernel). No effect where A is positive definite.
%     Reaching max_iterations or max_seconds ends the solve with the point
%     reached, a negative STATUS and the warning 'pelkomex:limitReached'.
%     F is then A*X + BIAS at that point: coordinates the solve had set
%     aside get their gradient rebuilt first, one row per coordinate of X
%     changed since they were set aside, even past max_seconds.
%
%   Outputs (X is always returned; the others only when requested):
%     X       n-by-1 solution.
%     BIAS    scalar, the multiplier of the sum constraint: (g_lo + g_hi)/2,
%             the midpoint of the smallest gradient g = B - A*X of the
%             coordinates that can fall and the largest of those that can
%             rise; for an SVM, the offset of the decision function. When
%             no coordinate can fall (all at CMIN) it is g_hi, when none
%             can rise (all at CMAX) it is g_lo, and 0 when none can move:
%             one side alone only bounds the multiplier, so these come with
%             the warning 'pelkomex:biasUndetermined'. Without the sum
%             constraint (use_b0 false) there is no multiplier: BIAS is 0.
%             With the option group, a column of one multiplier per group,
%             in increasing group number, each from its own group's
%             gradients as above (the warning then names the entry).
%     F       n-by-1, A*X + BIAS: for an SVM, the decision values of the
%             training points; with groups A*X + BIAS(k) for a coordinate
%             of the k-th group.
%     STATUS  the number of steps the solve took, or a negative value when
%             it failed. A failure also raises the warning
%             'pelkomex:solveFailed' naming the cause ("Initial x[] does
%             not satisfy inequality constraint" for bounds that exclude 0,
%             "Function is not convex (negative curvature)" for a matrix
%             that is not positive semidefinite, unless indefinite is
%             set, "No progress: ..." for a solve whose steps cycle,
%             below); X then holds the point
%             reached (zeros for a failure at the start, with BIAS 0), and
%             F is not meaningful. Silence it with
%             warning('off', 'pelkomex:solveFailed').
%     INFO    struct, the report of the solve:
%       status            STATUS.
%       converged         true when the solve ended by convergence (and X
%                         is finite).
%       message           '' or the solver's last error, e.g. "Iteration
%                         limit reached" or "Time limit reached".
%       iterations        steps taken.
%       gap               g_hi - g_lo (at least 0) as the solver ended: below
%                         epsgr after convergence. With groups, the largest
%                         gap of a group (and so for true_gap).
%       true_gap          the same recomputed in double from A: g = B - A*X,
%                         the largest g of a coordinate with X < CMAX minus
%                         the smallest of one with X > CMIN (0 when a side
%                         has none; without the sum constraint both start
%                         at 0). This is how a user checks convergence. The
%                         solver works with rows rounded to single precision,
%                         so at large C (large X) true_gap can exceed epsgr
%                         by the rounding of A*X, about 1e-7 * sum(abs(X)).
%                         Costs O(n) per nonzero X; computed only when INFO
%                         is requested with the option true_gap true, and
%                         only within max_seconds; otherwise NaN.
%       objective         B'*X - X'*A*X/2 from the same gradient; when
%                         true_gap is NaN, from the gradient the solver
%                         ended with instead (its rows single precision,
%                         summed in double), which can differ from it by
%                         the rounding of A*X, as above.
%       seconds           wall-clock time of the solve.
%       cache_peak_bytes  most bytes of cached rows held at once.
%       shrinks           shrinks that set at least one coordinate aside.
%       active_size       coordinates active when the solve ended.
%
%   Ending. Without limits a solve ends by convergence, on an error, or
%   when it makes no progress: at checkpoints every L = max(10^6, 1000 n)
%   steps the objective is computed in double from A (its entries rounded
%   to single precision, as the steps see them), L/2 steps before and at
%   the checkpoint, and the solve ends with "No progress: the objective did
%   not increase over the last max(5e5, 500 n) steps" when it rose by less
%   than one unit of double rounding per step in between. A solve on a
%   symmetric positive semidefinite matrix that can still converge gains
%   far more, so only a cycling one ends there: a matrix that is not
%   symmetric, or an epsgr finer than single-precision rows can resolve.
%   An X that becomes infinite (a direction without curvature along an
%   unbounded box) gives the warning 'pelkomex:unbounded'.
%
%   Ctrl-C. The solve checks for an interrupt about every 0.1 s, whatever
%   the verbosity. In Octave the interrupt returns to the prompt at once;
%   in MATLAB the call ends with the error 'pelkomex:interrupted'. Either
%   way the solver's memory is released and no output is assigned.
%
%   Errors: 'pelkomex:nargin', 'pelkomex:nargout', 'pelkomex:notDouble',
%   'pelkomex:notReal', 'pelkomex:sparse', 'pelkomex:notSquare',
%   'pelkomex:tooShort', 'pelkomex:notScalar', 'pelkomex:tooLarge',
%   'pelkomex:notFinite' (NaN in B, CMIN, CMAX or VERBOSITY, a NaN or
%   infinite entry of A, or one beyond single precision, about 3.4e38,
%   where the solver caches A's rows: scale A; named by row and column),
%   'pelkomex:badOption',
%   'pelkomex:outOfMemory', 'pelkomex:interrupted' (MATLAB).
%   Warnings: 'pelkomex:solveFailed', 'pelkomex:limitReached',
%   'pelkomex:unbounded', 'pelkomex:biasUndetermined'.
%
%   Example: a two-class SVM with a Gaussian kernel and box constraint C,
%   in the signed form x = alpha .* y: the matrix is the kernel itself,
%   B = y, and 0 <= alpha <= C becomes min(0, C*y) <= x <= max(0, C*y).
%     X = sparse([randn(2, 50) - 1, randn(2, 50) + 1]);  % points in columns
%     y = [-ones(50, 1); ones(50, 1)];                  % labels +-1
%     C = 10;
%     K = ravelin(X, X, 2, 0.5);            % exp(-0.5*|u - v|^2)
%     [x, bias, f, status, info] = pelkomex(K, y, min(0, C * y), max(0, C * y), 1);
%     alpha = x .* y;                       % the usual dual variables
%     training_error = mean(sign(f) ~= y)
%     % decision values of new points Z: ravelin(Z, X, 2, 0.5) * x + bias
%
%   Example, continued: a warm start for a larger C. The solution scaled
%   by C2/C is a start inside the new box (clipped against rounding) with
%   sum(x) still 0, and the solve from it takes far fewer steps.
%     C2 = 12;
%     lo = min(0, C2 * y);  hi = max(0, C2 * y);
%     options = struct('x0', min(max(x * (C2 / C), lo), hi));
%     [x2, bias2, f2, status2, info2] = pelkomex(K, y, lo, hi, 0, options);
%     [~, ~, ~, status_cold] = pelkomex(K, y, lo, hi, 0);
%     steps_cold_warm = [status_cold, status2]
%
%   Example: two groups, the dual of a nu-SVM classifier. x = y .* alpha,
%   0 <= alpha <= 1, B = 0, and the sum of alpha over each class held at
%   nu*n/2 by a start that fills each class greedily. BIAS(k) is the
%   common gradient of group k's free coordinates; the decision values are
%   (K*x + (BIAS(1) + BIAS(2))/2) / r with r = (BIAS(1) - BIAS(2))/2.
%     nu = 0.4;
%     fill = min(1, max(0, nu * 100 / 2 - (0:49)'));  % 20 at 1 per class
%     group = 1 + (y > 0);                  % 1: class -1, 2: class +1
%     [x, bias] = pelkomex(K, zeros(100, 1), min(0, y), max(0, y), 0, ...
%                          struct('x0', y .* [fill; fill], 'group', group));
%     r = (bias(1) - bias(2)) / 2;
%     decision = (K * x + (bias(1) + bias(2)) / 2) / r;
%     nu_training_error = mean(sign(decision) ~= y)
%
%   See also RAVELIN.

%!demo
%! % Two classes in the plane: the SVM dual on a Gaussian kernel matrix,
%! % x = alpha .* y boxed by the sign of y, the solver's progress printed.
%! X = [randn(2, 100) - 1, randn(2, 100) + 1];
%! y = [-ones(100, 1); ones(100, 1)];
%! C = 10;
%! sq = sum(X .^ 2, 1);
%! K = exp(-0.5 * max(0, sq' + sq - 2 * (X' * X)));
%! [x, bias, f, status, info] = pelkomex(K, y, min(0, C * y), max(0, C * y), 1);
%! printf('%d support vectors, %d at the bound C\n', nnz(x), nnz(abs(x) == C));
%! printf('training accuracy %.1f %% (decision values f = K*x + bias)\n', ...
%!        100 * mean(sign(f) == y));
%! printf('%d steps, gap %.1e, objective %.4f\n', info.iterations, info.gap, info.objective);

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
%! options = {'epsgr', 'cache_size', 'use_b0', 'x0', 'max_iterations', 'max_seconds', 'threads', ...
%!            'true_gap'};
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
%! % The time went to the solve: no true gap, but the solver's own
%! % objective, coordinates set aside or not.
%! assert(isnan(info.true_gap));
%! % The solver's rows are single precision: A*X rounded, at large C.
%! w = objective(K, y, x);
%! assert(info.objective, w, 2^-23 * abs(x)' * K * abs(x));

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

%!test  # true_gap false: the same solve, its report without the pass over A
%! % {C, ridge}: small X, and large X where single-precision rows show.
%! for c = {3, 0.1; 1e4, 0}'
%!   [A, b, cmin, cmax] = svm_problem(80, c{1}, c{2}, 31);
%!   out = cell(1, 5);
%!   cut = cell(1, 5);
%!   [out{:}] = pelkomex(A, b, cmin, cmax, 0);
%!   [cut{:}] = pelkomex(A, b, cmin, cmax, 0, struct('true_gap', false));
%!   assert(cut(1:4), out(1:4));
%!   fields = {'true_gap', 'objective', 'seconds'};
%!   assert(rmfield(cut{5}, fields), rmfield(out{5}, fields));
%!   assert(isnan(cut{5}.true_gap));
%!   w = objective(A, b, out{1});
%!   assert(out{5}.objective, w, 1e-12 * abs(w));
%!   % Each entry of A rounded to single precision, by 2^-24 at most.
%!   x = abs(out{1});
%!   assert(cut{5}.objective, w, 2^-23 * x' * abs(A) * x);
%! end
%!error <option true_gap must be true or false> pelkomex(eye(2), [1; -1], -[1; 1], [1; 1], 0, struct('true_gap', 2))

%!function [A, b, cmin, cmax, x0, group] = grouped_problem(n, groups, seed)
%!  % A ridged Gaussian kernel, random linear term and boxes, groups dealt
%!  % out in turn, and a start inside the box.
%!  randn('state', seed);
%!  rand('state', seed);
%!  P = randn(2, n);
%!  sq = sum(P .^ 2, 1);
%!  A = exp(-0.7 * max(0, sq' + sq - 2 * (P' * P))) + 0.2 * eye(n);
%!  b = 2 * randn(n, 1);
%!  cmin = -rand(n, 1);
%!  cmax = rand(n, 1);
%!  x0 = cmin + (cmax - cmin) .* rand(n, 1);
%!  group = 1 + mod((0:n - 1)' * 7, groups);
%!  group = 10 * group;                      % numbers need not run from 1

%!test  # groups against qp: the optimum, each group's sum and multiplier
%! for c = {2, 11; 3, 12; 3, 13}'
%!   [A, b, cmin, cmax, x0, group] = grouped_problem(24, c{1}, c{2});
%!   numbers = unique(group);
%!   E = double(group' == numbers);        % one row per group
%!   [xq, ~, info] = qp(x0, A, -b, E, E * x0, cmin, cmax);
%!   assert(info.info, 0);
%!   [x, bias, f, status, rep] = pelkomex(A, b, cmin, cmax, 0, ...
%!                                        struct('x0', x0, 'group', group, 'epsgr', 1e-8));
%!   assert(status >= 0 && rep.converged);
%!   assert(size(bias), [numel(numbers), 1]);
%!   assert(x, xq, 1e-5);
%!   assert(E * x, E * x0, 1e-10);
%!   assert(rep.objective, b' * xq - xq' * A * xq / 2, 1e-8);
%!   assert(rep.true_gap < 1e-6);
%!   % Each group's multiplier: the gradient of its free coordinates.
%!   g = b - A * xq;
%!   free = xq > cmin + 1e-6 & xq < cmax - 1e-6;
%!   for k = 1:numel(numbers)
%!     in = free & group == numbers(k);
%!     assert(any(in));
%!     assert(bias(k), mean(g(in)), 1e-5);
%!   end
%!   [~, k] = ismember(group, numbers);
%!   % f from the solver's gradient, over single-precision rows.
%!   assert(f, A * x + bias(k), 1e-6);
%! end

%!test  # a group that can only rise bounds its multiplier from one side
%! A = eye(3);
%! [~, bias] = pelkomex(A, [1; 2; 3], [0; -1; -1], [1; 1; 1], 0, ...
%!                      struct('group', [1; 2; 2], 'x0', [0; 0; 0]));
%! assert(bias, [1; 2.5]);
%! fail('pelkomex(A, [1; 2; 3], [0; -1; -1], [1; 1; 1], 0, struct(''group'', [1; 2; 2]))', ...
%!      'warning', 'bias\(1\)');

%!error id=pelkomex:badOption pelkomex(eye(2), [1; 1], -[1; 1], [1; 1], 0, struct('group', [1; 2; 3]))
%!error id=pelkomex:badOption pelkomex(eye(2), [1; 1], -[1; 1], [1; 1], 0, struct('group', [1; 0]))
%!error id=pelkomex:badOption pelkomex(eye(2), [1; 1], -[1; 1], [1; 1], 0, struct('group', [1; 1.5]))
%!error id=pelkomex:badOption pelkomex(eye(2), [1; 1], -[1; 1], [1; 1], 0, struct('group', {{1, 2}}))
%!error id=pelkomex:badOption pelkomex(eye(2), [1; 1], -[1; 1], [1; 1], 0, struct('group', [1; 2], 'use_b0', false))

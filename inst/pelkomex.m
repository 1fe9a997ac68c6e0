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
%       max_seconds     most seconds of solving, a positive number, Inf
%                       for no limit (default).
%       threads         threads for the solver's sweeps over the active
%                       coordinates, a whole number from 1 to 1024; more is
%                       refused, as in every module of the package
%                       (default: the machine's hardware threads, at most
%                       1024), used where a sweep
%                       is long enough to pay (above about 130000 active
%                       coordinates).
%                       The module keeps its workers from call to call.
%                       The result is the same, bit for bit, for any count.
%     Reaching max_iterations or max_seconds ends the solve with the point
%     reached, a negative STATUS and the warning 'pelkomex:limitReached'.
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
%     F       n-by-1, A*X + BIAS: for an SVM, the decision values of the
%             training points.
%     STATUS  the number of steps the solve took, or a negative value when
%             it failed. A failure also raises the warning
%             'pelkomex:solveFailed' naming the cause ("Initial x[] does
%             not satisfy inequality constraint" for bounds that exclude 0,
%             "Function is not convex (negative curvature)" for a matrix
%             that is not positive semidefinite, "No progress: ..." for a
%             solve whose steps cycle, below); X then holds the point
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
%                         epsgr after convergence.
%       true_gap          the same recomputed in double from A: g = B - A*X,
%                         the largest g of a coordinate with X < CMAX minus
%                         the smallest of one with X > CMIN (0 when a side
%                         has none; without the sum constraint both start
%                         at 0). This is how a user checks convergence. The
%                         solver works with rows rounded to single precision,
%                         so at large C (large X) true_gap can exceed epsgr
%                         by the rounding of A*X, about 1e-7 * sum(abs(X)).
%                         Costs O(n) per nonzero X; computed only when INFO
%                         is requested.
%       objective         B'*X - X'*A*X/2 from the same gradient.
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

%PELKODATA Solve the support-vector dual quadratic program from the data.
%   [X, BIAS, F, STATUS, INFO] = PELKODATA(D, CODE, P, B, CMIN, CMAX, VERBOSITY)
%   [...] = PELKODATA(D, CODE, P, B, CMIN, CMAX, VERBOSITY, OPTIONS) solves
%
%       maximise    B'*X - X'*K*X/2
%       subject to  CMIN <= X <= CMAX  and  sum(X) = sum(X0)
%
%   where K = RAVELIN(D, D, CODE, P) is the kernel matrix of the columns of
%   D, without ever forming K: the solver asks for kernel rows, each row is
%   computed from D when it is needed (split over the threads) and kept in
%   a cache of single-precision rows (1024 MB at most). The kernel values
%   are RAVELIN's, bit for bit, so the result is exactly that of
%   PELKOMEX(RAVELIN(D, D, CODE, P), B, CMIN, CMAX, VERBOSITY, OPTIONS):
%   the same X, BIAS, F and STATUS, the same printed progress and INFO
%   (cache_peak_bytes aside with an index, and seconds). Memory: D, the
%   cache and a few vectors of n elements, nothing of size n-by-n; a sparse
%   D with at least half of its entries stored is swept as a full copy,
%   which takes no more room than D itself.
%
%   Inputs (real double arrays; all but D full):
%     D          data matrix, sparse or full, one point per column, one
%                feature per row; no NaN or infinity. A full D gives the
%                kernel values of sparse(D).
%     CODE       scalar, truncated toward zero: 0 linear u'*v,
%                1 polynomial (u'*v * P(1) + P(2)) ^ P(3), 2 Gaussian
%                exp(-P(1) * sum((u - v).^2)), as for RAVELIN. Other codes
%                are refused.
%     P          vector: at least 3 elements for code 1, at least 1 for
%                code 2, anything (e.g. []) for code 0.
%     B          linear term, at least n elements (the first n are used),
%                n being the number of columns of D (or numel(index)); no
%                NaN.
%     CMIN       lower bounds, at least n elements; no NaN, -Inf allowed.
%     CMAX       upper bounds, at least n elements; no NaN, Inf allowed.
%                The solve starts from X0, so the bounds must admit it
%                (X0 = 0 by default: CMIN <= 0 <= CMAX, to within 1e-20).
%     VERBOSITY  scalar, truncated toward zero (NaN is refused,
%                'pelkodata:notFinite'): 0 (or less) prints nothing,
%                1 prints one mark per event ("*" per full-gradient pass,
%                "." per shrink, "@" when the cache budget is reached) and
%                a closing line " it:<steps> l:<active> |g|:<gap> w:<w>",
%                2 prints a full line per event instead, 3 also reports
%                shrinks that removed nothing ("!").
%     OPTIONS    optional struct whose fields override the settings for
%                this call; [], an empty struct and a field set to [] are
%                as absent. An unknown field or a value of the wrong kind
%                is an error naming it. The fields of PELKOMEX:
%       epsgr           stopping tolerance on the gap, positive (0.001).
%       cache_size      row cache budget in MB, at least 0, Inf for none
%                       (1024). A budget of 0 recomputes every row it needs.
%       use_b0          true: hold sum(X) at sum(X0) (default); false: the
%                       box only.
%       x0              starting point, n elements inside [CMIN, CMAX],
%                       finite; sum(X) is then held at sum(x0).
%       max_iterations  most steps, a positive whole number or Inf (none).
%       max_seconds     most seconds of solving, positive or Inf (none).
%       threads         threads that compute the kernel rows and the true
%                       gap, a whole number from 1 to 1024; more is refused,
%                       as in every module of the package (default: the
%                       machine's hardware threads, at most 1024). The
%                       results do not depend on it, bit for bit.
%     and one of its own:
%       index           vector of column numbers of D, one per variable
%                       (repeats allowed): variable i stands for the point
%                       D(:, index(i)), so that K above is K(index, index)
%                       and B, CMIN and CMAX have numel(index) elements.
%                       Variables of one point share its kernel rows in the
%                       cache. Regression and one-class problems need it (2n
%                       variables over n points, see the second example).
%       progress_label  the word that names a problem in the progress
%                       lines of the many-problem form below, 1 to 31
%                       characters (default 'problem'); no effect on a
%                       single problem.
%     Reaching max_iterations or max_seconds ends the solve with the point
%     reached, a negative STATUS and the warning 'pelkodata:limitReached'.
%
%   Outputs (X is always returned; the others only when requested):
%     X       n-by-1 solution.
%     BIAS    scalar, the multiplier of the sum constraint, (g_lo + g_hi)/2
%             for the gradient g = B - K*X (see PELKOMEX for the one-sided
%             cases and the warning 'pelkodata:biasUndetermined'); for an
%             SVM, the offset of the decision function.
%     F       n-by-1, K*X + BIAS: for an SVM, the decision values of the
%             training points.
%     STATUS  the number of steps the solve took, or a negative value when
%             it failed, with the warning 'pelkodata:solveFailed' naming the
%             cause as for PELKOMEX ("Function is not convex (negative
%             curvature)" for a kernel that is not positive semidefinite,
%             such as some polynomial ones); X then holds the point reached.
%     INFO    struct, the report of the solve, as for PELKOMEX: status,
%             converged, message, iterations, gap, true_gap, objective,
%             seconds, cache_peak_bytes, shrinks, active_size. true_gap and
%             objective are recomputed in double from the kernel values of
%             D (K times X, one kernel value per variable and nonzero
%             element of X, split over the threads), computed only when
%             INFO is requested. The solver's rows are single precision, so
%             at large C true_gap can exceed epsgr by about 1e-7*sum(abs(X)).
%
%   Many problems at once:
%   [X, BIAS, F, STATUS, INFO] = PELKODATA(D, CODE, P, B, CMIN, CMAX, VERBOSITY, OPTIONS)
%   with B, CMIN and CMAX cells of k vectors solves k problems over the
%   same D and CODE, problem j with B{j}, CMIN{j} and CMAX{j}. P is one
%   vector for all or a cell of k vectors; options.index, when given, a
%   cell of k index vectors ([] for every column of D) and options.x0 a
%   cell of k starts ([] for x = 0); the other options hold for all. The
%   problems are solved concurrently, one per thread (threads as above),
%   each on a single thread, and each result is bit for bit the one
%   PELKODATA gives for problem j alone. The row cache budget is shared: a
%   solve gets cache_size divided by the number of solves running at once,
%   min(k, threads). X, BIAS and F are k-by-1 cells, STATUS a k-by-1 vector
%   and INFO a k-by-1 struct array. At VERBOSITY 1 or more, one line is
%   printed as each problem ends, in the order they end, e.g.
%       problem 17 of 45: converged, 1234 iterations, 0.520 s
%   (the word from options.progress_label; the state is converged, limit
%   reached, failed, unbounded, or an error: out of memory, a kernel value
%   is not finite, stopped). The text of each solve is printed once all
%   have ended, in problem order, and so are the warnings, each naming
%   its problem ("problem 3: ..."); an error in problem j names it too.
%   Each cell must have k elements, else 'pelkodata:badCell'.
%
%   Ending and Ctrl-C as for PELKOMEX: a solve ends by convergence, at a
%   limit, on an error, or when its steps cycle without progress; the solve
%   checks for an interrupt about every 0.1 s at any verbosity. In Octave
%   the interrupt returns to the prompt at once; in MATLAB the call ends
%   with the error 'pelkodata:interrupted'. Either way all memory of the
%   call is released and no output is assigned.
%
%   Errors: 'pelkodata:nargin', 'pelkodata:nargout', 'pelkodata:notDouble',
%   'pelkodata:notReal', 'pelkodata:sparse' (CODE, P, B, CMIN, CMAX,
%   VERBOSITY), 'pelkodata:notMatrix', 'pelkodata:badSparse',
%   'pelkodata:notScalar', 'pelkodata:unknownKernel', 'pelkodata:tooShort',
%   'pelkodata:tooLarge', 'pelkodata:notFinite' (NaN or infinity in D;
%   NaN in B, CMIN, CMAX or VERBOSITY; a kernel value that is not finite, or
%   is beyond single precision, about 3.4e38, where the solver caches the
%   kernel rows: scale the data, or choose kernel parameters that keep
%   the values smaller; named by its row and column of K),
%   'pelkodata:badOption',
%   'pelkodata:outOfMemory', 'pelkodata:interrupted' (MATLAB),
%   'pelkodata:badCell' (many problems).
%   Warnings: 'pelkodata:solveFailed', 'pelkodata:limitReached',
%   'pelkodata:unbounded', 'pelkodata:biasUndetermined'.
%
%   Example: a two-class SVM with a Gaussian kernel and box constraint C,
%   in the signed form x = alpha .* y (b = y, bounds min(0, C*y) and
%   max(0, C*y)).
%     D = [randn(2, 50) - 1, randn(2, 50) + 1];      % points in columns
%     y = [-ones(50, 1); ones(50, 1)];               % labels +-1
%     C = 10;
%     [x, bias] = pelkodata(D, 2, 0.5, y, min(0, C * y), max(0, C * y), 0);
%     alpha = x .* y;                      % the usual dual variables
%     Z = randn(2, 5);                     % new points
%     labels = sign(ravelin(sparse(Z), sparse(D), 2, 0.5) * x + bias)
%
%   Example: epsilon-insensitive regression. The 2n variables are
%   [alpha; -alpha_star] over the n points twice.
%     t = linspace(0, 6, 80);
%     D = t;                                         % one feature
%     y = sin(t') + 0.1 * randn(80, 1);
%     C = 10;  epsilon = 0.1;  n = numel(y);
%     options = struct('index', [1:n, 1:n]);
%     [x, bias] = pelkodata(D, 2, 1, [y - epsilon; y + epsilon], ...
%                           [zeros(n, 1); -C * ones(n, 1)], ...
%                           [C * ones(n, 1); zeros(n, 1)], 0, options);
%     w = x(1:n) + x(n+1:end);             % alpha - alpha_star
%     % predictions at new points Z: ravelin(sparse(Z), sparse(D), 2, 1) * w + bias
%
%   Example: three classes, one-vs-one: the three two-class problems of the
%   first example, each over the points of its two classes, solved at once.
%     D = [randn(2, 30) - 2, randn(2, 30), randn(2, 30) + 2];
%     class = kron([1; 2; 3], ones(30, 1));
%     pairs = [1 2; 1 3; 2 3];  C = 10;
%     [index, y, cmin, cmax] = deal(cell(3, 1));
%     for j = 1:3
%       index{j} = find(class == pairs(j, 1) | class == pairs(j, 2));
%       y{j} = 2 * (class(index{j}) == pairs(j, 2)) - 1;
%       cmin{j} = min(0, C * y{j});  cmax{j} = max(0, C * y{j});
%     end
%     [x, bias] = pelkodata(D, 2, 0.5, y, cmin, cmax, 0, struct('index', {index}));
%     % x{j} and bias{j}: what pelkodata(D(:, index{j}), 2, 0.5, y{j}, ...
%     % cmin{j}, cmax{j}, 0) returns
%
%   See also PELKOMEX, RAVELIN.

%!demo
%! % The same dual from the data: kernel rows computed as the solve asks
%! % for them, here 2000 points whose kernel matrix would take 32 MB.
%! D = [randn(2, 1000) - 1, randn(2, 1000) + 1];
%! y = [-ones(1000, 1); ones(1000, 1)];
%! C = 1;
%! [x, bias, f, status, info] = pelkodata(D, 2, 0.5, y, min(0, C * y), max(0, C * y), 1);
%! printf('%d support vectors, training accuracy %.1f %%, %.2f s\n', ...
%!        nnz(x), 100 * mean(sign(f) == y), info.seconds);
%! % New points: their kernel rows against the support vectors only.
%! Z = [-1 -1; 1 1; 0 0]';
%! sv = find(x);
%! decision = ravelin(sparse(Z), sparse(D(:, sv)), 2, 0.5) * x(sv) + bias

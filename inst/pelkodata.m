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
%   are RAVELIN's, bit for bit, so with the default solver (options
%   below) the result is exactly that of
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
%                exp(-P(1) * sum((u - v).^2)), as for RAVELIN, or 3
%                sigmoid tanh(u'*v * P(1) + P(2)), which RAVELIN does not
%                compute (its code 3 gives zeros): the statement above
%                that K is RAVELIN's holds for codes 0 to 2. Other codes
%                are refused. The sigmoid is usually not positive
%                semidefinite: see the option indefinite.
%                Or a function handle F: K(i, j) = F(U, V) for U and V the
%                points as rows, F(D(:, ROWS)', D(:, COLS)') being the
%                kernel matrix between them, real double (full or sparse)
%                and finite, of size numel(ROWS)-by-numel(COLS) (U and V
%                are sparse when D is). It is called from the host only,
%                once per block of rows against all the points of the
%                variables (each point once), never entry by entry: the
%                diagonal by blocks of 256 points before the solve, then
%                the rows each round of the 'batch' solver lacks, which a
%                handle always uses (solver 'pairs' is refused), and the
%                true gap by blocks of 256 columns. One problem per call
%                (no cells). An error inside F, or a result of the wrong
%                class or size, ends the call with 'pelkodata:kernelFailed'
%                (Octave does not pass the function's own message on), a
%                NaN or infinity with 'pelkodata:notFinite'; either way
%                the host stays as it was.
%     P          vector: at least 3 elements for code 1, at least 2 for
%                code 3, at least 1 for code 2, anything (e.g. []) for code
%                0 or a function handle.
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
%       max_seconds     most seconds of the call, positive or Inf (none):
%                       the solve stops at it, and the true gap (INFO
%                       below) is measured only in what time remains,
%                       else left NaN.
%       threads         threads that compute the kernel rows and the true
%                       gap, a whole number from 1 to 1024; more is refused,
%                       as in every module of the package (default: the
%                       machine's hardware threads, at most 1024). The
%                       results do not depend on it, bit for bit. Threads
%                       that wait for work give their core to others after
%                       50 microseconds, so that on a machine whose cores
%                       are busy with other work all threads stay about as
%                       fast as one or faster (measured: bench/README.md).
%       true_gap        true (default): INFO.true_gap and INFO.objective
%                       are recomputed in double from D (below); false:
%                       they are not, which saves a pass over D that
%                       costs about as much as the solve itself.
%       group           one positive whole number per variable: the sum of
%                       X within each group is held at its start instead
%                       of one sum over all, as for PELKOMEX (BIAS is then
%                       a column, one multiplier per group in increasing
%                       group number; use_b0 false is an error). Only with
%                       solver 'pairs': 'batch' is refused with it.
%       indefinite      false (default): a step of curvature at or below 0
%                       ends the solve with "Function is not convex";
%                       true: it takes the curvature 1e-12, which moves its
%                       pair to a bound, and the solve goes on to a
%                       stationary point, as for PELKOMEX. The sigmoid
%                       (code 3) usually needs it.
%     and five of its own:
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
%       solver          the method: 'pairs' (default) moves two variables
%                       at a time, with shrinking, as PELKOMEX does, and
%                       computes each kernel row alone when it is needed;
%                       'batch' works in rounds on a set of batch_size
%                       variables (the most violating pairs and half of
%                       the last round's set), whose missing kernel rows
%                       are computed together as one block, each pass over
%                       D serving every row of the block, then solves the
%                       problem restricted to the set on its rows and
%                       updates the gradient of all variables once per
%                       round. Both solve the same problem to the same
%                       stopping rule (the gap over all variables below
%                       epsgr), from the same x0, with the same outputs,
%                       limits, warnings and errors, and neither result
%                       depends on the threads. The points reached differ
%                       within the tolerance, and so do the steps, the
%                       progress lines (a round prints "+", or at
%                       VERBOSITY 2 "+ it:<steps> ws:<set> rows:<rows
%                       computed> |g|:<gap>") and INFO (no shrinks with
%                       'batch'); the results above that are PELKOMEX's
%                       are those of 'pairs'. A kernel value is the same
%                       however its row was computed, so a batch solve does
%                       not depend on cache_size either, bit for bit.
%                       Beyond the cache, a round holds its set's new rows,
%                       4 * batch_size * n bytes at most.
%       batch_size      the set of 'batch', a whole number, at least 2
%                       (default 256; sets larger than n are n); no effect
%                       with 'pairs'.
%       block_product   how 'batch' computes a block of rows of a full D:
%                       'exact' (default) as every other row, bit for bit;
%                       'blas': the inner products of the block as one
%                       single-precision matrix product, the sgemm of the
%                       BLAS the host links, then the kernel in double over
%                       the block (for the Gaussian, the squared distance
%                       |u|^2 + |v|^2 - 2*u'*v with the squared norms
%                       computed once in double, at least 0, and 0 for a
%                       point with itself). Each inner product of d
%                       features is then within (d + 3) * 2^-24 *
%                       sum(abs(u .* v)) of the exact one, where the exact
%                       fill is within a few units of double's last place:
%                       a kernel value moves by about 1e-7 relative for d
%                       in the tens, the rounding the cache's single
%                       precision brings anyway, and by more for large d or
%                       a Gaussian's small distances between long vectors.
%                       On the tests the objective stays within 1e-6
%                       relative of 'pairs', and the true gap, on the exact
%                       values, within epsgr + 1e-6*sum(abs(X)). The
%                       values are the same on every call for a given BLAS
%                       and BLAS thread count; the threads above only split
%                       the conversion to single precision and the kernel
%                       over the block, which changes no bit. The product
%                       runs on the BLAS's own threads (OpenBLAS: all cores,
%                       or OPENBLAS_NUM_THREADS), and its sums, so the
%                       values, may change with that count (with OpenBLAS
%                       on 1 and on 15 threads the objectives of a solve
%                       differed by 1e-7 relative). A sparse D, and a full
%                       one holding Inf or NaN or entries beyond
%                       sqrt(realmax('single') / (4 * d)), get 'exact'.
%                       Memory: a single-precision copy of the points, 4*d*n
%                       bytes. No effect with 'pairs'. Measured on 12000
%                       points of 784 features (Gaussian, C = 1, OpenBLAS
%                       0.3.21, a shared 15-core machine), the solve took
%                       0.52 s against 1.27 s for 'exact' on one thread
%                       (OpenBLAS on one as well), and 0.38 s against
%                       0.31 s on 15: the product is faster, the rows the
%                       rounds lack are too few for it to pay on all
%                       cores; on a machine loaded beyond its cores,
%                       OpenBLAS's threads compete with everything else and
%                       'blas' was slower than 'exact' (2.71 s against
%                       1.35 s on 15 threads). The product needs a fast
%                       BLAS: on 6000 of those points, 'blas' took 2.8 s
%                       on Debian's reference BLAS (libblas3 alone) against
%                       0.4 to 0.6 s with libopenblas0-pthread ('exact':
%                       0.2 to 0.4 s with either).
%       points_in_rows  true: the points are the rows of a full D (n
%                       observations by d features, as PELKO_TRAIN takes
%                       them), read where they are instead of from a
%                       transposed copy, which saves the caller 8*d*n
%                       bytes; index then names rows (default false:
%                       columns). The kernel values, so every output, are
%                       the ones D' gives, bit for bit. A point's features
%                       then lie n apart in memory, so a row fill reads
%                       more of it: 'pairs' solves took 1.03 to 1.17 times
%                       as long as from D' at 4 and 16 features on one
%                       thread (20000 points) and 1.01 to 1.07 on 15, 1.5
%                       times as long at 32 features (50000 points, one
%                       thread), and up to 2.7 times at 784. 'batch' and
%                       block_product make a copy in columns at their first
%                       block. Not for a sparse D or a kernel function.
%       packed_outputs  true: the many-problem form below returns arrays
%                       instead of a cell element or struct element per
%                       problem (default false); no effect on one problem.
%       shared_rows     the many-problem form below: true (default) for
%                       problems with the same P and an index to share the
%                       kernel rows of the points they have in common
%                       where that pays; false: each computes its own. The
%                       values, so every output, are the same either way.
%     Reaching max_iterations or max_seconds ends the solve with the point
%     reached, a negative STATUS and the warning 'pelkodata:limitReached'.
%
%   Outputs (X is always returned; the others only when requested):
%     X       n-by-1 solution.
%     BIAS    scalar, the multiplier of the sum constraint, (g_lo + g_hi)/2
%             for the gradient g = B - K*X (see PELKOMEX for the one-sided
%             cases and the warning 'pelkodata:biasUndetermined'); for an
%             SVM, the offset of the decision function. With the option
%             group, one per group.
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
%             INFO is requested with the option true_gap true, and only
%             within max_seconds. The solver's rows are single precision,
%             so at large C true_gap can exceed epsgr by about
%             1e-7*sum(abs(X)). When it is not computed, true_gap is NaN
%             and objective is that of the gradient the solver ended with
%             (its single-precision rows, summed in double).
%
%   Many problems at once:
%   [X, BIAS, F, STATUS, INFO] = PELKODATA(D, CODE, P, B, CMIN, CMAX, VERBOSITY, OPTIONS)
%   with B, CMIN and CMAX cells of k vectors solves k problems over the
%   same D and CODE, problem j with B{j}, CMIN{j} and CMAX{j}. P is one
%   vector for all or a cell of k vectors; options.index, when given, a
%   cell of k index vectors ([] for every column of D), options.x0 a
%   cell of k starts ([] for x = 0) and options.group a cell of k group
%   vectors ([] for one sum); the other options hold for all. The
%   problems are solved concurrently, one per thread (threads as above);
%   with fewer problems than threads each gets a share of them for its
%   row fills and sweeps, so that none stands idle. Each result is bit for
%   bit the one PELKODATA gives for problem j alone. The row cache budget is shared: a
%   solve gets cache_size divided by the number of solves running at once,
%   min(k, threads). Problems with the same P that share points
%   (one-vs-one pairs, and folds of them, through PELKO_TRAIN and
%   PELKO_CROSSVAL) share rows where a kernel entry costs at least 100
%   features (the rows of D, or the entries stored per point of a sparse D
%   with less than half stored): the points that belong to the same
%   problems form a set, and when such sets hold 64 points or more on
%   average, the entries of a point's row against one set are computed
%   once for the call, by the first problem that needs them (a pair step's
%   row only while it spans at least half of its problem), and copied by
%   the others. Those entries take half of cache_size, the solves' caches
%   the other half. On ten classes of images of 784 pixels, PELKO_TRAIN of
%   10000 (batch) took 0.36 s against 0.40 s on 15 threads and 2.8 s
%   against 3.4 s on one; 5-fold PELKO_CROSSVAL of 5000 (pairs) 0.57 s
%   against 0.77 s, and 1.7 s against 3.6 s. X, BIAS and F are k-by-1
%   cells, STATUS a k-by-1 vector and INFO a k-by-1 struct array. With options.packed_outputs true, X, BIAS
%   and F are instead columns that hold every problem's vector end to end,
%   in problem order (a BIAS of one entry per problem, or one per group),
%   and INFO is one struct whose fields are k-by-1 columns (message a k-by-1
%   cell): the same values, without the host's cost of an array per
%   problem, which is more than a small problem's solve (26000 problems of
%   120 variables on 15 threads: 0.56 s with cells and a struct array, 0.26
%   s packed). At VERBOSITY 1 or more, one line is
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
%   'pelkodata:badCell' (many problems; cells with a function handle),
%   'pelkodata:kernelFailed' (the function handle failed or returned a
%   result of the wrong class or size).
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

%!function X = points(d, n, kind, seed)
%!  % Points in columns with an empty column, a repeated one and a row of
%!  % zeros. kind 0: full; 1: sparse, about a third stored (the rows by
%!  % merges or by a table of features); 2: sparse, about three quarters
%!  % stored (swept as full columns).
%!  randn('state', seed);
%!  X = randn(d, n);
%!  X(:, 2) = 0;
%!  X(:, 3) = X(:, 4);
%!  X(end, :) = 0;
%!  if (kind)
%!    X(abs(X) < [0, 1, 0.3](kind + 1)) = 0;
%!    X = sparse(X);
%!  end
%!endfunction

%!function y = signs_of(X, seed)
%!  randn('state', seed);
%!  y = sign(full(X(1, :))' + 0.5 * randn(columns(X), 1));
%!  y(y == 0) = 1;
%!endfunction

%!function out = solve_with(solver, varargin)
%!  % Every output of one call and the text it printed; of the report, all
%!  % but the time taken.
%!  out = cell(1, 6);
%!  out{6} = evalc('[out{1:5}] = solver(varargin{:});');
%!  out{5} = rmfield(out{5}, 'seconds');
%!endfunction

%!function w = objective_of(K, b, x)
%!  w = b' * x - x' * K * x / 2;
%!endfunction

%!function gap = kkt_gap_of(K, b, x, lo, hi, use_b0, tol)
%!  % The largest violation of the optimality conditions at x, in double: a
%!  % coordinate more than tol inside a bound counts as able to move there.
%!  g = b - K * x;
%!  up = x < hi - tol;
%!  down = x > lo + tol;
%!  if (use_b0)
%!    gap = max([g(up); -Inf]) - min([g(down); Inf]);
%!  else
%!    gap = max([g(up); -g(down); 0]);
%!  end
%!endfunction

%!function [Kc, cols] = case_matrix(X, code, p, index)
%!  % The solver's matrix of a case: K over the columns of X, or over index.
%!  K = ravelin(sparse(X), sparse(X), code, p);
%!  cols = 1:columns(X);
%!  if (! isempty(index))
%!    cols = index;
%!  end
%!  Kc = K(cols, cols);
%!endfunction

%!function [xq, qinfo] = qp_reference(K, b, lo, hi, use_b0)
%!  % Octave's qp on the same problem, with the sum held at 0 or free.
%!  m = numel(b);
%!  if (use_b0)
%!    [xq, ~, qinfo] = qp(zeros(m, 1), K, -b, ones(1, m), 0, lo, hi, optimset('MaxIter', 1e4));
%!  else
%!    [xq, ~, qinfo] = qp(zeros(m, 1), K, -b, [], [], lo, hi, optimset('MaxIter', 1e4));
%!  end
%!endfunction

%!function assert_qp_solved(qinfo, K, b, x, lo, hi, use_b0, c)
%!  % qp's point as the reference: solved, or stopped at its iteration limit
%!  % (it cycles on some singular K with some BLAS, OpenBLAS among them) at a
%!  % point that its KKT conditions in double show optimal all the same.
%!  if (qinfo.info == 0)
%!    return;
%!  end
%!  assert(qinfo.info == 3, sprintf('case %d: qp info %d', c, qinfo.info));
%!  gap = kkt_gap_of(K, b, x, lo, hi, use_b0, 1e-9 * max(1, max(abs([lo; hi]))));
%!  assert(gap < 1e-9 * max(1, max(abs(b - K * x))), sprintf('case %d: qp stopped at gap %g', c, gap));
%!endfunction

%!test  # 'pairs', named or not and whatever batch_size, is the default method bit for bit
%! X = points(4, 80, 1, 40);
%! y = signs_of(X, 40);
%! args = {X, 2, 0.5, y, min(0, 10 * y), max(0, 10 * y), 2};
%! expected = solve_with(@pelkodata, args{:});
%! assert(solve_with(@pelkodata, args{:}, struct('solver', 'pairs')), expected);
%! assert(solve_with(@pelkodata, args{:}, struct('solver', 'pairs', 'batch_size', 3)), expected);
%! assert(solve_with(@pelkodata, args{:}, struct('solver', [], 'batch_size', [])), expected);

%!test  # batch: the optimum qp finds and the pair method's, every kernel code, full and sparse X
%! % {d, n, kind, code, p, C, use_b0, index}
%! cases = {3, 40, 0, 0, [],         1,   true,  [];
%!          3, 40, 1, 0, [],         1,   true,  [];
%!          5, 60, 0, 1, [0.3 1 2],  1,   true,  [];
%!          5, 60, 2, 1, [0.5 0.2 2], 5,  true,  [];
%!          4, 80, 0, 2, 0.5,        10,  true,  [];
%!          4, 80, 1, 2, 0.5,        1,   true,  [];
%!          4, 80, 2, 2, 0.5,        100, true,  [];
%!          4, 60, 1, 2, 0.3,        5,   false, [];
%!          5, 50, 0, 1, [0.3 1 2],  1,   false, [];
%!          4, 50, 2, 2, 0.4,        5,   true,  [1:50, 1:50];
%!          4, 50, 1, 0, [],         5,   true,  [7 3 3 9 1 50 2 2 2 40 (11:40)]};
%! epsgr = 1e-6;
%! for c = 1:rows(cases)
%!   [d, n, kind, code, p, C, use_b0, index] = deal(cases{c, :});
%!   X = points(d, n, kind, 50 + c);
%!   [Kc, cols] = case_matrix(X, code, p, index);
%!   m = numel(cols);
%!   y = signs_of(X, 50 + c)(cols);
%!   b = y;
%!   if (m > n)
%!     b(1:n) += 0.1;  % two halves as regression has them
%!   end
%!   lo = min(0, C * y);
%!   hi = max(0, C * y);
%!   options = struct('epsgr', epsgr, 'use_b0', use_b0, 'index', cols);
%!   batch = options;
%!   batch.solver = 'batch';
%!   batch.batch_size = [2, 8, 16](mod(c, 3) + 1);  % sets smaller than n, and of 2
%!   [x, bias, f, status, info] = pelkodata(X, code, p, b, lo, hi, 0, batch);
%!   xp = pelkodata(X, code, p, b, lo, hi, 0, options);
%!   % On a singular matrix (a linear kernel of few features, repeated points)
%!   % qp's active set may cycle or call the problem non-convex, by the BLAS's
%!   % rounding; a ridge far below the tolerance helps it, and where it still
%!   % reports no solution, the optimality conditions computed here in double
%!   % stand in for its objective.
%!   Kq = Kc + 1e-8 * max(diag(Kc)) * eye(m);
%!   [xq, qinfo] = qp_reference(Kq, b, lo, hi, use_b0);
%!   assert(status >= 0 && info.converged, sprintf('case %d: %s', c, info.message));
%!   assert(all(x >= lo & x <= hi));
%!   if (use_b0)
%!     assert(abs(sum(x)) < 1e-9 * C * m);
%!   end
%!   w = objective_of(Kc, b, x);
%!   scale = max(1, abs(w));
%!   kkt_gap = kkt_gap_of(Kc, b, x, lo, hi, use_b0, 1e-9 * C);
%!   assert(kkt_gap < epsgr + 1e-6 * sum(abs(x)), sprintf('case %d', c));
%!   if (qinfo.info == 0)
%!     assert(abs(w - objective_of(Kc, b, xq)) / scale < 1e-6, sprintf('case %d', c));
%!   end
%!   assert(abs(w - objective_of(Kc, b, xp)) / scale < 1e-6, sprintf('case %d', c));
%!   assert(info.objective, w, 1e-9 * scale);
%!   % The gap of the gradient recomputed in double: the solver's rows are
%!   % single precision.
%!   assert(info.true_gap < epsgr + 1e-6 * sum(abs(x)), sprintf('case %d', c));
%!   assert(info.gap < epsgr);
%!   assert(info.shrinks, 0);
%!   % f from the solver's gradient, over single-precision rows
%!   assert(f, Kc * x + bias, 1e-6 * max(1, max(abs(Kc(:)))) * max(1, sum(abs(x))));
%! end

%!test  # batch: how rows are fetched (cache budget, full or sparse copy) changes no bit
%! for kind = 0:2
%!   X = points(6, 300, kind, 60);
%!   y = signs_of(X, 60);
%!   index = [1:300, 1:2:300];  % repeats share a row
%!   b = [y; y(1:2:300) + 0.2];
%!   lo = [min(0, 20 * y); -10 * ones(150, 1)];
%!   hi = [max(0, 20 * y); 10 * ones(150, 1)];
%!   args = {X, 2, 0.3, b, lo, hi, 2};
%!   options = struct('solver', 'batch', 'batch_size', 32, 'index', index, 'threads', 1);
%!   expected = solve_with(@pelkodata, args{:}, options);
%!   assert(expected{4} >= 0);
%!   for cache_size = [0 0.05 0.3 Inf]
%!     options.cache_size = cache_size;
%!     got = solve_with(@pelkodata, args{:}, options);
%!     assert(got(1:4), expected(1:4));
%!     assert(rmfield(got{5}, 'cache_peak_bytes'), rmfield(expected{5}, 'cache_peak_bytes'));
%!     if (cache_size == 0)
%!       assert(got{5}.cache_peak_bytes, 0);  % rows for the round only
%!     end
%!   end
%!   % The full data of a sparse X gives the same rows, hence the same solve.
%!   if (kind > 0)
%!     options.cache_size = [];
%!     assert(solve_with(@pelkodata, full(X), 2, 0.3, b, lo, hi, 2, options), expected);
%!   end
%! end

%!test  # batch: threads 1, 2 and 15 give the same bits, rows split over them
%! for kind = 0:2
%!   X = points(40, 2500, kind, 61);
%!   y = signs_of(X, 61);
%!   C = 5;
%!   args = {X, 2, 1 / 40, y, min(0, C * y), max(0, C * y), 1};
%!   for code_p = {{2, 1 / 40}, {0, []}}
%!     [code, p] = deal(code_p{1}{:});
%!     args(2:3) = {code, p};
%!     options = struct('solver', 'batch', 'threads', 1, 'cache_size', 4);
%!     expected = solve_with(@pelkodata, args{:}, options);
%!     assert(expected{4} >= 0);
%!     for threads = [2 15]
%!       options.threads = threads;
%!       assert(solve_with(@pelkodata, args{:}, options), expected);
%!     end
%!   end
%! end

%!test  # batch: a start x0 and the limits report as the pair method does
%! X = points(4, 200, 0, 62);
%! y = signs_of(X, 62);
%! C = 10;
%! lo = min(0, C * y);
%! hi = max(0, C * y);
%! x_cold = pelkodata(X, 2, 0.5, y, lo, hi, 0, struct('solver', 'batch'));
%! % A start inside the box of C2 = 12, summing to 0.
%! [x, ~, ~, status, info] = pelkodata(X, 2, 0.5, y, 1.2 * lo, 1.2 * hi, 0, ...
%!                                     struct('solver', 'batch', 'x0', x_cold, 'epsgr', 1e-5));
%! [~, ~, ~, ~, cold] = pelkodata(X, 2, 0.5, y, 1.2 * lo, 1.2 * hi, 0, ...
%!                                struct('solver', 'batch', 'epsgr', 1e-5));
%! assert(status >= 0);
%! assert(abs(sum(x)) < 1e-9);
%! assert(info.objective, cold.objective, 1e-6 * abs(cold.objective));
%! assert(info.iterations < cold.iterations);
%! % {limit, the same for both methods}
%! big = points(10, 3000, 0, 63);
%! yb = signs_of(big, 63);
%! cases = {X,   y,  struct('max_iterations', 7);
%!          X,   y,  struct('max_iterations', 1);
%!          big, yb, struct('max_seconds', 1e-4)};
%! for c = 1:rows(cases)
%!   [D, labels, limit] = deal(cases{c, :});
%!   for method = {'pairs', 'batch'}
%!     options = limit;
%!     options.solver = method{1};
%!     lastwarn('');
%!     evalc(['[x, ~, ~, status, info] = pelkodata(D, 2, 0.5, labels, ' ...
%!            'min(0, 100 * labels), max(0, 100 * labels), 0, options);']);
%!     [msg, id] = lastwarn();
%!     reports.(method{1}) = {status < 0, info.converged, info.message, id, ...
%!                            regexprep(msg, '\d+ steps', 'N steps')};
%!     if (isfield(limit, 'max_iterations'))
%!       assert(info.iterations, limit.max_iterations);
%!       reports.(method{1}){end + 1} = status;
%!     end
%!     assert(all(x >= min(0, 100 * labels) & x <= max(0, 100 * labels)));
%!   end
%!   assert(reports.batch, reports.pairs);
%!   assert(reports.batch{4}, 'pelkodata:limitReached');
%! end
%!warning id=pelkodata:limitReached pelkodata([1 0 2; 0 1 2], 2, 1, [1; -1; 1], -[1; 1; 1], [1; 1; 1], 0, struct('max_iterations', 1, 'solver', 'batch'));

%!test  # batch, many problems at once: each as solved alone, whatever the threads
%! X = points(4, 90, 1, 64);
%! y = signs_of(X, 64);
%! n = 90;
%! index = {[], (1:2:n)', [1:n, 1:n]', (n:-1:5)'};
%! p = {0.5, 0.2, 1, 3};
%! for j = 1:4
%!   cols = index{j};
%!   if (isempty(cols))
%!     cols = (1:n)';
%!   end
%!   C = [1, 10, 0.5, 100](j);
%!   b{j} = y(cols);
%!   cmin{j} = min(0, C * y(cols));
%!   cmax{j} = max(0, C * y(cols));
%! end
%! for threads = [1 3]
%!   for cache = [0 100]
%!     options = struct('index', {index}, 'threads', threads, 'cache_size', cache, ...
%!                      'solver', 'batch', 'batch_size', 16);
%!     [x, bias, f, status, info] = pelkodata(X, 2, p, b, cmin, cmax, 0, options);
%!     for j = 1:4
%!       single = struct('index', index{j}, 'threads', 2, 'cache_size', cache / min(4, threads), ...
%!                       'solver', 'batch', 'batch_size', 16);
%!       [xj, bj, fj, sj, ij] = pelkodata(X, 2, p{j}, b{j}, cmin{j}, cmax{j}, 0, single);
%!       assert({x{j}, bias{j}, f{j}, status(j)}, {xj, bj, fj, sj});
%!       assert(rmfield(info(j), 'seconds'), rmfield(ij, 'seconds'));
%!       assert(sj >= 0);
%!     end
%!   end
%! end

%!test  # batch: kernel values beyond single precision refused from the block too
%! h = sqrt(0.5);
%! line = h * (0:29);               % |u - v|^2 = (i - j)^2 / 2, up to 420
%! thin = sparse([line; zeros(7, 30)]);
%! y = (-1) .^ (0:29)';
%! box = ones(30, 1);
%! % {data, code, p}: the Gaussian rises off the diagonal; a linear kernel
%! % beyond single precision everywhere but in one row and column
%! big = [1e-30, 1e20 * ones(1, 29)];
%! cases = {line, 2, -1; thin, 2, -1; big, 0, []; sparse(big), 0, []};
%! for c = 1:rows(cases)
%!   [D, code, p] = deal(cases{c, :});
%!   for threads = [1 3]
%!     options = struct('solver', 'batch', 'threads', threads);
%!     try
%!       pelkodata(D, code, p, y, -box, box, 0, options);
%!       error('test:noError', 'case %d: no error', c);
%!     catch err
%!       assert(err.identifier, 'pelkodata:notFinite');
%!       assert(! isempty(regexp(err.message, 'K\(\d+, \d+\) = \S+ exceeds single precision')), ...
%!              err.message);
%!     end
%!   end
%! end
%! try
%!   pelkodata(line, 2, {1, -1}, {y, y}, {-box, -box}, {box, box}, 0, struct('solver', 'batch'));
%!   error('test:noError', 'many problems: no error');
%! catch err
%!   assert(err.identifier, 'pelkodata:notFinite');
%!   assert(! isempty(regexp(err.message, 'problem 2: K\(.* exceeds single precision')), ...
%!          err.message);
%! end

%!shared D4, y4
%! D4 = [0 1 2 3; 1 0 1 0];
%! y4 = [-1; 1; -1; 1];
%!error <option solver must be 'pairs' or 'batch'> pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('solver', 'Batch'))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('solver', 'batches'))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('solver', 2))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('solver', ['batch'; 'pairs']))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('solver', repmat('batch', 1, 8)))
%!error <option batch_size must be a whole number, at least 2> pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('batch_size', 1))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('batch_size', 2.5))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('batch_size', Inf))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('batch_size', NaN))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('batch_size', 2^31))
%!error id=pelkodata:badOption pelkodata(D4, 2, 1, y4, -[1; 1; 1; 1], [1; 1; 1; 1], 0, struct('batch_size', '8'))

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

%!function assert_same_as_matrix_solve(X, code, p, b, cmin, cmax, verbosity, varargin)
%!  K = ravelin(sparse(X), sparse(X), code, p);
%!  expected = solve_with(@pelkomex, K, b, cmin, cmax, verbosity, varargin{:});
%!  got = solve_with(@pelkodata, X, code, p, b, cmin, cmax, verbosity, varargin{:});
%!  assert(got, expected);
%!endfunction

%!test  # the same outputs and text as pelkomex on ravelin's matrix
%! % {d, n, sparse, code, p, C}
%! cases = {3, 40, 0, 0, [],          1;
%!          3, 40, 1, 0, [],          10;
%!          3, 40, 2, 0, [],          10;
%!          5, 60, 0, 1, [0.3 1 2],   1;
%!          5, 60, 1, 1, [0.5 0.2 3], 5;
%!          5, 60, 2, 1, [0.5 0.2 3], 5;
%!          4, 80, 0, 2, 0.5,         10;
%!          4, 80, 1, 2, 0.5,         1;
%!          4, 80, 2, 2, 0.5,         1;
%!          8, 120, 1, 2, 0.1,        100;
%!          2, 30, 0, 2.9, 2,         1;
%!          2, 30, 1, -0.5, [],       1};
%! for c = 1:rows(cases)
%!   [d, n, sparse_data, code, p, C] = deal(cases{c, :});
%!   X = points(d, n, sparse_data, c);
%!   y = signs_of(X, c);
%!   for verbosity = [0 1 2]
%!     assert_same_as_matrix_solve(X, code, p, y, min(0, C * y), max(0, C * y), verbosity);
%!   end
%! end

%!test  # the options as pelkomex takes them: cache budgets down to none, threads
%! X = points(6, 300, 1, 21);
%! y = signs_of(X, 21);
%! C = 20;
%! x_cold = pelkodata(X, 2, 0.3, y, min(0, C * y), max(0, C * y), 0);
%! C2 = 25;  % a warm start: the solution for C lies in the box for C2
%! cases = {struct('cache_size', 0), C;
%!          struct('cache_size', 0.05, 'threads', 1), C;
%!          struct('cache_size', 0.05, 'threads', 4), C;
%!          struct('epsgr', 1e-5, 'threads', 16), C;
%!          struct('use_b0', false, 'cache_size', 0.2), C;
%!          struct('x0', x_cold, 'cache_size', 0), C2};
%! for c = 1:rows(cases)
%!   [options, Cc] = deal(cases{c, :});
%!   for verbosity = [0 2]
%!     assert_same_as_matrix_solve(X, 2, 0.3, y, min(0, Cc * y), max(0, Cc * y), ...
%!                                 verbosity, options);
%!   end
%! end

%!test  # threads split rows, sweeps and the true gap without changing a bit
%! for sparse_data = 0:2
%!   X = points(40, 2500, sparse_data, 22);
%!   y = signs_of(X, 22);
%!   C = 5;
%!   args = {X, 2, 1 / 40, y, min(0, C * y), max(0, C * y), 1};
%!   expected = solve_with(@pelkodata, args{:}, struct('threads', 1, 'cache_size', 2));
%!   for threads = [2 7 15]
%!     got = solve_with(@pelkodata, args{:}, struct('threads', threads, 'cache_size', 2));
%!     assert(got, expected);
%!   end
%! end

%!test  # a step limit: the point reached and the warning, as pelkomex
%! X = points(4, 80, false, 23);
%! y = signs_of(X, 23);
%! state = warning('off', 'pelkomex:limitReached');
%! state2 = warning('off', 'pelkodata:limitReached');
%! assert_same_as_matrix_solve(X, 2, 0.5, y, min(0, 10 * y), max(0, 10 * y), 1, ...
%!                             struct('max_iterations', 7));
%! warning(state);
%! warning(state2);

%!warning id=pelkodata:limitReached pelkodata([1 0 2; 0 1 2], 2, 1, [1; -1; 1], -[1; 1; 1], [1; 1; 1], 0, struct('max_iterations', 1));

%!test  # stopped at a limit with variables set aside: F is still K*X + BIAS
%! X = points(3, 600, 0, 3);
%! y = signs_of(X, 3);
%! K = ravelin(sparse(X), sparse(X), 2, 0.5);
%! C = 10;
%! lo = min(0, C * y);
%! hi = max(0, C * y);
%! state = warning('off', 'pelkodata:limitReached');
%! % {options, whether the fixture sets variables aside}: step limits before
%! % and after shrinks; a time limit met mid-solve. The objective is the
%! % solver's own, from its gradient (no true gap).
%! cases = {struct('max_iterations', 100), false;
%!          struct('max_iterations', 800), true;
%!          struct('max_iterations', 1200), true;
%!          struct('max_iterations', 1200, 'threads', 4), true;
%!          struct('max_seconds', 1e-3, 'cache_size', 0), []};
%! for c = 1:rows(cases)
%!   [options, aside] = deal(cases{c, :});
%!   options.true_gap = false;
%!   [x, bias, f, status, info] = pelkodata(X, 2, 0.5, y, lo, hi, 0, options);
%!   if (! isempty(aside))   % the time limit may come after convergence
%!     assert(status < 0 && ! info.converged, sprintf('case %d: %s', c, info.message));
%!     assert(info.active_size < 600, aside);
%!   end
%!   scale = 1e-6 * max(1, sum(abs(x)));
%!   assert(f, K * x + bias, scale);
%!   assert(info.objective, y' * x - x' * K * x / 2, scale * max(1, sum(abs(x))));
%! end
%! warning(state);

%!test  # failed solves: the same warning cause, text and outputs
%! state = warning('off', 'pelkomex:solveFailed');
%! state2 = warning('off', 'pelkodata:solveFailed');
%! X = points(3, 10, false, 1);
%! y = signs_of(X, 1);
%! % a bound that excludes zero; a polynomial kernel that is not convex
%! assert_same_as_matrix_solve(X, 2, 1, y, [1e-3; -ones(9, 1)], ones(10, 1), 1);
%! assert_same_as_matrix_solve(X, 1, [-1 0 1], y, -ones(10, 1), ones(10, 1), 1);
%! warning(state);
%! warning(state2);

%!warning <negative curvature> pelkodata([1 0; 0 1], 1, [-1 0 1], [1; -1], -[1; 1], [1; 1], 0);
%!warning id=pelkodata:solveFailed pelkodata([1 0; 0 1], 2, 1, [1; -1], [-1; 1e-3], [1; 1], 0);

%!test  # an index: variables over columns, repeats sharing rows
%! X = points(4, 50, 1, 7);
%! K = ravelin(X, X, 2, 0.4);
%! randn('state', 7);
%! rand('state', 7);
%! % regression's 2n variables over n points; a random draw with repeats;
%! % a subset in another order, as a row and as a column
%! n = columns(X);
%! indices = {[1:n, 1:n], randi(n, 1, 90), (n:-2:1)'};
%! for c = 1:numel(indices)
%!   index = indices{c};
%!   m = numel(index);
%!   b = randn(m, 1);
%!   cmin = -3 * rand(m, 1);
%!   cmax = 3 * rand(m, 1);
%!   for cache_size = [1024 0]
%!     expected = solve_with(@pelkomex, K(index, index), b, cmin, cmax, 1, ...
%!                           struct('cache_size', cache_size));
%!     got = solve_with(@pelkodata, X, 2, 0.4, b, cmin, cmax, 1, ...
%!                      struct('index', index, 'cache_size', cache_size));
%!     % shared rows take less of the cache
%!     assert(got{5}.cache_peak_bytes <= expected{5}.cache_peak_bytes);
%!     got{5} = rmfield(got{5}, 'cache_peak_bytes');
%!     expected{5} = rmfield(expected{5}, 'cache_peak_bytes');
%!     assert(got, expected);
%!   end
%! end

%!test  # no options: [], an empty struct and an empty index
%! X = points(3, 20, false, 2);
%! y = signs_of(X, 2);
%! args = {X, 2, 0.5, y, min(0, y), max(0, y), 0};
%! expected = solve_with(@pelkodata, args{:});
%! assert(solve_with(@pelkodata, args{:}, []), expected);
%! assert(solve_with(@pelkodata, args{:}, struct()), expected);
%! assert(solve_with(@pelkodata, args{:}, struct('index', [])), expected);

%!test  # longer vectors: the first n elements count
%! X = points(3, 15, false, 3);
%! y = signs_of(X, 3);
%! expected = solve_with(@pelkodata, X, 0, [], y, min(0, y), max(0, y), 0);
%! got = solve_with(@pelkodata, X, 0, [], [y; 9]', [min(0, y); -5], [max(0, y); 5]', 0);
%! assert(got, expected);

%!test  # empty problems: no points; points without features
%! [x, bias, f, status] = pelkodata(zeros(3, 0), 2, 1, [], [], [], 0);
%! assert(size(x), [0 1]);
%! assert(size(f), [0 1]);
%! assert(bias, 0);
%! assert(status, 0);
%! y = [1; -1; 1; -1];
%! for code = 0:2
%!   assert_same_as_matrix_solve(zeros(0, 4), code, [1 1 1], y, -abs(y), abs(y), 1);
%!   assert_same_as_matrix_solve(sparse(5, 4), code, [1 1 1], y, -abs(y), abs(y), 1);
%! end

%!shared X2, y2
%! X2 = [1 0; 0 1];
%! y2 = [1; -1];

%!error id=pelkodata:nargin pelkodata(X2, 2, 1, y2, -y2, y2)
%!error id=pelkodata:nargin pelkodata(X2, 2, 1, y2, -y2, y2, 0, [], 1)
%!error id=pelkodata:nargout [a, b, c, d, e, f] = pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notDouble pelkodata(single(X2), 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notDouble pelkodata(logical(X2), 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notDouble pelkodata(X2, int32(2), 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notDouble pelkodata(X2, 2, single(1), y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notDouble pelkodata(X2, 2, 1, int8(y2), -[1; 1], [1; 1], 0)
%!error id=pelkodata:notDouble pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], true)
%!error id=pelkodata:notReal pelkodata(X2 * 1i, 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notReal pelkodata(sparse(X2) * 1i, 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notReal pelkodata(X2, 2, 1 + 1i, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notReal pelkodata(X2, 2, 1, y2, -[1; 1] + 1i, [1; 1], 0)
%!error id=pelkodata:sparse pelkodata(X2, sparse(2), 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:sparse pelkodata(X2, 2, sparse(1), y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:sparse pelkodata(X2, 2, 1, y2, -[1; 1], sparse([1; 1]), 0)
%!error id=pelkodata:notMatrix pelkodata(ones(2, 2, 2), 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notFinite pelkodata([1 NaN; 0 1], 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notFinite pelkodata(sparse([1 0; Inf 1]), 2, 1, y2, -[1; 1], [1; 1], 0)
%!error <row 2, column 1> pelkodata([1 0; -Inf 1], 2, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notScalar pelkodata(X2, [2 2], 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:notScalar pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], [])
%!error id=pelkodata:unknownKernel pelkodata(X2, 4, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:unknownKernel pelkodata(X2, NaN, 1, y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:tooShort pelkodata(X2, 2, [], y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:tooShort pelkodata(X2, 1, [1 1], y2, -[1; 1], [1; 1], 0)
%!error id=pelkodata:tooShort pelkodata(X2, 2, 1, 1, -[1; 1], [1; 1], 0)
%!error id=pelkodata:tooShort pelkodata(X2, 2, 1, y2, -[1; 1], [], 0)
%!error <cmin must have at least 3 elements> pelkodata(X2, 2, 1, [y2; 1], -[1; 1], [1; 1; 1], 0, struct('index', [1 2 2]))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, 1)
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', {1, 2}))
%!error <unknown option indices> pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('indices', [1 2]))
%!error <option index\(2\) is 3> pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', [1 3]))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', [0 1]))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', [1 1.5]))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', [1 NaN]))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', [1 2; 1 2]))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', int32([1 2])))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', sparse([1 2])))
%!error id=pelkodata:badOption pelkodata(X2, 2, 1, y2, -[1; 1], [1; 1], 0, struct('index', {{1, 2}}))

%!function [lines, rest] = split_progress(text, label)
%!  % The progress lines of a many-problem call as rows {problem, count,
%!  % state, iterations} in the order printed, and the text without them.
%!  pattern = ['^' label ' (\d+) of (\d+): ([a-z ]+), (\d+) iterations, \d+\.\d{3} s\n'];
%!  tokens = regexp(text, pattern, 'tokens', 'lineanchors');
%!  lines = cell(numel(tokens), 4);
%!  for r = 1:numel(tokens)
%!    t = tokens{r};
%!    lines(r, :) = {str2double(t{1}), str2double(t{2}), t{3}, str2double(t{4})};
%!  end
%!  rest = regexprep(text, pattern, '', 'lineanchors');
%!endfunction

%!function out = many_outputs(X, code, p, b, cmin, cmax, verbosity, options)
%!  % The outputs of a multi-problem call as solve_with gives them per
%!  % problem, and the text of the whole call.
%!  got = cell(1, 6);
%!  got{6} = evalc('[got{1:5}] = pelkodata(X, code, p, b, cmin, cmax, verbosity, options);');
%!  k = numel(b);
%!  assert(size(got{1}), [k, 1]);
%!  assert(size(got{5}), [k, 1]);
%!  out = cell(k, 6);
%!  for j = 1:k
%!    out(j, 1:5) = {got{1}{j}, got{2}{j}, got{3}{j}, got{4}(j), rmfield(got{5}(j), 'seconds')};
%!  end
%!  out{1, 6} = got{6};
%!endfunction

%!test  # many problems at once: each as solved alone, for any threads and budget
%! % {d, n, sparse, code, shared p or per problem}
%! cases = {4, 70, 0, 2, {0.5, 0.2, 1, 3};
%!          4, 70, 1, 2, 0.4;
%!          4, 70, 2, 2, {0.5, 2, 0.1, 1};
%!          5, 60, 1, 0, [];
%!          5, 60, 0, 1, {[0.3 1 2], [0.1 1 3], [0.2 0.5 2], [0.3 1 1]}};
%! for c = 1:rows(cases)
%!   [d, n, sparse_data, code, p] = deal(cases{c, :});
%!   X = points(d, n, sparse_data, 20 + c);
%!   y = signs_of(X, 20 + c);
%!   k = 4;
%!   index = {[], (1:2:n)', [1:n, 1:n]', (n:-1:5)'};
%!   x0 = cell(k, 1);
%!   for j = 1:k
%!     cols = index{j};
%!     if isempty(cols)
%!       cols = (1:n)';
%!     end
%!     C = [1, 10, 0.5, 100](j);
%!     b{j} = y(cols);
%!     if j == 3
%!       b{j}(1:n) += 0.1;  % a regression-like pair of halves
%!     end
%!     cmin{j} = min(0, C * y(cols));
%!     cmax{j} = max(0, C * y(cols));
%!   end
%!   x0{2} = min(max(0.5 * y(index{2}), cmin{2}), cmax{2});
%!   x0{2}(end) -= sum(x0{2});
%!   x0{2} = min(max(x0{2}, cmin{2}), cmax{2});
%!   for verbosity = [0 1]
%!     for threads = [1 3]
%!       for cache = [0 100]
%!         options = struct('index', {index}, 'x0', {x0}, 'threads', threads, ...
%!                          'cache_size', cache);
%!         got = many_outputs(X, code, p, b, cmin, cmax, verbosity, options);
%!         text = '';
%!         for j = 1:k
%!           single = struct('index', index{j}, 'x0', x0{j}, 'threads', 2, 'cache_size', cache);
%!           pj = p;
%!           if iscell(p)
%!             pj = p{j};
%!           end
%!           expected = solve_with(@pelkodata, X, code, pj, b{j}, cmin{j}, cmax{j}, ...
%!                                 verbosity, single);
%!           text = [text, expected{6}];
%!           steps(j) = expected{5}.iterations;
%!           % The cache's peak follows the budget each solve gets.
%!           expected{5} = rmfield(expected{5}, 'cache_peak_bytes');
%!           got{j, 5} = rmfield(got{j, 5}, 'cache_peak_bytes');
%!           assert(got(j, 1:5), expected(1:5));
%!         end
%!         % At verbosity 1 one line per problem, each with the steps of its
%!         % solve alone, all before the solver text, which is in problem order.
%!         [lines, rest] = split_progress(got{1, 6}, 'problem');
%!         assert(rest, text);
%!         if (verbosity == 0)
%!           assert(isempty(lines));
%!         else
%!           assert(got{1, 6}(end - numel(text) + 1:end), text);
%!           [~, order] = sort(cell2mat(lines(:, 1)));
%!           assert(lines(order, :), [num2cell((1:k)'), repmat({k, 'converged'}, k, 1), ...
%!                                     num2cell(steps(:))]);
%!         end
%!       end
%!     end
%!   end
%! end

%!test  # fewer problems than threads: each one's share splits its fills, not a bit changes
%! X = points(40, 2500, 0, 24);
%! y = signs_of(X, 24);
%! index = {[], (1:2:2500)'};
%! b = {y, y(index{2})};
%! cmin = {min(0, 5 * b{1}), min(0, 50 * b{2})};
%! cmax = {max(0, 5 * b{1}), max(0, 50 * b{2})};
%! for solver = {'pairs', 'batch'}
%!   for j = 1:2
%!     single = struct('index', index{j}, 'threads', 1, 'cache_size', 1, 'solver', solver{1});
%!     expected(j, :) = solve_with(@pelkodata, X, 2, 1 / 40, b{j}, cmin{j}, cmax{j}, 0, single);
%!     expected{j, 5} = rmfield(expected{j, 5}, 'cache_peak_bytes');
%!   end
%!   for threads = [3 15]
%!     options = struct('index', {index}, 'threads', threads, 'cache_size', 2, ...
%!                      'solver', solver{1});
%!     got = many_outputs(X, 2, 1 / 40, b, cmin, cmax, 0, options);
%!     for j = 1:2
%!       got{j, 5} = rmfield(got{j, 5}, 'cache_peak_bytes');
%!       assert(got(j, 1:5), expected(j, 1:5));
%!     end
%!   end
%! end

%!test  # many problems: warnings after the solves, each naming its problem
%! X = points(3, 12, 0, 6);
%! y = signs_of(X, 6);
%! b = {y, y, y};
%! lo = {-ones(12, 1), -ones(12, 1), -ones(12, 1)};
%! hi = {ones(12, 1), ones(12, 1), ones(12, 1)};
%! p = {[1 0 1], [-1 0 1], [1 0 1]};  % the second is not positive semidefinite
%! lastwarn('');
%! evalc('[x, ~, ~, status] = pelkodata(X, 1, p, b, lo, hi, 0);');
%! [msg, id] = lastwarn();
%! assert(id, 'pelkodata:solveFailed');
%! assert(! isempty(strfind(msg, 'problem 2: ')));
%! assert(status(2) < 0 && status(1) >= 0 && status(3) >= 0);
%! evalc('[x1, ~, ~, s1] = pelkodata(X, 1, p{2}, y, lo{2}, hi{2}, 0);');
%! assert(x{2}, x1);
%! assert(status(2), s1);

%!test  # kernel values finite in double but beyond single precision, where the
%! # row cache holds them, are refused on every path: on the diagonal (met
%! # first) or only off it (met in a row fill), full and sparse data, every
%! # kernel code, an index, the pool's row fills and the many-problem form
%! h = sqrt(0.5);
%! line = h * (0:29);               % |u - v|^2 = (i - j)^2 / 2, up to 420
%! thin = sparse([line; zeros(7, 30)]);
%! wide = repmat(h * (0:2999) / 100, 20, 1) / sqrt(20);  % |u - v|^2 up to 450
%! y = (-1) .^ (0:29)';
%! yw = (-1) .^ (0:2999)';
%! cases = {
%!   % data         code  p                label
%!   line * 1e20,    0,  [],               'linear, full';
%!   sparse(line) * 1e20, 0, [],           'linear, sparse, dense enough for full columns';
%!   thin * 1e20,    0,  [],               'linear, sparse';
%!   line,           1,  [0.01 1 200],     'polynomial of degree 200, full';
%!   thin,           1,  [0.01 1 200],     'polynomial of degree 200, sparse';
%!   line,           2,  -1,               'Gaussian rising off the diagonal, full';
%!   thin,           2,  -1,               'Gaussian rising off the diagonal, sparse';
%! };
%! for c = 1:rows(cases)
%!   [D, code, p, label] = deal(cases{c, :});
%!   for threads = [1 3]
%!     opts = struct('threads', threads);
%!     try
%!       pelkodata(D, code, p, y, -ones(30, 1), ones(30, 1), 0, opts);
%!       error('test:noError', '%s: no error', label);
%!     catch err
%!       assert(strcmp(err.identifier, 'pelkodata:notFinite'), [label ': ' err.message]);
%!       assert(! isempty(regexp(err.message, 'K\(\d+, \d+\) = \S+ exceeds single precision')), ...
%!              [label ': ' err.message]);
%!     end
%!   end
%! end
%! % Variables named through the index: K(index, index) is 4e40 at (3, 3).
%! try
%!   pelkodata([1 2e20], 0, [], [1; -1; 1], -[1; 1; 1], [1; 1; 1], 0, struct('index', [1 1 2]));
%!   error('test:noError', 'index: no error');
%! catch err
%!   assert(err.identifier, 'pelkodata:notFinite');
%!   assert(! isempty(strfind(err.message, 'K(3, 3) = 4e+40 exceeds')), err.message);
%! end
%! % Rows long enough to be split over the pool, bad only off the diagonal.
%! try
%!   pelkodata(wide, 2, -1, yw, -ones(3000, 1), ones(3000, 1), 0, struct('threads', 4));
%!   error('test:noError', 'pool: no error');
%! catch err
%!   assert(err.identifier, 'pelkodata:notFinite');
%!   assert(! isempty(strfind(err.message, 'exceeds single precision')), err.message);
%! end
%! % The many-problem form names the problem, whichever thread met it.
%! for threads = [1 2]
%!   try
%!     box = ones(30, 1);
%!     pelkodata(line, 2, {1, -1, 1}, {y, y, y}, {-box, -box, -box}, {box, box, box}, 0, ...
%!               struct('threads', threads));
%!     error('test:noError', 'many problems: no error');
%!   catch err
%!     assert(err.identifier, 'pelkodata:notFinite');
%!     assert(! isempty(regexp(err.message, 'problem 2: K\(.* exceeds single precision')), ...
%!            err.message);
%!   end
%! end
%! % An infinite diagonal entry in problems 2 and 3 (x'x of 1e200): the
%! % first problem that holds one is named, whichever thread checked it.
%! y = [1; -1; 1];
%! box = ones(3, 1);
%! index = {[1 2 4], [1 3 2], [3 1 2], [4 2 1]};
%! for threads = [1 4]
%!   try
%!     pelkodata([1 2 1e200 3], 0, [], {y, y, y, y}, {-box, -box, -box, -box}, ...
%!               {box, box, box, box}, 0, struct('index', {index}, 'threads', threads));
%!     error('test:noError', 'bad diagonal: no error');
%!   catch err
%!     assert(err.identifier, 'pelkodata:notFinite');
%!     assert(! isempty(strfind(err.message, 'problem 2: K(2, 2) is not finite')), err.message);
%!   end
%! end

%!test  # packed outputs: the cells' values end to end, the reports as columns
%! X = points(3, 60, 1, 5);
%! y = signs_of(X, 5);
%! index = {[], (1:2:60)', [1:60, 1:60]'};
%! b = {y, y(index{2}), [y; y] + 0.1};
%! cmin = {min(0, y), min(0, 10 * b{2}), min(0, [y; y])};
%! cmax = {max(0, y), max(0, 10 * b{2}), max(0, [y; y])};
%! x0 = {[], [], []};
%! x0{1}(y > 0) = 0.3;          % a start for problem 1, each group's sum zero
%! x0{1}(y < 0) = -0.3 * nnz(y > 0) / nnz(y < 0);
%! x0{1} = x0{1}(:);
%! group = {2 - (y > 0), [], []};
%! cells = struct('index', {index}, 'x0', {x0}, 'group', {group}, 'threads', 2);
%! packed = setfield(cells, 'packed_outputs', true);
%! for outputs = 1:5
%!   [a{1:outputs}] = pelkodata(X, 2, 0.5, b, cmin, cmax, 0, cells);
%!   [p{1:outputs}] = pelkodata(X, 2, 0.5, b, cmin, cmax, 0, packed);
%!   for slot = 1:min(outputs, 3)
%!     assert(p{slot}, vertcat(a{slot}{:}));
%!   end
%!   if outputs >= 4
%!     assert(p{4}, a{4});
%!   end
%!   if outputs == 5
%!     assert(numel(p{2}), 4);           % two groups, then one bias each
%!     assert(fieldnames(p{5}), fieldnames(a{5}));
%!     for name = fieldnames(a{5})'
%!       column = p{5}.(name{1});
%!       if ~iscell(column)
%!         assert(class(column), class(a{5}(1).(name{1})));
%!         column = num2cell(column);
%!       end
%!       assert(size(column), [3, 1]);
%!       if ~strcmp(name{1}, 'seconds')
%!         assert(column, {a{5}.(name{1})}');
%!       end
%!     end
%!   end
%! end
%! [x, bias, f, status, info] = pelkodata(ones(2, 3), 2, 1, {}, {}, {}, 0, struct('packed_outputs', true));
%! assert({size(x), size(bias), size(f), size(status)}, {[0, 1], [0, 1], [0, 1], [0, 1]});
%! assert(size(info), [1, 1]);
%! assert(size(info.iterations), [0, 1]);
%! assert(size(info.message), [0, 1]);
%! % One problem: as without the option.
%! one = solve_with(@pelkodata, X, 2, 0.5, y, min(0, y), max(0, y), 0, struct('packed_outputs', true));
%! plain = solve_with(@pelkodata, X, 2, 0.5, y, min(0, y), max(0, y), 0, struct());
%! assert(one(1:4), plain(1:4));
%!error id=pelkodata:badOption pelkodata(ones(2, 3), 2, 1, {}, {}, {}, 0, struct('packed_outputs', 'yes'))

%!test  # shared rows: problems over overlapping points get the values they get alone
%! % Pairs of three classes in two folds (sets of 70 points), one with
%! % repeats, one without an index, and two kernels' parameters.
%! classes = mod(0:419, 3)' + 1;
%! fold = mod(floor((0:419)' / 3), 2);
%! index = {};
%! for f = 0:1
%!   for pair = [1 2; 1 3; 2 3]'
%!     index{end + 1} = find(ismember(classes, pair) & fold ~= f);
%!   end
%! end
%! index{1} = [index{1}; index{1}(1:5)];
%! index{end + 1} = [];
%! for kind = 0:1  % full, and sparse by merges and tables
%!   X = points(100, 420, kind, 7);
%!   y = signs_of(X, 7);
%!   b = cellfun(@(i) y(i) + 0.2 * (i > 200), index, 'UniformOutput', false);
%!   b{end} = y;
%!   cmin = cellfun(@(v) min(0, 2 * sign(v)), b, 'UniformOutput', false);
%!   cmax = cellfun(@(v) max(0, 2 * sign(v)), b, 'UniformOutput', false);
%!   for k = {0, []; 1, [0.01 1 2]; 2, {0.01, 0.01, 0.01, 0.02, 0.01, 0.02, 0.01}}'
%!     [code, p] = deal(k{:});
%!     for settings = {'pairs', 1, 1024; 'batch', 1, 1024; 'pairs', 2, 1024; 'batch', 15, 1e-3; 'batch', 4, 0}'
%!       [solver, threads, cache] = deal(settings{:});
%!       options = struct('index', {index}, 'solver', solver, 'batch_size', 16, ...
%!                        'threads', threads, 'cache_size', cache);
%!       alone = cell(1, 5);
%!       shared = cell(1, 5);
%!       [alone{:}] = pelkodata(X, code, p, b, cmin, cmax, 0, setfield(options, 'shared_rows', false));
%!       [shared{:}] = pelkodata(X, code, p, b, cmin, cmax, 0, options);
%!       assert(shared(1:4), alone(1:4));
%!       assert(all(alone{4} > 0));
%!       drop = {'seconds', 'cache_peak_bytes'};
%!       assert(rmfield(shared{5}, drop), rmfield(alone{5}, drop));
%!     end
%!   end
%! end
%!error id=pelkodata:badOption pelkodata(ones(2, 3), 2, 1, {}, {}, {}, 0, struct('shared_rows', 'yes'))

%!test  # many problems: none at all
%! [x, bias, f, status, info] = pelkodata(ones(2, 3), 2, 1, {}, {}, {}, 0);
%! assert(size(x), [0, 1]);
%! assert(iscell(x) && iscell(bias) && iscell(f));
%! assert(size(status), [0, 1]);
%! assert(size(info), [0, 1]);

%!test  # progress lines: as each problem ends, under the label asked for
%! X = points(3, 2000, 0, 31);
%! y = signs_of(X, 31);
%! small = (1:10)';
%! b = {y, y(small)};
%! cmin = {min(0, 100 * y), min(0, y(small))};
%! cmax = {max(0, 100 * y), max(0, y(small))};
%! % {options beyond the index, the states}
%! cases = {struct('epsgr', 1e-6),                      {'converged', 'converged'};
%!          struct('max_iterations', 3),                {'limit reached', 'limit reached'};
%!          struct('progress_label', 'pair', 'epsgr', 1e-6), {'converged', 'converged'}};
%! for c = 1:rows(cases)
%!   options = cases{c, 1};
%!   options.index = {[], small};
%!   options.threads = 2;
%!   label = 'problem';
%!   if (isfield(options, 'progress_label'))
%!     label = options.progress_label;
%!   end
%!   warning('off', 'pelkodata:limitReached', 'local');
%!   text = evalc('[~, ~, ~, ~, info] = pelkodata(X, 2, 0.5, b, cmin, cmax, 1, options);');
%!   lines = split_progress(text, label);
%!   assert(rows(lines), 2);
%!   assert(cell2mat(lines(:, 2)), [2; 2]);
%!   [~, order] = sort(cell2mat(lines(:, 1)));
%!   assert(lines(order, 3)', cases{c, 2});
%!   assert(cell2mat(lines(order, 4)), [info.iterations]');
%!   if (c != 2)
%!     % The small problem ends long before the large one, and says so first.
%!     assert(cell2mat(lines(:, 1)), [2; 1]);
%!   end
%! end

%!error id=pelkodata:badOption pelkodata([0 1], 2, 1, {[1; -1]}, {[-1; -1]}, {[1; 1]}, 0, struct('progress_label', 7))
%!error id=pelkodata:badOption pelkodata([0 1], 2, 1, {[1; -1]}, {[-1; -1]}, {[1; 1]}, 0, struct('progress_label', repmat('a', 1, 32)))

%!shared X3, y3
%! X3 = [0 1 2; 1 0 1];
%! y3 = [-1; 1; 1];

%!error id=pelkodata:badCell pelkodata(X3, 2, 1, {y3, y3}, -ones(3, 1), {ones(3, 1), ones(3, 1)}, 0)
%!error id=pelkodata:badCell pelkodata(X3, 2, 1, {y3, y3}, {-ones(3, 1)}, {ones(3, 1), ones(3, 1)}, 0)
%!error id=pelkodata:badCell pelkodata(X3, 2, {1}, {y3, y3}, {-y3, -y3}, {y3, y3}, 0)
%!error id=pelkodata:badCell pelkodata(X3, 2, 1, {y3, y3}, {-y3, -y3}, {y3, y3}, 0, struct('index', {{[1 2]}}))
%!error id=pelkodata:badCell pelkodata(X3, 2, 1, {y3, y3}, {-y3, -y3}, {y3, y3}, 0, struct('x0', zeros(3, 1)))
%!error <problem 2: b must have at least 3> pelkodata(X3, 2, 1, {y3, [1; 1]}, {-y3, -y3}, {y3, y3}, 0)
%!error id=pelkodata:tooShort pelkodata(X3, 2, 1, {y3, y3}, {-y3, -y3}, {y3, 1}, 0)
%!error id=pelkodata:tooShort pelkodata(X3, 1, {[1 0 1], [1 0]}, {y3, y3}, {-3 * y3, -3 * y3}, {3 * y3, 3 * y3}, 0)
%!error id=pelkodata:notDouble pelkodata(X3, 2, 1, {y3, single(y3)}, {-y3, -y3}, {y3, y3}, 0)
%!error <problem 2: b\(1\) is NaN> pelkodata(X3, 2, 1, {y3, [NaN; 1; 1]}, {-y3, -y3}, {y3, y3}, 0)
%!error <problem 1: option index> pelkodata(X3, 2, 1, {y3, y3}, {-y3, -y3}, {y3, y3}, 0, struct('index', {{[1 4 2], []}}))
%!error <problem 2: option x0> pelkodata(X3, 2, 1, {y3, y3}, {-y3, -y3}, {y3, y3}, 0, struct('x0', {{[], [2; 0; 0]}}))
%!error <problem 2: K\(1, 1\) is not finite> pelkodata(X3, 1, {[1 0 1], [1 -2 0.5]}, {y3, y3}, {-y3, -y3}, {y3, y3}, 0)
%!error id=pelkodata:notScalar pelkodata(X3, 2, 1, {y3}, {-y3}, {y3}, [0 0])

%!function c = cellify(v)
%!  if (iscell(v))
%!    c = v;
%!  else
%!    c = {v};
%!  end
%!endfunction

%!test  # true_gap false: no pass over D for the report, all else unchanged
%! X = points(5, 300, 0, 71);
%! y = signs_of(X, 71);
%! C = 100;
%! sq = sum(X .^ 2, 1);
%! K = exp(-0.5 * max(0, sq' + sq - 2 * (X' * X)));
%! % {b, cmin, cmax}: one problem, then two at once (the second mirrored).
%! problems = {y, min(0, C * y), max(0, C * y);
%!             {y; -y}, {min(0, C * y); -max(0, C * y)}, {max(0, C * y); -min(0, C * y)}};
%! for c = 1:rows(problems)
%!   [b, lo, hi] = deal(problems{c, :});
%!   out = cell(1, 5);
%!   cut = cell(1, 5);
%!   [out{:}] = pelkodata(X, 2, 0.5, b, lo, hi, 0);
%!   [cut{:}] = pelkodata(X, 2, 0.5, b, lo, hi, 0, struct('true_gap', false));
%!   assert(cut(1:4), out(1:4));
%!   fields = {'true_gap', 'objective', 'seconds'};
%!   assert(rmfield(cut{5}, fields), rmfield(out{5}, fields));
%!   [b, lo, hi, x] = deal(cellify(b), cellify(lo), cellify(hi), cellify(out{1}));
%!   for j = 1:numel(b)
%!     g = b{j} - K * x{j};
%!     gap = max(g(x{j} < hi{j})) - min(g(x{j} > lo{j}));
%!     w = objective_of(K, b{j}, x{j});
%!     assert(out{5}(j).true_gap, gap, 1e-9);
%!     assert(out{5}(j).objective, w, 1e-10 * abs(w));
%!     assert(isnan(cut{5}(j).true_gap));
%!     % The solver's own gradient, of rows rounded to single precision.
%!     assert(cut{5}(j).objective, w, 2^-23 * abs(x{j})' * K * abs(x{j}));
%!   end
%! end

%!test  # max_seconds spent by the solve leaves no time for the true gap
%! X = points(10, 3000, 0, 63);
%! y = signs_of(X, 63);
%! lo = min(0, 100 * y);
%! hi = max(0, 100 * y);
%! state = warning('off', 'pelkodata:limitReached');
%! for method = {'pairs', 'batch'}
%!   [x, ~, ~, status, info] = pelkodata(X, 2, 0.5, y, lo, hi, 0, ...
%!                                      struct('max_seconds', 1e-3, 'solver', method{1}));
%!   assert(status < 0 && strcmp(info.message, 'Time limit reached'));
%!   assert(isnan(info.true_gap), method{1});
%!   % The objective is still the point's, from the solver's gradient,
%!   % rebuilt for any variables set aside.
%!   sq = sum(X .^ 2, 1);
%!   K = exp(-0.5 * max(0, sq' + sq - 2 * (X' * X)));
%!   w = objective_of(K, y, x);
%!   assert(info.objective, w, 2^-23 * abs(x)' * K * abs(x));
%! end
%! warning(state);

%!test  # groups: the outputs and text of pelkomex on ravelin's matrix, alone and many at once
%! X = points(3, 60, 1, 5);
%! y = signs_of(X, 5);
%! nu = 0.3;
%! fill = @(m) min(1, max(0, nu * 60 / 2 - (0:m - 1)'));
%! x0 = zeros(60, 1);
%! x0(y > 0) = fill(nnz(y > 0));
%! x0(y < 0) = -fill(nnz(y < 0));
%! options = struct('x0', x0, 'group', 2 - (y > 0), 'epsgr', 1e-5);
%! for verbosity = [0 2]
%!   assert_same_as_matrix_solve(X, 2, 0.5, zeros(60, 1), min(0, y), max(0, y), ...
%!                               verbosity, options);
%! end
%! alone = solve_with(@pelkodata, X, 2, 0.5, zeros(60, 1), min(0, y), max(0, y), 0, options);
%! assert(size(alone{2}), [2, 1]);
%! % Problem 2 has no groups: its one bias beside problem 1's two.
%! many = options;
%! many.x0 = {x0, []};
%! many.group = {options.group, []};
%! b = {zeros(60, 1), y};
%! got = many_outputs(X, 2, 0.5, b, {min(0, y), min(0, y)}, {max(0, y), max(0, y)}, 0, many);
%! assert(got(1, 1:5), alone(1:5));
%! assert(got(2, 1:5), solve_with(@pelkodata, X, 2, 0.5, y, min(0, y), max(0, y), 0, ...
%!                                struct('epsgr', 1e-5))(1:5));

%!error id=pelkodata:badOption pelkodata(randn(2, 3), 2, 1, [1; 1; -1], -[1; 1; 1], [1; 1; 1], 0, struct('group', [1; 2; 2], 'solver', 'batch'))
%!error id=pelkodata:badOption pelkodata(randn(2, 3), 2, 1, [1; 1; -1], -[1; 1; 1], [1; 1; 1], 0, struct('group', [1; 2]))
%!error id=pelkodata:badCell pelkodata(randn(2, 3), 2, 1, {[1; 1; -1]}, {-[1; 1; 1]}, {[1; 1; 1]}, 0, struct('group', [1; 2; 2]))
%!error <problem 2: option group> pelkodata(randn(2, 3), 2, 1, {[1; 1; -1], [1; 1; -1]}, {-[1; 1; 1], -[1; 1; 1]}, {[1; 1; 1], [1; 1; 1]}, 0, struct('group', {{[1; 2; 2], [0; 1; 1]}}))

%!function K = sigmoid_by_hand(D, gamma, coef0)
%!  K = tanh(gamma * (full(D)' * full(D)) + coef0);
%!endfunction

%!function [x, bias] = sigmoid_kkt_check(K, y, C, x, bias, tol)
%!  % The optimality conditions of the signed dual, in double: the free
%!  % variables' gradients at the bias, the bound ones on their side of it.
%!  g = y - K * x;
%!  lo = min(0, C * y);
%!  hi = max(0, C * y);
%!  rises = x < hi;
%!  falls = x > lo;
%!  assert(abs(sum(x)) < 1e-9);
%!  assert(all(x >= lo & x <= hi));
%!  assert(max(g(rises)) - min(g(falls)) < tol);
%!  assert(bias, (max(g(rises)) + min(g(falls))) / 2, tol);
%!endfunction

%!test  # code 3 is tanh(gamma u'v + coef0): K*x0 and x0'K x0 against the closed form
%! randn('state', 61);
%! D = randn(4, 40) .* (rand(4, 40) > 0.3);
%! x0 = randn(40, 1);
%! % {data, gamma, coef0, solver}: full and sparse, row and block fills
%! cases = {D, 0.25, 0, 'pairs';  sparse(D), 0.25, 0, 'batch';
%!          D, 1.5, -0.75, 'batch';  sparse(D), 0.1, 2, 'pairs'};
%! for c = 1:rows(cases)
%!   [data, gamma, coef0, solver] = deal(cases{c, :});
%!   K = sigmoid_by_hand(D, gamma, coef0);
%!   % Bounds pinned at x0: nothing moves, f = K x0 (the solver's single
%!   % precision rows) and the objective -x0'K x0/2 in double.
%!   [x, bias, f, ~, info] = pelkodata(data, 3, [gamma, coef0], zeros(40, 1), x0, x0, 0, ...
%!                                     struct('x0', x0, 'use_b0', false, 'solver', solver));
%!   assert(x, x0);
%!   assert(bias, 0);
%!   assert(f, K * x0, 1e-6 * norm(x0, 1));
%!   assert(info.objective, -x0' * K * x0 / 2, 1e-12 * (abs(x0)' * abs(x0)));
%! end

%!test  # a sigmoid problem that LIBSVM trains: refused by default, solved with indefinite
%! randn('state', 62);
%! D = [randn(5, 60) - 0.5, randn(5, 60) + 0.5];
%! y = [-ones(60, 1); ones(60, 1)];
%! C = 1;
%! K = sigmoid_by_hand(D, 0.2, 0);
%! assert(min(eig(K)) < -1e-3);                % indefinite
%! args = {D, 3, [0.2, 0], y, min(0, C * y), max(0, C * y), 0};
%! warning('off', 'pelkodata:solveFailed', 'local');
%! [~, ~, ~, status, info] = pelkodata(args{:});
%! assert(status < 0);
%! assert(info.message, 'Function is not convex (negative curvature)');
%! for solver = {'pairs', 'batch'}
%!   [x, bias, ~, status] = pelkodata(args{:}, struct('indefinite', true, 'solver', solver{1}, ...
%!                                                    'epsgr', 1e-6));
%!   assert(status >= 0);
%!   sigmoid_kkt_check(K, y, C, x, bias, 1e-4);
%!   % The same problem on the matrix: the same steps, bit for bit.
%!   if strcmp(solver{1}, 'pairs')
%!     [xm, bm] = pelkomex(double(single(K)), y, min(0, C * y), max(0, C * y), 0, ...
%!                         struct('indefinite', true, 'epsgr', 1e-6));
%!     sigmoid_kkt_check(K, y, C, xm, bm, 1e-4);
%!   end
%! end
%! % The many-problem form: each problem as alone, bit for bit.
%! opts = struct('indefinite', true, 'threads', 3);
%! [xs, bs] = pelkodata(D, 3, {[0.2, 0], [0.1, -1]}, {y, y}, {min(0, y), min(0, 3 * y)}, ...
%!                      {max(0, y), max(0, 3 * y)}, 0, opts);
%! [x1, b1] = pelkodata(D, 3, [0.2, 0], y, min(0, y), max(0, y), 0, opts);
%! [x2, b2] = pelkodata(D, 3, [0.1, -1], y, min(0, 3 * y), max(0, 3 * y), 0, opts);
%! assert({xs{1}, bs{1}, xs{2}, bs{2}}, {x1, b1, x2, b2});
%! % On a positive definite kernel the option changes nothing.
%! [x1, b1] = pelkodata(D, 2, 0.5, y, min(0, y), max(0, y), 0);
%! [x2, b2] = pelkodata(D, 2, 0.5, y, min(0, y), max(0, y), 0, struct('indefinite', true));
%! assert([x2; b2], [x1; b1]);

%!function K = counted_kernel(U, V, gamma)
%!  % The Gaussian kernel, noting each call's sizes.
%!  global pelko_kernel_calls
%!  pelko_kernel_calls(end + 1, :) = [rows(U), rows(V)];
%!  K = exp(-gamma * max(0, sum(U .^ 2, 2) + sum(V .^ 2, 2)' - 2 * U * V'));
%!endfunction

%!test  # a function handle: the model of code 2, one host call per block of rows
%! global pelko_kernel_calls
%! randn('state', 63);
%! n = 700;
%! D = [randn(3, n / 2) - 0.6, randn(3, n / 2) + 0.6];
%! y = [-ones(n / 2, 1); ones(n / 2, 1)];
%! gamma = 0.4;
%! C = 4;
%! f = @(U, V) counted_kernel(U, V, gamma);
%! for cache = [1024, 0]
%!   opts = struct('solver', 'batch', 'batch_size', 64, 'cache_size', cache);
%!   pelko_kernel_calls = zeros(0, 2);
%!   [text, x, bias, F, status, info] = evalc('pelkodata(D, f, [], y, min(0, C * y), max(0, C * y), 2, opts)');
%!   [xr, br, Fr, sr, ir] = pelkodata(D, 2, gamma, y, min(0, C * y), max(0, C * y), 0, opts);
%!   assert(status >= 0 && sr >= 0);
%!   assert(x, xr, 1e-6 * C);
%!   assert(bias, br, 1e-6);
%!   assert(F, Fr, 1e-5);
%!   assert(info.true_gap, ir.true_gap, 1e-6);
%!   % Calls: the diagonal in blocks of 256 points (squares), one per round
%!   % that computed rows, the true gap's columns in blocks of 256.
%!   rounds = regexp(text, '\+ it:\d+ ws:\d+ rows:(\d+)', 'tokens');
%!   fetched = str2double([rounds{:}]);
%!   diagonal = ceil(n / 256);
%!   gap_blocks = ceil(nnz(x) / 256);
%!   assert(rows(pelko_kernel_calls), diagonal + nnz(fetched) + gap_blocks);
%!   assert(pelko_kernel_calls(1:diagonal, :), [256 256; 256 256; 188 188]);
%!   rest = pelko_kernel_calls(diagonal + 1:end, :);
%!   assert(all(rest(:, 2) == n));              % against every point at once
%!   assert(rest(1:end - gap_blocks, 1), fetched(fetched > 0)');
%!   assert(all(rest(1:end - gap_blocks, 1) <= 64));
%!   assert(sum(rest(end - gap_blocks + 1:end, 1)), nnz(x));
%! end
%! clear -global pelko_kernel_calls

%!function K = counted_linear(U, V)
%!  global pelko_kernel_calls
%!  assert(issparse(U) && issparse(V));
%!  pelko_kernel_calls(end + 1, :) = [rows(U), rows(V)];
%!  K = U * V';
%!endfunction

%!test  # a function handle with an index: each point once, sparse data as sparse rows
%! global pelko_kernel_calls
%! randn('state', 64);
%! D = sprandn(6, 80, 0.4);
%! t = full(D(1, :))' + 0.1 * randn(80, 1);
%! index = [1:80, 1:80]';
%! b = [t - 0.1; t + 0.1];
%! cmin = [zeros(80, 1); -ones(80, 1)];
%! cmax = [ones(80, 1); zeros(80, 1)];
%! pelko_kernel_calls = zeros(0, 2);
%! linear = @(U, V) counted_linear(U, V);
%! [x, bias] = pelkodata(D, linear, [], b, cmin, cmax, 0, struct('index', index));
%! [xr, br] = pelkodata(D, 0, [], b, cmin, cmax, 0, struct('index', index, 'solver', 'batch'));
%! assert(x, xr, 1e-6);
%! assert(bias, br, 1e-6);
%! assert(all(pelko_kernel_calls(2:end, 2) == 80));
%! clear -global pelko_kernel_calls


%!test  # a failing or wrong handle: an error with an identifier, the host as it was
%! D = [0 1 2 3; 1 0 1 0];
%! y = [-1; -1; 1; 1];
%! args = {y, min(0, y), max(0, y), 0};
%! % {handle, identifier}
%! cases = {@(U, V) error('mine:broken', 'broken'),       'pelkodata:kernelFailed';
%!          @(U, V) zeros(2),                             'pelkodata:kernelFailed';
%!          @(U, V) single(U * V'),                       'pelkodata:kernelFailed';
%!          @(U, V) complex(U * V', 1),                   'pelkodata:kernelFailed';
%!          @(U, V) NaN(rows(U), rows(V)),                'pelkodata:notFinite';
%!          @(U, V) (U * V') ./ (rows(U) < 4),            'pelkodata:notFinite';
%!          @(U, V) 1e39 * (U * V' + 1),                  'pelkodata:notFinite'};
%! for c = 1:rows(cases)
%!   try
%!     pelkodata(D, cases{c, 1}, [], args{:});
%!     error('test:accepted', 'case %d accepted', c);
%!   catch err
%!     assert(err.identifier, cases{c, 2});
%!   end
%! end
%! % The handle that failed in a solve works afterwards, and so does the module.
%! x = pelkodata(D, @(U, V) U * V', [], args{:});
%! assert(x, pelkodata(D, 0, [], args{:}, struct('solver', 'batch')), 1e-9);

%!error id=pelkodata:badCell pelkodata([0 1; 1 0], @(U, V) U * V', [], {[-1; 1]}, {[-1; 0]}, {[0; 1]}, 0)
%!error id=pelkodata:badOption pelkodata([0 1; 1 0], @(U, V) U * V', [], [-1; 1], [-1; 0], [0; 1], 0, struct('solver', 'pairs'))
%!error id=pelkodata:tooShort pelkodata([0 1; 1 0], 3, 1, [-1; 1], [-1; 0], [0; 1], 0)

%!test  # block_product 'blas': the optimum of qp and of the pair method, every kernel code
%! % {d, n, code, p, C, use_b0, index}
%! cases = {3,  40,  0, [],          1,   true,  [];
%!          5,  60,  1, [0.3 1 2],   1,   true,  [];
%!          5,  50,  1, [0.2 0.5 3], 1,   false, [];
%!          4,  80,  2, 0.5,         10,  true,  [];
%!          30, 120, 2, 1 / 30,      100, true,  [];
%!          4,  50,  2, 0.4,         5,   true,  [1:50, 1:50];
%!          6,  60,  0, [],          5,   true,  [7 3 3 9 1 50 2 2 2 40 (11:60)]};
%! epsgr = 1e-6;
%! for c = 1:rows(cases)
%!   [d, n, code, p, C, use_b0, index] = deal(cases{c, :});
%!   X = points(d, n, 0, 70 + c);
%!   [Kc, cols] = case_matrix(X, code, p, index);
%!   m = numel(cols);
%!   b = signs_of(X, 70 + c)(cols);
%!   lo = min(0, C * b);
%!   hi = max(0, C * b);
%!   if (m > n)
%!     b(1:n) += 0.1;
%!   end
%!   options = struct('epsgr', epsgr, 'use_b0', use_b0, 'index', cols, 'solver', 'batch', ...
%!                    'batch_size', 16, 'block_product', 'blas');
%!   [x, ~, ~, status, info] = pelkodata(X, code, p, b, lo, hi, 0, options);
%!   xp = pelkodata(X, code, p, b, lo, hi, 0, struct('epsgr', epsgr, 'use_b0', use_b0, 'index', cols));
%!   [xq, qinfo] = qp_reference(Kc, b, lo, hi, use_b0);
%!   assert_qp_solved(qinfo, Kc, b, xq, lo, hi, use_b0, c);
%!   assert(status >= 0 && info.converged, sprintf('case %d: %s', c, info.message));
%!   assert(all(x >= lo & x <= hi));
%!   w = objective_of(Kc, b, x);
%!   scale = max(1, abs(objective_of(Kc, b, xq)));
%!   assert(abs(w - objective_of(Kc, b, xq)) / scale < 1e-6, sprintf('case %d', c));
%!   assert(abs(w - objective_of(Kc, b, xp)) / scale < 1e-6, sprintf('case %d', c));
%!   % The gap in double of K as ravelin has it: the product's rounding
%!   % moves the solver's rows by about 1e-7 relative, as their storage does.
%!   assert(info.true_gap < epsgr + 1e-6 * max(1, max(abs(Kc(:)))) * sum(abs(x)), ...
%!          sprintf('case %d', c));
%! end

%!test  # block_product 'blas' on a larger problem: the pair method's objective within 1e-6
%! X = points(60, 3000, 0, 81);
%! y = signs_of(X, 81);
%! C = 10;
%! args = {X, 2, 1 / 60, y, min(0, C * y), max(0, C * y), 0};
%! [~, ~, ~, ~, pairs] = pelkodata(args{:});
%! [~, ~, ~, status, info] = pelkodata(args{:}, struct('solver', 'batch', 'block_product', 'blas'));
%! assert(status >= 0 && info.converged);
%! assert(abs(info.objective - pairs.objective) < 1e-6 * abs(pairs.objective));
%! assert(info.true_gap < 1e-3 + 1e-6 * C * numel(y));

%!test  # block_product 'blas': the same bits on every call, for threads 1, 2 and 15
%! X = points(40, 2500, 0, 82);
%! y = signs_of(X, 82);
%! C = 5;
%! for code_p = {{2, 1 / 40}, {1, [0.05 1 2]}}
%!   args = [{X}, code_p{1}, {y, min(0, C * y), max(0, C * y), 0}];
%!   options = struct('solver', 'batch', 'block_product', 'blas', 'cache_size', 4);
%!   expected = [];
%!   for threads = [1 2 15]
%!     options.threads = threads;
%!     first = solve_with(@pelkodata, args{:}, options);
%!     assert(first{4} >= 0);
%!     assert(solve_with(@pelkodata, args{:}, options), first);
%!     % The product runs on the BLAS's own threads, the rest entry by entry.
%!     if (isempty(expected))
%!       expected = first;
%!     end
%!     assert(first, expected);
%!   end
%! end

%!test  # block_product 'blas' where it does not apply: the exact method's bits
%! X = points(8, 300, 0, 83);
%! y = signs_of(X, 83);
%! huge = X;
%! huge(3, 5) = 1e20;  % beyond the single-precision product
%! % {X, code, p, solver of both}
%! cases = {points(8, 300, 1, 83), 2, 0.2, 'batch';
%!          points(8, 300, 2, 83), 0, [],  'batch';
%!          huge,                  2, 0.2, 'batch';
%!          X,                     2, 0.2, 'pairs'};
%! for c = 1:rows(cases)
%!   [D, code, p, solver] = deal(cases{c, :});
%!   args = {D, code, p, y, min(0, y), max(0, y), 0};
%!   expected = solve_with(@pelkodata, args{:}, struct('solver', solver));
%!   assert(solve_with(@pelkodata, args{:}, struct('solver', solver, 'block_product', 'blas')), expected);
%! end

%!test  # block_product 'blas', many problems at once: each as solved alone
%! X = points(20, 600, 0, 84);
%! y = signs_of(X, 84);
%! index = {1:400, 201:600};
%! b = cellfun(@(i) y(i), index, 'UniformOutput', false);
%! lo = cellfun(@(v) min(0, 5 * v), b, 'UniformOutput', false);
%! hi = cellfun(@(v) max(0, 5 * v), b, 'UniformOutput', false);
%! options = struct('solver', 'batch', 'block_product', 'blas', 'batch_size', 32);
%! many = options;
%! many.index = index;
%! [x, bias] = pelkodata(X, 2, 0.05, b, lo, hi, 0, many);
%! for j = 1:2
%!   alone = options;
%!   alone.index = index{j};
%!   [xj, bj] = pelkodata(X, 2, 0.05, b{j}, lo{j}, hi{j}, 0, alone);
%!   assert(x{j}, xj);
%!   assert(bias{j}, bj);
%! end

%!error id=pelkodata:badOption pelkodata([1 0; 0 1], 2, 1, [1; -1], [0; -1], [1; 0], 0, struct('block_product', 'fast'))

%!test  # points_in_rows: the outputs of the points in columns, bit for bit
%! D = points(7, 120, 0, 91);
%! y = signs_of(D, 92);
%! repeats = [1:120, 3:40]';
%! kernels = {0, []; 1, [0.5 1 3]; 2, 0.3; 3, [0.1 -0.5]};
%! for c = 1:rows(kernels)
%!   for solver = {'pairs', 'batch'}
%!     for product = {'exact', 'blas'}
%!       for index = {[], repeats}
%!         options = struct('solver', solver{1}, 'block_product', product{1}, 'threads', 3, ...
%!                          'indefinite', kernels{c, 1} == 3, 'batch_size', 16);
%!         b = y;
%!         if (! isempty(index{1}))
%!           options.index = index{1};
%!           b = y(index{1});
%!         end
%!         by_columns = cell(1, 5);
%!         [by_columns{:}] = pelkodata(D, kernels{c, :}, b, min(0, b), max(0, b), 0, options);
%!         options.points_in_rows = true;
%!         by_rows = cell(1, 5);
%!         [by_rows{:}] = pelkodata(D', kernels{c, :}, b, min(0, b), max(0, b), 0, options);
%!         by_columns{5} = rmfield(by_columns{5}, 'seconds');
%!         by_rows{5} = rmfield(by_rows{5}, 'seconds');
%!         assert(by_rows, by_columns);
%!       end
%!     end
%!   end
%! end
%! % Many problems, each over its own rows.
%! sets = {(1:60)', (40:120)'};
%! [b, lo, hi] = deal(cell(1, 2));
%! for j = 1:2
%!   b{j} = y(sets{j});
%!   lo{j} = min(0, b{j});
%!   hi{j} = max(0, b{j});
%! end
%! options = struct('index', {sets}, 'threads', 2);
%! [x1, bias1] = pelkodata(D, 2, 0.3, b, lo, hi, 0, options);
%! options.points_in_rows = true;
%! [x2, bias2] = pelkodata(D', 2, 0.3, b, lo, hi, 0, options);
%! assert({x2, bias2}, {x1, bias1});

%!error id=pelkodata:badOption pelkodata(sparse([1 0; 0 1]), 2, 1, [1; -1], [0; -1], [1; 0], 0, struct('points_in_rows', true))
%!error id=pelkodata:badOption pelkodata([1 0; 0 1], @(U, V) U * V', [], [1; -1], [0; -1], [1; 0], 0, struct('points_in_rows', true))
%!assert(numel(pelkodata([1 0 0; 0 1 0], 2, 1, [1; -1], [0; -1], [1; 0], 0, struct('points_in_rows', true))), 2)
%!error id=pelkodata:badOption pelkodata([1 0 0; 0 1 0], 2, 1, [1; -1], [0; -1], [1; 0], 0, struct('points_in_rows', true, 'index', [1 3]))

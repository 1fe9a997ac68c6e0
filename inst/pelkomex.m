%PELKOMEX Solve the support-vector dual quadratic program.
%   [X, BIAS, F, STATUS] = PELKOMEX(A, B, CMIN, CMAX, VERBOSITY) solves
%
%       maximise    B'*X - X'*A*X/2
%       subject to  CMIN <= X <= CMAX  and  sum(X) = 0
%
%   by a decomposition method that moves two coordinates at a time with
%   second-order steps, keeps kernel rows in a cache of single-precision
%   rows (1024 MB at most) and sets aside coordinates pinned at a bound.
%   It stops when the largest gradient of a coordinate that can rise
%   exceeds the smallest gradient of one that can fall by less than 0.001.
%
%   Inputs (all real double full arrays):
%     A          n-by-n symmetric kernel matrix, e.g. from RAVELIN; it is
%                read in place, not copied. It must be symmetric: row k
%                is read down column k.
%     B          linear term, at least n elements (the first n are used).
%     CMIN       lower bounds, at least n elements, each at most 0.
%     CMAX       upper bounds, at least n elements, each at least 0.
%                The solve starts from X = 0, so both bounds must admit 0
%                (to within 1e-20).
%     VERBOSITY  scalar, truncated toward zero: 0 (or less) prints nothing,
%                1 prints one mark per event ("*" per full-gradient pass,
%                "." per shrink, "@" when the cache budget is reached) and
%                a closing line " it:<steps> l:<active> |g|:<gap> w:<w>",
%                2 prints a full line per event instead, 3 also reports
%                shrinks that removed nothing ("!").
%
%   Outputs (X is always returned; the others only when requested):
%     X       n-by-1 solution.
%     BIAS    scalar (g_lo + g_hi)/2, the midpoint of the extreme gradients
%             of the coordinates that can fall and rise; for an SVM, the
%             offset of the decision function.
%     F       n-by-1, A*X + BIAS: for an SVM, the decision values of the
%             training points.
%     STATUS  the number of steps the solve took, or a negative value when
%             it failed. A failure also raises the warning
%             'pelkomex:solveFailed' naming the cause ("Initial x[] does
%             not satisfy inequality constraint" for bounds that exclude 0,
%             "Function is not convex (negative curvature)" for a matrix
%             that is not positive semidefinite); X then holds the point
%             reached (zeros for a failure at the start, with BIAS 0), and
%             F is not meaningful. Silence it with
%             warning('off', 'pelkomex:solveFailed').
%
%   Errors: 'pelkomex:nargin', 'pelkomex:nargout', 'pelkomex:notDouble',
%   'pelkomex:notReal', 'pelkomex:sparse', 'pelkomex:notSquare',
%   'pelkomex:tooShort', 'pelkomex:notScalar', 'pelkomex:tooLarge',
%   'pelkomex:outOfMemory'.
%
%   Example: a two-class SVM with a Gaussian kernel and box constraint C.
%     X = sparse([randn(2, 50) - 1, randn(2, 50) + 1]);  % points in columns
%     y = [-ones(50, 1); ones(50, 1)];                  % labels +-1
%     C = 10;
%     K = ravelin(X, X, 2, 0.5);            % exp(-0.5*|u - v|^2)
%     A = (y * y') .* K;
%     [x, bias, f] = pelkomex(A, y, min(0, C * y), max(0, C * y), 1);
%     alpha = x .* y;                       % the usual dual variables
%     training_error = mean(sign(f) ~= y)
%     % decision values of new points Z: ravelin(Z, X, 2, 0.5) * x + bias
%
%   See also RAVELIN.

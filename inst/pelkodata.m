%PELKODATA Solve the support-vector dual quadratic program from the data.
%   [X, BIAS, F, STATUS] = PELKODATA(D, CODE, P, B, CMIN, CMAX, VERBOSITY)
%   solves
%
%       maximise    B'*X - X'*K*X/2
%       subject to  CMIN <= X <= CMAX  and  sum(X) = 0
%
%   where K = RAVELIN(D, D, CODE, P) is the kernel matrix of the columns of
%   D, without ever forming K: the solver asks for kernel rows and each row
%   is computed from D when it is needed and kept in a cache of
%   single-precision rows (1024 MB at most). The result is exactly that of
%   PELKOMEX(RAVELIN(D, D, CODE, P), B, CMIN, CMAX, VERBOSITY): the same X,
%   bit for bit, the same STATUS and the same printed progress. Memory is D,
%   the cache and a few vectors of n elements; nothing of size n-by-n.
%
%   [...] = PELKODATA(D, CODE, P, B, CMIN, CMAX, VERBOSITY, OPTIONS) takes
%   a struct whose fields change the settings of this call ([] stands for
%   no options):
%     index  vector of column numbers of D, one per variable (repeats
%            allowed): variable i stands for the point D(:, index(i)), so
%            that K above becomes K(index, index) and B, CMIN and CMAX have
%            numel(index) elements. Variables of the same point share their
%            kernel rows in the cache. Regression and one-class problems
%            need it (2n variables over n points, see the second example).
%
%   Inputs:
%     D          real double matrix, sparse or full, one data point per
%                column, one feature per row; no NaN or infinity. A full D
%                gives the kernel values of sparse(D).
%     CODE       real double scalar, truncated toward zero: 0 linear u'*v,
%                1 polynomial (u'*v * P(1) + P(2)) ^ P(3), 2 Gaussian
%                exp(-P(1) * sum((u - v).^2)), as for RAVELIN. Other codes
%                are refused.
%     P          real double full vector: at least 3 elements for code 1,
%                at least 1 for code 2, anything (e.g. []) for code 0.
%     B          linear term, at least n elements (the first n are used),
%                n being the number of columns of D (or numel(index)).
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
%     F       n-by-1, K*X + BIAS: for an SVM, the decision values of the
%             training points.
%     STATUS  the number of steps the solve took, or a negative value when
%             it failed. A failure also raises the warning
%             'pelkodata:solveFailed' naming the cause (see PELKOMEX); X
%             then holds the point reached and F is not meaningful.
%
%   Errors: 'pelkodata:nargin', 'pelkodata:nargout', 'pelkodata:notDouble',
%   'pelkodata:notReal', 'pelkodata:sparse' (CODE, P, B, CMIN, CMAX,
%   VERBOSITY), 'pelkodata:notMatrix', 'pelkodata:badSparse',
%   'pelkodata:notFinite' (D), 'pelkodata:notScalar',
%   'pelkodata:unknownKernel', 'pelkodata:tooShort', 'pelkodata:tooLarge',
%   'pelkodata:badOption', 'pelkodata:outOfMemory'.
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
%     options.index = [1:n, 1:n];
%     [x, bias] = pelkodata(D, 2, 1, [y - epsilon; y + epsilon], ...
%                           [zeros(n, 1); -C * ones(n, 1)], ...
%                           [C * ones(n, 1); zeros(n, 1)], 0, options);
%     w = x(1:n) + x(n+1:end);             % alpha - alpha_star
%     % predictions at new points Z: ravelin(sparse(Z), sparse(D), 2, 1) * w + bias
%
%   See also PELKOMEX, RAVELIN.

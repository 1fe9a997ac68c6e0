%RAVELIN Kernel matrix between the columns of two sparse data matrices.
%   K = RAVELIN(X1, X2, CODE, P) returns the dense N1-by-N2 matrix whose
%   element (i, k) is the kernel value between column i of X1 and column k
%   of X2, for u = X1(:, i) and v = X2(:, k):
%
%     CODE 0  linear      u'*v
%     CODE 1  polynomial  (u'*v * P(1) + P(2)) ^ P(3)   (C power: a negative
%                         base with a fractional exponent gives NaN)
%     CODE 2  Gaussian    exp(-P(1) * sum((u - v).^2))
%
%   Inputs:
%     X1, X2  real double sparse matrices, one data point per column, one
%             feature per row. The row counts may differ: rows that one
%             matrix lacks count as zeros. Only stored entries are visited.
%     CODE    real double scalar, truncated toward zero (2.7 selects the
%             Gaussian kernel, -0.3 and 0.9 the linear one). Any other code
%             returns zeros and raises the warning 'ravelin:unknownKernel'.
%     P       real double full vector of parameters: at least 3 elements
%             for code 1, at least 1 for code 2, anything (e.g. []) for 0.
%
%   Output:
%     K       N1-by-N2 real double full matrix. RAVELIN(X, X, CODE, P) is
%             symmetric, and with code 2 it has ones on its diagonal: the
%             kernel matrix that PELKOMEX takes.
%
%   K = RAVELIN(X1, X2, CODE, P, OPTIONS) takes a struct of options; [],
%   a struct without fields and a field set to [] are the same as none:
%     threads  the threads that compute the columns of K, a whole number
%              from 1 to 1024; more is refused, as in every module of the
%              package (default: the hardware threads the process may use,
%              e.g. fewer under taskset, at most 1024; 1 computes on the
%              calling thread alone). K is the same, bit for bit, for every
%              count. The module keeps its
%              threads between calls and ends them on CLEAR RAVELIN or exit.
%
%   Ctrl-C stops a call within about 0.1 s, with nothing returned and all
%   memory released: Octave unwinds the call with its own interrupt, MATLAB
%   builds raise 'ravelin:interrupted'. Once K is complete, Octave copies
%   it on return (about a second per 2 GB), and a Ctrl-C then waits for
%   that copy.
%
%   Errors: 'ravelin:nargin', 'ravelin:nargout', 'ravelin:notDouble',
%   'ravelin:notReal', 'ravelin:notSparse' (X1, X2), 'ravelin:badSparse'
%   (malformed storage), 'ravelin:sparse' (CODE, P), 'ravelin:notScalar',
%   'ravelin:tooShort', 'ravelin:badOption' (names the option),
%   'ravelin:outOfMemory' (an output that, twice over, does not fit in
%   the memory still available: Octave copies a module's output once on
%   return, so an 8 GB K needs 16 GB free; refused before anything is
%   allocated; a smaller one that the host still cannot allocate gives the
%   host's own error), 'ravelin:interrupted'.
%
%   Example: train a two-class SVM, then classify new points.
%     X = sparse([randn(2, 50) - 1, randn(2, 50) + 1]);  % training points
%     y = [-ones(50, 1); ones(50, 1)];
%     C = 10;
%     K = ravelin(X, X, 2, 0.5);
%     % the dual in signed form: x = alpha .* y, b = y, bounds of sign y
%     [x, bias] = pelkomex(K, y, min(0, C * y), max(0, C * y), 0);
%     Z = sparse(randn(2, 5));                          % new points
%     labels = sign(ravelin(Z, X, 2, 0.5) * x + bias)
%
%   See also PELKOMEX.

%!demo
%! % A Gaussian kernel matrix between sparse data sets, against the same
%! % values written out.
%! X1 = sprandn(50, 300, 0.1);
%! X2 = sprandn(50, 200, 0.1);
%! tic; K = ravelin(X1, X2, 2, 0.1); t = toc;
%! sq1 = full(sum(X1 .^ 2, 1));
%! sq2 = full(sum(X2 .^ 2, 1));
%! R = exp(-0.1 * max(0, sq1' + sq2 - 2 * full(X1' * X2)));
%! printf('%d-by-%d in %.3f s, largest difference %.1e\n', rows(K), columns(K), t, ...
%!        max(abs(K(:) - R(:))));
%! % Linear and polynomial kernels: codes 0 and 1.
%! L = ravelin(X1, X2, 0, []);
%! P = ravelin(X1, X2, 1, [1 1 2]);
%! printf('linear %.1e, polynomial %.1e\n', norm(L - full(X1' * X2), Inf), ...
%!        norm(P - (full(X1' * X2) + 1) .^ 2, Inf) / norm(P, Inf));

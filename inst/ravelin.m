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

%!function K = reference(X1, X2, code, p)
%!  % Dense formulas over zero-padded copies, so that rows missing from
%!  % either matrix count as zeros.
%!  m = max(rows(X1), rows(X2));
%!  U = zeros(m, columns(X1));  U(1:rows(X1), :) = full(X1);
%!  V = zeros(m, columns(X2));  V(1:rows(X2), :) = full(X2);
%!  switch (fix(code))
%!    case 0
%!      K = U' * V;
%!    case 1
%!      K = (U' * V * p(1) + p(2)) .^ p(3);
%!    case 2
%!      diff = permute(U, [2 3 1]) - permute(V, [3 2 1]);
%!      K = exp(-p(1) * sum(diff .^ 2, 3));
%!  end
%!endfunction

%!function X = random_data(m, n, density)
%!  X = sprandn(m, n, density);
%!  X(:, 2) = 0;                 % an empty column meets every other column
%!endfunction

%!shared X1, X2, cases
%! randn('state', 7); rand('state', 7);
%! X1 = random_data(9, 12, 0.4);
%! X2 = random_data(9, 7, 0.5);
%! % {code, p}: p carries extra elements beyond what each code reads
%! cases = {0, [], 1, [0.5, 1.5, 3], 1, [1, 0, 1], 2, 0.3, 2, 0, 2, [0.7, 9]};

%!test
%! for c = 1:2:numel(cases)
%!   [code, p] = deal(cases{c}, cases{c+1});
%!   K = ravelin(X1, X2, code, p);
%!   assert(size(K), [12, 7]);
%!   assert(issparse(K), false);
%!   assert(K, reference(X1, X2, code, p), 1e-12);
%! end

%!test  # one data set against itself: symmetric, unit diagonal for Gaussian
%! K = ravelin(X1, X1, 2, 0.3);
%! assert(K, K');
%! assert(diag(K), ones(12, 1));

%!test  # the Gaussian scale multiplies the squared distance as it is
%! assert(ravelin(sparse([1; 0]), sparse([0; 1]), 2, 0.5), exp(-1), eps);

%!test  # the C power of a negative base with a fractional exponent
%! assert(isnan(ravelin(sparse(1), sparse(-1), 1, [1, 0, 0.5])));

%!test  # row counts differ both ways: missing rows are zeros
%! tall = sprandn(12, 6, 0.5);
%! tall(10:12, :) = sprandn(3, 6, 0.9);
%! short = sprandn(7, 5, 0.6);
%! for code = [0 2]
%!   assert(ravelin(tall, short, code, 0.4), reference(tall, short, code, 0.4), 1e-12);
%!   assert(ravelin(short, tall, code, 0.4), reference(short, tall, code, 0.4), 1e-12);
%! end

%!test  # codes are truncated toward zero
%! assert(ravelin(X1, X2, 2.7, 0.3), ravelin(X1, X2, 2, 0.3));
%! assert(ravelin(X1, X2, -0.3, []), ravelin(X1, X2, 0, []));
%! assert(ravelin(X1, X2, 0.9, []), ravelin(X1, X2, 0, []));
%! assert(ravelin(X1, X2, 1.99, [1 1 2]), ravelin(X1, X2, 1, [1 1 2]));

%!test  # codes naming no kernel give zeros
%! state = warning('off', 'ravelin:unknownKernel');
%! for code = [3, -1, 1e300, NaN, Inf]
%!   assert(ravelin(X1, X2, code, []), zeros(12, 7));
%! end
%! warning(state);

%!warning <not 0, 1 or 2> ravelin(X1, X2, 3, []);
%!warning id=ravelin:unknownKernel ravelin(X1, X2, -1, []);

%!test  # no columns on either side: an empty result of the right shape
%! assert(size(ravelin(sparse(9, 0), X2, 2, 1)), [0, 7]);
%! assert(size(ravelin(X1, sparse(9, 0), 2, 1)), [12, 0]);
%! assert(size(ravelin(sparse(0, 0), sparse(0, 0), 0, [])), [0, 0]);
%! assert(ravelin(sparse(0, 3), sparse(0, 2), 2, 1), ones(3, 2));

%!error id=ravelin:nargin ravelin(X1, X2, 0)
%!error id=ravelin:nargin ravelin(X1, X2, 0, [], struct(), 1)
%!error id=ravelin:nargout [a, b] = ravelin(X1, X2, 0, [])
%!error id=ravelin:notDouble ravelin(logical(X1), X2, 0, [])
%!error id=ravelin:notDouble ravelin(X1, X2, int32(0), [])
%!error id=ravelin:notDouble ravelin(X1, X2, 2, single(1))
%!error id=ravelin:notReal ravelin(X1, X2 * 1i, 0, [])
%!error id=ravelin:notReal ravelin(X1, X2, 2, 1 + 1i)
%!error id=ravelin:notSparse ravelin(full(X1), X2, 0, [])
%!error id=ravelin:notSparse ravelin(X1, full(X2), 0, [])
%!error id=ravelin:sparse ravelin(X1, X2, sparse(2), 1)
%!error id=ravelin:sparse ravelin(X1, X2, 2, sparse(1))
%!error id=ravelin:notScalar ravelin(X1, X2, [0 1], [])
%!error id=ravelin:notScalar ravelin(X1, X2, [], [])
%!error id=ravelin:tooShort ravelin(X1, X2, 1, [1 2])
%!error id=ravelin:tooShort ravelin(X1, X2, 2, [])
%!error <X2 must be a sparse matrix> ravelin(X1, full(X2), 0, [])

%!function s = merged_sum(u, v, gaussian)
%!  % The kernel's definition, step by step: a merge of the stored entries
%!  % in ascending row order, one double addition at a time.
%!  [iu, ~, xu] = find(u);  [iv, ~, xv] = find(v);
%!  a = 1;  c = 1;  s = 0;
%!  while (a <= numel(iu) && c <= numel(iv))
%!    if (iu(a) == iv(c))
%!      if (gaussian) d = xu(a) - xv(c); s = s + d * d; else s = s + xu(a) * xv(c); end
%!      a++;  c++;
%!    elseif (iu(a) < iv(c))
%!      if (gaussian) s = s + xu(a) * xu(a); end
%!      a++;
%!    else
%!      if (gaussian) s = s + xv(c) * xv(c); end
%!      c++;
%!    end
%!  end
%!  if (gaussian)
%!    for t = a:numel(iu) s = s + xu(t) * xu(t); end
%!    for t = c:numel(iv) s = s + xv(t) * xv(t); end
%!  end
%!endfunction

%!test  # bit for bit the merge, whatever the sparsity pattern
%! randn('state', 3); rand('state', 3);
%! X1 = sprandn(30, 17, 0.3);
%! X1(4, :) = randn(1, 17);       # a row every column holds
%! X1(:, 5) = 0;                  # an empty column
%! X2 = sprandn(34, 11, 0.35);    # taller: rows X1 lacks
%! X2(4, 2:3) = 0;
%! X2(33, :) = randn(1, 11);
%! for code = [0 1 2]
%!   p = [0.37, 1.25, 3];
%!   K = ravelin(X1, X2, code, p);
%!   R = zeros(17, 11);
%!   for i = 1:17
%!     for k = 1:11
%!       s = merged_sum(X1(:, i), X2(:, k), code == 2);
%!       switch (code)
%!         case 0, R(i, k) = s;
%!         case 1, R(i, k) = (s * p(1) + p(2)) ^ p(3);
%!         case 2, R(i, k) = exp(s * (-p(1)));
%!       end
%!     end
%!   end
%!   assert(isequal(K, R));
%! end
%! assert(isequal(ravelin(X2, X1, 2, 0.37), ravelin(X1, X2, 2, 0.37)'));
%! # one data set against itself, also through a copy of it
%! K = ravelin(X1, X1, 2, 0.37);
%! R = zeros(17, 17);
%! for i = 1:17
%!   for k = 1:17
%!     R(i, k) = exp(merged_sum(X1(:, i), X1(:, k), true) * (-0.37));
%!   end
%! end
%! assert(isequal(K, R));
%! Y = X1;  Y(1, 1) = Y(1, 1);
%! assert(isequal(ravelin(X1, Y, 2, 0.37), R));

%!shared A, B
%! randn('state', 5); rand('state', 5);
%! A = sprandn(20, 300, 0.3);
%! A(3, :) = randn(1, 300);       # a row every column holds
%! A(:, 7) = 0;                   # an empty column
%! B = sprandn(22, 70, 0.4);      # taller: rows A lacks

%!test  # every thread count gives the same matrix, bit for bit
%! for c = {{0, []}, {1, [0.5, 1, 2]}, {2, 0.2}}
%!   [code, p] = deal(c{1}{:});
%!   for pair = {{A, B}, {A, A}, {B, A}}
%!     [U, V] = deal(pair{1}{:});
%!     K1 = ravelin(U, V, code, p, struct('threads', 1));
%!     assert(K1, reference(U, V, code, p), 1e-12);
%!     assert(isequal(ravelin(U, V, code, p), K1));
%!     for t = [2 3 8]
%!       assert(isequal(ravelin(U, V, code, p, struct('threads', t)), K1));
%!     end
%!   end
%! end

%!test  # [], a struct without fields and a field set to [] are no options; any integer class
%! K = ravelin(A, B, 2, 0.3);
%! assert(isequal(ravelin(A, B, 2, 0.3, []), K));
%! assert(isequal(ravelin(A, B, 2, 0.3, struct()), K));
%! assert(isequal(ravelin(A, B, 2, 0.3, struct('threads', [])), K));
%! assert(isequal(ravelin(A, B, 2, 0.3, struct('threads', int32(2))), K));

%!error id=ravelin:badOption ravelin(A, B, 2, 0.3, 2)
%!error id=ravelin:badOption ravelin(A, B, 2, 0.3, struct('threads', {1, 2}))
%!error <unknown option thread> ravelin(A, B, 2, 0.3, struct('thread', 2))

%!test  # values that are no thread count, each named in the message
%! for v = {0, -1, 1.5, NaN, Inf, 1025, 1e6, [1 2], '2', true, 2i, sparse(2), {2}}
%!   try
%!     ravelin(A, B, 2, 0.3, struct('threads', v));
%!     error('accepted threads = %s', disp(v{1}));
%!   catch err
%!     assert(err.identifier, 'ravelin:badOption');
%!     assert(! isempty(strfind(err.message, 'threads')));
%!   end
%! end

%!error id=ravelin:outOfMemory ravelin(sparse(1, 1e6), sparse(1, 1e6), 0, [])

%!function bytes = memory_available()
%!  % MemAvailable of /proc/meminfo, or NaN where there is none.
%!  bytes = NaN;
%!  [fid, msg] = fopen('/proc/meminfo', 'r');
%!  if (fid < 0)
%!    return;
%!  end
%!  text = fread(fid, Inf, 'char=>char')';
%!  fclose(fid);
%!  kb = regexp(text, 'MemAvailable:\s*(\d+) kB', 'tokens', 'once');
%!  if (! isempty(kb))
%!    bytes = 1024 * str2double(kb{1});
%!  end
%!endfunction

%!test  # an output that fits in memory once but not with the host's copy of it
%! % Octave copies a module's output on return: 0.75 of the memory available
%! % alone would pass, and the copy then have the process killed.
%! available = memory_available();
%! if (isnan(available))
%!   return;
%! end
%! cases = {ceil(0.75 * available / 8e6)};
%! if (available < 2 * 8 * 1e6 * 3e3)
%!   cases{end + 1} = 3e3;  % 22.4 GiB: more than half of this machine's memory
%! end
%! for c = 1:numel(cases)
%!   try
%!     ravelin(sparse(1, 1e6), sparse(1, cases{c}), 0, []);
%!     error('test:noError', 'a 1e6-by-%d output was made', cases{c});
%!   catch err
%!     assert(err.identifier, 'ravelin:outOfMemory');
%!   end
%! end

%!test  # a large output that fits with its copy is made
%! if (memory_available() < 4e9)  % NaN: unknown, the call is made
%!   return;
%! end
%! K = ravelin(sparse(ones(1, 1e4)), sparse(ones(1, 1e4)), 0, []);
%! assert(size(K), [1e4, 1e4]);
%! assert(all(K(:) == 1));

%!test  # the module's threads end when it is cleared
%! if (! isfolder('/proc/self/task'))
%!   return;
%! end
%! % readdir, not dir: dir also stats each entry, which fails when a
%! % thread ends in between.
%! threads = @() numel(readdir('/proc/self/task')) - 2;
%! clear ravelin
%! before = threads();
%! ravelin(A, B, 2, 0.3, struct('threads', 4));
%! assert(threads(), before + 3);
%! clear ravelin
%! % A joined thread can still be listed for a moment, until the kernel
%! % has reaped it: wait up to a second for the count to come down.
%! for wait = 1:100
%!   if (threads() == before)
%!     break;
%!   end
%!   pause(0.01);
%! end
%! assert(threads(), before);

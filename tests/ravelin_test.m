% Tests of the ravelin module: test('ravelin_test') with the module on the path.
function ravelin_test()
end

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

%!test  # the help example as written, against the textbook dual solved by qp
%! randn('state', 11);
%! evalc(strjoin(help_example('ravelin'), "\n"));
%! n = numel(y);
%! alpha = qp(zeros(n, 1), (y * y') .* K, -ones(n, 1), y', 0, zeros(n, 1), C * ones(n, 1));
%! % the solver stops at a gradient gap of 1e-3
%! assert(x, alpha .* y, 2e-3 * C);
%! dual = @(a) a' * ((y * y') .* K) * a / 2 - sum(a);
%! assert(dual(x .* y), dual(alpha), 1e-4 * abs(dual(alpha)));
%! assert(x .* y >= -eps & x .* y <= C + eps);
%! free = find(alpha > 1e-6 * C & alpha < C * (1 - 1e-6));
%! b0 = mean(y(free) - K(free, :) * (alpha .* y));
%! assert(bias, b0, 1e-2);
%! assert(labels, sign(ravelin(Z, X, 2, 0.5) * (alpha .* y) + b0));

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

% Tests of the pelkodata module: test('pelkodata_test') with the modules on the path.
function pelkodata_test()
end

%!function X = data_set(d, n, sparse_data, seed)
%!  % Points in columns, with an empty column, a repeated column and a row
%!  % of zeros, so that the merges meet missing entries on both sides.
%!  % sparse_data: 0 full, 1 sparse with about a third of the entries
%!  % stored, 2 sparse with about three quarters stored (a sparse X with
%!  % half or more stored is swept as full columns).
%!  randn('state', seed);
%!  X = randn(d, n);
%!  X(:, 2) = 0;
%!  X(:, 3) = X(:, 4);
%!  X(end, :) = 0;
%!  if (sparse_data)
%!    X(abs(X) < [0, 1, 0.3](sparse_data + 1)) = 0;
%!    X = sparse(X);
%!  end
%!endfunction

%!function y = labels_of(X, seed)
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
%!   X = data_set(d, n, sparse_data, c);
%!   y = labels_of(X, c);
%!   for verbosity = [0 1 2]
%!     assert_same_as_matrix_solve(X, code, p, y, min(0, C * y), max(0, C * y), verbosity);
%!   end
%! end

%!test  # the options as pelkomex takes them: cache budgets down to none, threads
%! X = data_set(6, 300, 1, 21);
%! y = labels_of(X, 21);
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
%!   X = data_set(40, 2500, sparse_data, 22);
%!   y = labels_of(X, 22);
%!   C = 5;
%!   args = {X, 2, 1 / 40, y, min(0, C * y), max(0, C * y), 1};
%!   expected = solve_with(@pelkodata, args{:}, struct('threads', 1, 'cache_size', 2));
%!   for threads = [2 7 15]
%!     got = solve_with(@pelkodata, args{:}, struct('threads', threads, 'cache_size', 2));
%!     assert(got, expected);
%!   end
%! end

%!test  # a step limit: the point reached and the warning, as pelkomex
%! X = data_set(4, 80, false, 23);
%! y = labels_of(X, 23);
%! state = warning('off', 'pelkomex:limitReached');
%! state2 = warning('off', 'pelkodata:limitReached');
%! assert_same_as_matrix_solve(X, 2, 0.5, y, min(0, 10 * y), max(0, 10 * y), 1, ...
%!                             struct('max_iterations', 7));
%! warning(state);
%! warning(state2);

%!warning id=pelkodata:limitReached pelkodata([1 0 2; 0 1 2], 2, 1, [1; -1; 1], -[1; 1; 1], [1; 1; 1], 0, struct('max_iterations', 1));

%!test  # failed solves: the same warning cause, text and outputs
%! state = warning('off', 'pelkomex:solveFailed');
%! state2 = warning('off', 'pelkodata:solveFailed');
%! X = data_set(3, 10, false, 1);
%! y = labels_of(X, 1);
%! % a bound that excludes zero; a polynomial kernel that is not convex
%! assert_same_as_matrix_solve(X, 2, 1, y, [1e-3; -ones(9, 1)], ones(10, 1), 1);
%! assert_same_as_matrix_solve(X, 1, [-1 0 1], y, -ones(10, 1), ones(10, 1), 1);
%! warning(state);
%! warning(state2);

%!warning <negative curvature> pelkodata([1 0; 0 1], 1, [-1 0 1], [1; -1], -[1; 1], [1; 1], 0);
%!warning id=pelkodata:solveFailed pelkodata([1 0; 0 1], 2, 1, [1; -1], [-1; 1e-3], [1; 1], 0);

%!test  # an index: variables over columns, repeats sharing rows
%! X = data_set(4, 50, 1, 7);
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
%! X = data_set(3, 20, false, 2);
%! y = labels_of(X, 2);
%! args = {X, 2, 0.5, y, min(0, y), max(0, y), 0};
%! expected = solve_with(@pelkodata, args{:});
%! assert(solve_with(@pelkodata, args{:}, []), expected);
%! assert(solve_with(@pelkodata, args{:}, struct()), expected);
%! assert(solve_with(@pelkodata, args{:}, struct('index', [])), expected);

%!test  # longer vectors: the first n elements count
%! X = data_set(3, 15, false, 3);
%! y = labels_of(X, 3);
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

%!function example = help_example(name, number)
%!  % The code of the given example in the help text of name, as written.
%!  lines = strsplit(get_help_text(name), "\n");
%!  starts = find(! cellfun(@isempty, regexp(lines, '^\s*Example:')));
%!  assert(numel(starts) >= number);
%!  k = starts(number) + 1;
%!  while (k <= numel(lines) && isempty(regexp(lines{k}, '^\s{4,}\S', 'once')))
%!    k++;  % the rest of the example's title
%!  end
%!  example = '';
%!  while (k <= numel(lines) && ! isempty(regexp(lines{k}, '^\s{4,}\S', 'once')))
%!    example = [example, lines{k}, "\n"];
%!    k++;
%!  end
%!  assert(! isempty(example));
%!endfunction

%!function [x, bias, D, y, C] = run_classification_example()
%!  randn('state', 42);
%!  evalc(help_example('pelkodata', 1));
%!endfunction

%!function [x, bias, D, y, C, epsilon] = run_regression_example()
%!  randn('state', 43);
%!  evalc(help_example('pelkodata', 2));
%!endfunction

%!function shortfall_within_gap(H, f, z, zr, gap)
%!  % Both minimise z'Hz/2 + f'z: with gap g, concavity of the solver's
%!  % objective bounds the shortfall by g * norm(zr - z, 1) / 2; its
%!  % single-precision rows add rounding of relative order 1e-7.
%!  objective = @(v) v' * H * v / 2 + f' * v;
%!  rounding = 1e-7 * max(abs(H(:))) * norm(z, 1) ^ 2;
%!  shortfall = objective(z) - objective(zr);
%!  assert(shortfall >= -rounding);
%!  assert(shortfall <= gap * norm(zr - z, 1) / 2 + rounding);
%!endfunction

%!test  # the classification example solves the textbook dual
%! [x, bias, D, y, C] = run_classification_example();
%! n = numel(y);
%! K = ravelin(sparse(D), sparse(D), 2, 0.5);
%! H = (y * y') .* K;
%! [alpha_r, ~, info] = qp(zeros(n, 1), H, -ones(n, 1), y', 0, zeros(n, 1), C * ones(n, 1));
%! assert(info.info, 0);
%! alpha = x .* y;
%! assert(all(alpha >= 0 & alpha <= C));
%! assert(abs(y' * alpha) < 1e-9 * C * n);
%! shortfall_within_gap(H, -ones(n, 1), alpha, alpha_r, 0.001);
%! % training points: decision values agree with the reference's
%! f = K * x + bias;
%! f_r = K * (alpha_r .* y);
%! free = alpha_r > 1e-6 & alpha_r < C - 1e-6;
%! f_r += mean(y(free) - f_r(free));
%! assert(f, f_r, 0.01 * max(abs(f_r)));

%!test  # the regression example solves the textbook dual
%! [x, bias, D, y, C, epsilon] = run_regression_example();
%! n = numel(y);
%! K = ravelin(sparse(D), sparse(D), 2, 1);
%! % over [alpha; alpha_star]: (a - a*)'K(a - a*)/2 + epsilon sum(a + a*) - y'(a - a*)
%! H = [K, -K; -K, K];
%! f = [epsilon - y; epsilon + y];
%! [z_r, ~, info] = qp(zeros(2 * n, 1), H, f, [ones(1, n), -ones(1, n)], 0, ...
%!                     zeros(2 * n, 1), C * ones(2 * n, 1));
%! assert(info.info, 0);
%! z = [x(1:n); -x(n+1:end)];
%! assert(all(z >= 0 & z <= C));
%! shortfall_within_gap(H, f, z, z_r, 0.001);
%! % the fit stays within the tube, up to the gap, where the points are free
%! w = x(1:n) + x(n+1:end);
%! fit = K * w + bias;
%! free = z(1:n) > 1e-6 & z(1:n) < C - 1e-6;
%! assert(any(free));
%! assert(max(abs(fit(free) - (y(free) - epsilon))) < 0.001);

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
%!error id=pelkodata:unknownKernel pelkodata(X2, 3, 1, y2, -[1; 1], [1; 1], 0)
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
%!   X = data_set(d, n, sparse_data, 20 + c);
%!   y = labels_of(X, 20 + c);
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

%!test  # many problems: warnings after the solves, each naming its problem
%! X = data_set(3, 12, 0, 6);
%! y = labels_of(X, 6);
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

%!test  # many problems: the help example against single solves
%! randn('state', 7);
%! evalc(help_example('pelkodata', 3));
%! assert(size(x), [3, 1]);
%! for j = 1:3
%!   [xj, bj] = pelkodata(D(:, index{j}), 2, 0.5, y{j}, cmin{j}, cmax{j}, 0);
%!   assert(x{j}, xj);
%!   assert(bias{j}, bj);
%!   assert(sum(x{j}), 0, 1e-12);
%! end

%!test  # many problems: none at all
%! [x, bias, f, status, info] = pelkodata(ones(2, 3), 2, 1, {}, {}, {}, 0);
%! assert(size(x), [0, 1]);
%! assert(iscell(x) && iscell(bias) && iscell(f));
%! assert(size(status), [0, 1]);
%! assert(size(info), [0, 1]);

%!test  # progress lines: as each problem ends, under the label asked for
%! X = data_set(3, 2000, 0, 31);
%! y = labels_of(X, 31);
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

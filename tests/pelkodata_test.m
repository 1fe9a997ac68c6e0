% Cross-checks of the pelkodata module: its help examples against the
% textbook duals solved by Octave's qp and against single solves. Its other
% tests are built into inst/pelkodata.m (test pelkodata).
function pelkodata_test()
end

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

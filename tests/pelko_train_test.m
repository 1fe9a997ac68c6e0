% Tests of pelko_train against independent references: the textbook duals
% solved by Octave's qp, and LIBSVM's svm-train/svm-predict. Its other tests
% are built into inst/pelko_train.m (test pelko_train).
function pelko_train_test()
end

%!function [X, y] = two_blobs(n, seed)
%!  % Two overlapping classes in the plane, labels -1 and +1.
%!  randn('state', seed);
%!  X = [randn(n, 2) - 0.8; randn(n, 2) + 0.8];
%!  y = [-ones(n, 1); ones(n, 1)];
%!endfunction

%!function w = dual_objective(K, y, coef)
%!  % sum(alpha) - alpha'(yy'.*K)alpha/2 in the signed variables.
%!  w = y' * coef - coef' * K * coef / 2;
%!endfunction

%!test  # two classes against qp: kernels, weights, class weights, sparse X
%! % {kernel, gamma, coef0, degree, C, weighted, class weights, sparse}
%! cases = {'rbf', 0.7, 0, 3, 2, false, [], false;
%!          'rbf', 2, 0, 3, 10, true, [1 3], true;
%!          'linear', [], 0, 1, 0.5, false, [2 1], false;
%!          'polynomial', 0.5, 1, 2, 1, true, [], true};
%! for c = 1:rows(cases)
%!   [kernel, gamma, coef0, degree, C, weighted, cw, sp] = deal(cases{c, :});
%!   [X, y] = two_blobs(30, c);
%!   w = ones(60, 1);
%!   if weighted
%!     w = 0.5 + mod((1:60)', 3);
%!   end
%!   args = {'Kernel', kernel, 'C', C, 'Weights', w, 'Coef0', coef0, 'Degree', degree};
%!   if ~isempty(gamma)
%!     args = [args, {'Gamma', gamma}];
%!   end
%!   if ~isempty(cw)
%!     args = [args, {'ClassWeights', cw}];
%!   else
%!     cw = [1 1];
%!   end
%!   Xin = X;
%!   if sp
%!     Xin = sparse(X);
%!   end
%!   model = pelko_train(Xin, y, args{:});
%!   K = pelko_ref_kernel(X, X, kernel, gamma, coef0, degree);
%!   box = C * w .* cw((y > 0) + 1)';
%!   [coef, bias] = pelko_ref_qp('classification', K, y, box);
%!   ours = zeros(60, 1);
%!   ours(model.sv_index) = model.coefficients;
%!   assert(all(abs(ours) <= box * (1 + 1e-12)));
%!   assert(abs(sum(ours)) < 1e-9);
%!   w_ref = dual_objective(K, y, coef);
%!   assert(abs(dual_objective(K, y, ours) - w_ref) <= 1e-5 * abs(w_ref));
%!   randn('state', 100 + c);
%!   Z = 2 * randn(40, 2);
%!   [labels, scores] = pelko_predict(model, Z);
%!   expected = pelko_ref_kernel(Z, X, kernel, gamma, coef0, degree) * coef + bias;
%!   assert(size(scores), [40 1]);
%!   assert(scores, expected, 0.01 * max(1, max(abs(expected))));
%!   sure = abs(expected) > 0.02 * max(1, max(abs(expected)));
%!   assert(labels(sure), sign(expected(sure)));
%!   assert(model.pairs, [1 2]);
%!   assert(model.classes, [-1; 1]);
%! end

%!test  # two and three classes against LIBSVM's svm-train and svm-predict
%! % {classes, kernel, gamma, coef0, degree, C, svm-train kernel options}
%! cases = {2, 'rbf', 0.5, 0, 3, 4, '-t 2 -g 0.5';
%!          2, 'polynomial', 0.25, 1, 3, 1, '-t 1 -g 0.25 -r 1 -d 3';
%!          3, 'rbf', 1, 0, 3, 10, '-t 2 -g 1';
%!          4, 'linear', [], 0, 3, 0.5, '-t 0'};
%! for c = 1:rows(cases)
%!   [k, kernel, gamma, coef0, degree, C, flags] = deal(cases{c, :});
%!   randn('state', 20 + c);
%!   centres = 2.5 * [cos(2 * pi * (1:k)' / k), sin(2 * pi * (1:k)' / k)];
%!   X = kron(centres, ones(25, 1)) + randn(25 * k, 2);
%!   y = kron((1:k)', ones(25, 1));
%!   Z = 3 * randn(60, 2);
%!   kern = {kernel, gamma, coef0, degree};
%!   [ref_labels, ref_dec, order] = pelko_ref_libsvm(X, y, Z, ...
%!       sprintf('-s 0 %s -c %g -e 0.001', flags, C), kern);
%!   if isempty(ref_labels)
%!     printf('skipped: svm-train (Debian libsvm-tools) is not installed\n');
%!     return;
%!   end
%!   assert(order, (1:k)');
%!   model = pelko_train(X, y, 'Kernel', kernel, 'Gamma', gamma, 'Coef0', coef0, ...
%!                       'Degree', degree, 'C', C);
%!   [labels, scores] = pelko_predict(model, Z);
%!   % LIBSVM's pair (i, j) is positive for i, ours for j.
%!   assert(-scores, ref_dec, 0.01 * max(1, max(abs(ref_dec(:)))));
%!   sure = all(abs(ref_dec) > 0.02 * max(1, max(abs(ref_dec(:)))), 2);
%!   assert(labels(sure), ref_labels(sure));
%! end

%!test  # regression against qp of the epsilon-SVR dual
%! % {kernel, gamma, C, epsilon, weighted}
%! cases = {'rbf', 1, 5, 0.1, false;  'linear', [], 1, 0.3, true;  'rbf', 0.3, 20, 0.05, true};
%! for c = 1:rows(cases)
%!   [kernel, gamma, C, epsilon, weighted] = deal(cases{c, :});
%!   randn('state', 40 + c);
%!   rand('state', 40 + c);
%!   X = 4 * rand(50, 1) - 2;
%!   X = [X, 0.5 * randn(50, 1)];
%!   y = sin(2 * X(:, 1)) + 0.3 * X(:, 2) + 0.1 * randn(50, 1);
%!   w = ones(50, 1);
%!   if weighted
%!     w = 0.25 + mod((1:50)', 4) / 2;
%!   end
%!   args = {'Type', 'regression', 'Kernel', kernel, 'C', C, 'Epsilon', epsilon, 'Weights', w};
%!   if ~isempty(gamma)
%!     args = [args, {'Gamma', gamma}];
%!   end
%!   model = pelko_train(X, y, args{:});
%!   K = pelko_ref_kernel(X, X, kernel, gamma, 0, 1);
%!   [coef, bias] = pelko_ref_qp('regression', K, y, C * w, epsilon);
%!   beta = zeros(50, 1);
%!   beta(model.sv_index) = model.coefficients;
%!   assert(abs(sum(beta)) < 1e-9);
%!   assert(all(abs(beta) <= C * w * (1 + 1e-12)));
%!   Z = [linspace(-2, 2, 30)', linspace(-1, 1, 30)'];
%!   [values, scores] = pelko_predict(model, Z);
%!   expected = pelko_ref_kernel(Z, X, kernel, gamma, 0, 1) * coef + bias;
%!   assert(values, scores);
%!   assert(values, expected, 0.01 * max(1, max(abs(expected))));
%!   assert(isempty(model.classes) && isempty(model.pairs));
%! end

%!test  # one-class against qp of its dual
%! % {nu, gamma, weighted}
%! cases = {0.5, 0.5, false;  0.1, 2, false;  0.3, 1, true};
%! for c = 1:rows(cases)
%!   [nu, gamma, weighted] = deal(cases{c, :});
%!   randn('state', 60 + c);
%!   rand('state', 60 + c);
%!   X = [randn(50, 2); 4 + randn(10, 2)];
%!   w = ones(60, 1);
%!   if weighted
%!     w = 0.5 + mod((1:60)', 2);
%!   end
%!   model = pelko_train(X, 'ignored', 'Type', 'oneclass', 'Nu', nu, 'Gamma', gamma, ...
%!                       'Weights', w);
%!   K = pelko_ref_kernel(X, X, 'rbf', gamma, 0, 1);
%!   [coef, bias] = pelko_ref_qp('oneclass', K, [], w / (nu * 60));
%!   a = zeros(60, 1);
%!   a(model.sv_index) = model.coefficients;
%!   assert(sum(a), 1, 1e-12);
%!   assert(all(a >= 0 & a <= w / (nu * 60) * (1 + 1e-12)));
%!   Z = [6 * rand(40, 2) - 1; X];
%!   [labels, scores] = pelko_predict(model, Z);
%!   expected = pelko_ref_kernel(Z, X, 'rbf', gamma, 0, 1) * coef + bias;
%!   % The solve stops at a gradient gap of 1e-3 in the scale where
%!   % sum(a) = nu n: decision values within about that gap / (nu n).
%!   tolerance = 2e-3 / (nu * 60);
%!   assert(scores, expected, tolerance);
%!   sure = abs(expected) > 2 * tolerance;
%!   assert(labels(sure), sign(expected(sure)));
%!   % Points outside sit at their bounds w/(nu n), which sum to at most 1.
%!   outside = scores(41:end) < -0.01 * max(abs(scores));
%!   assert(sum(w(outside)) <= nu * 60);
%! end

%!test  # solver options reach every solve
%! randn('state', 14);
%! X = [randn(60, 2); randn(60, 2) + 1.5; randn(60, 2) - 1.5];
%! y = kron([1; 2; 3], ones(60, 1));
%! ref = pelko_train(X, y, 'C', 50, 'Gamma', 2);
%! K = pelko_ref_kernel(X, X, 'rbf', 2, 0, 1);
%! % Bit for bit the same for any thread count.
%! for threads = [1 3]
%!   model = pelko_train(X, y, 'C', 50, 'Gamma', 2, 'Threads', threads);
%!   assert(model.coefficients, ref.coefficients);
%!   assert(model.bias, ref.bias);
%! end
%! % No cache: every row recomputed, the same solution to the tolerance.
%! model = pelko_train(X, y, 'C', 50, 'Gamma', 2, 'CacheSize', 0);
%! assert([model.info.cache_peak_bytes] < [ref.info.cache_peak_bytes]);
%! assert([model.info.objective], [ref.info.objective], 1e-5 * max([ref.info.objective]));
%! % A tighter tolerance: closer to the qp solution of the first pair.
%! tight = pelko_train(X, y, 'C', 50, 'Gamma', 2, 'Tolerance', 1e-6);
%! pair = find(y <= 2);
%! yp = 2 * (y(pair) == 2) - 1;
%! coef = pelko_ref_qp('classification', K(pair, pair), yp, 50 * ones(size(pair)));
%! gap = @(m) norm(full(sparse(m.sv_index, 1, m.coefficients(:, 1), 180, 1))(pair) - coef);
%! assert(gap(tight) < gap(ref) / 10);
%! % The gap of the first pair's solution, from the kernel in double here:
%! % within each tolerance, but for the rounding of the single-precision rows.
%! assert(all(isnan([ref.info.true_gap])));
%! hi = 50 * max(0, yp);
%! lo = 50 * min(0, yp);
%! cases = {tight, 1e-4; ref, 2e-3};
%! for c = 1:rows(cases)
%!   [m, bound] = deal(cases{c, :});
%!   x = full(sparse(m.sv_index, 1, m.coefficients(:, 1), 180, 1))(pair);
%!   g = yp - K(pair, pair) * x;
%!   assert(max(g(x < hi)) - min(g(x > lo)) < bound);
%! end
%! % Limits end each solve at the point reached, with a warning.
%! for opts = {{'MaxIterations', 5}, {'MaxSeconds', 1e-9}}
%!   lastwarn('');
%!   warning('off', 'pelkodata:limitReached', 'local');
%!   model = pelko_train(X, y, 'C', 50, 'Gamma', 2, opts{1}{:});
%!   assert(~any([model.info.converged]));
%!   assert(all([model.info.status] < 0));
%! end
%! model = pelko_train(X, y, 'C', 50, 'Gamma', 2, 'MaxIterations', 5);
%! assert([model.info.iterations], [5 5 5]);
%! text = evalc('pelko_train(X, y, ''C'', 50, ''Gamma'', 2, ''Verbose'', 1);');
%! assert(numel(strfind(text, 'it:')), 3);

%!test  # the help example, against LIBSVM
%! randn('state', 13);
%! rand('state', 13);
%! examples = help_example('pelko_train');
%! found = find(! cellfun(@isempty, strfind(examples, "'Coding', 'onevsall'")));
%! assert(numel(found), 1);
%! evalc(examples{found});
%! assert(size(model.pairs), [3 2]);
%! assert(labels, {'a'; 'b'; 'c'});
%! codes = (strcmp(y, 'b') + 2 * strcmp(y, 'c')) + 1;
%! Z = 6 * rand(50, 2) - [1, 4];
%! ref = pelko_ref_libsvm(X, codes, Z, '-s 0 -t 2 -g 0.5 -c 10 -e 0.001', {'rbf', 0.5, 0, 3});
%! if ~isempty(ref)
%!   mine = pelko_predict(model, Z);
%!   agree = strcmp(mine, model.classes(ref));
%!   assert(mean(agree) >= 0.95);
%! end

%!test  # the help example of the nu forms, against svm-train -s 1 and -s 4
%! randn('state', 17);
%! rand('state', 17);
%! examples = help_example('pelko_train');
%! found = find(! cellfun(@isempty, strfind(examples, "'nu-classification'")));
%! assert(numel(found), 1);
%! evalc(examples{found});
%! assert(fraction_sv >= 0.3);
%! assert(labels, [1; 2]);
%! Z = 4 * rand(60, 2) - 2;
%! ref = pelko_ref_libsvm(X, y, Z, '-s 1 -n 0.3 -t 2 -g 0.5', {'rbf', 0.5, 0, 3});
%! if ~isempty(ref)
%!   assert(pelko_predict(nuc, Z), ref);
%! end
%! [ref, values] = pelko_ref_libsvm(t, s, t, '-s 4 -n 0.4 -c 3 -t 2 -g 1', {'rbf', 1, 0, 3});
%! if ~isempty(ref)
%!   % Both to the default tolerance 1e-3 of the gradients.
%!   assert(fitted, ref, 1e-2);
%!   assert(values, ref, 1e-9);               % the reference's own values, as a check of it
%! end
%! % Nu bounds the coefficients at C (the points outside the tube) from
%! % above and the support vectors from below, as fractions of n.
%! assert(nnz(abs(nur.coefficients) >= 3 * (1 - 1e-12)) <= 0.4 * 100);
%! assert(numel(nur.sv_index) >= 0.4 * 100);
%! assert(tube > 0);

%!test  # sigmoid against svm-train -t 3 where both reach the same stationary point
%! randn('state', 2);
%! X = [randn(60, 4) - 0.5; randn(60, 4) + 0.5];
%! y = [-ones(60, 1); ones(60, 1)];
%! Z = randn(80, 4);
%! [ref, dec, order] = pelko_ref_libsvm(X, y, Z, '-t 3 -g 0.1 -r -0.5 -c 5 -e 1e-5', ...
%!                                      {'sigmoid', 0.1, -0.5, 3});
%! if isempty(ref)
%!   disp('svm-train not installed: skipped');
%!   return;
%! end
%! for solver = {'pairs', 'batch'}
%!   model = pelko_train(X, y, 'Kernel', 'sigmoid', 'Gamma', 0.1, 'Coef0', -0.5, 'C', 5, ...
%!                       'Tolerance', 1e-5, 'Solver', solver{1});
%!   [labels, scores] = pelko_predict(model, Z);
%!   assert(labels, ref);
%!   % LIBSVM's values are positive for its first label, ours for +1.
%!   assert(scores, order(1) * dec, 1e-3);
%! end

%!test  # sigmoid on a strongly indefinite kernel: a stationary point, in double
%! randn('state', 4);
%! X = [randn(60, 4) - 0.5; randn(60, 4) + 0.5];
%! y = [-ones(60, 1); ones(60, 1)];
%! K = pelko_ref_kernel(X, X, 'sigmoid', 0.5, 0.2);
%! assert(min(eig(K)) < -1);
%! for solver = {'pairs', 'batch'}
%!   model = pelko_train(X, y, 'Kernel', 'sigmoid', 'Gamma', 0.5, 'Coef0', 0.2, 'C', 1, ...
%!                       'Tolerance', 1e-6, 'Solver', solver{1});
%!   assert(model.info.converged);
%!   x = zeros(120, 1);
%!   x(model.sv_index) = model.coefficients;
%!   g = y - K * x;
%!   rises = x < max(0, y);
%!   falls = x > min(0, y);
%!   assert(max(g(rises)) - min(g(falls)) < 1e-4);
%!   assert(model.bias, (max(g(rises)) + min(g(falls))) / 2, 1e-4);
%! end

%!test  # precomputed against svm-train -t 4: classification and regression
%! randn('state', 5);
%! X = [randn(50, 3) - 0.6; randn(50, 3) + 0.6];
%! y = [ones(50, 1); -ones(50, 1)];
%! t = X(:, 1) - X(:, 2) .^ 2 + 0.1 * randn(100, 1);
%! Z = randn(40, 3);
%! K = pelko_ref_kernel(X, X, 'rbf', 0.3);
%! Kz = pelko_ref_kernel(Z, X, 'rbf', 0.3);
%! % {type, target, svm-train options}
%! cases = {'classification', y, '-s 0 -c 4 -e 1e-6';
%!          'regression', t, '-s 3 -c 4 -p 0.1 -e 1e-6'};
%! for c = 1:rows(cases)
%!   [type, target, args] = deal(cases{c, :});
%!   [ref, dec, order] = pelko_ref_precomputed(K, target, Kz, args);
%!   % LIBSVM's two-class values are positive for its first label, ours for +1.
%!   sense = 1;
%!   if strcmp(type, 'classification')
%!     sense = order(1);
%!   end
%!   if isempty(ref)
%!     disp('svm-train not installed: skipped');
%!     return;
%!   end
%!   model = pelko_train(K, target, 'Type', type, 'Kernel', 'precomputed', 'C', 4, ...
%!                       'Tolerance', 1e-6);
%!   [labels, scores] = pelko_predict(model, Kz);
%!   assert(scores, sense * dec, 1e-4 * max(1, max(abs(dec))));
%!   if strcmp(type, 'classification')
%!     assert(labels, ref);
%!   end
%! end

%!test  # the help example of a kernel of one's own, against qp
%! randn('state', 14);
%! examples = help_example('pelko_train');
%! found = find(! cellfun(@isempty, strfind(examples, "'precomputed'")));
%! assert(numel(found), 1);
%! evalc(examples{found});
%! % The kernel written out again, and the dual solved by qp.
%! D2 = sum(X .^ 2, 2) + sum(X .^ 2, 2)' - 2 * (X * X');
%! K = exp(-sqrt(max(0, D2)));
%! [coef, bias] = pelko_ref_qp('classification', K, y, 10 * ones(100, 1));
%! Dz = sum(Z .^ 2, 2) + sum(X .^ 2, 2)' - 2 * (Z * X');
%! expected = exp(-sqrt(max(0, Dz))) * coef + bias;
%! assert(by_function, expected, 1e-3 * max(1, max(abs(expected))));
%! assert(by_matrix, expected, 1e-3 * max(1, max(abs(expected))));

%!test  # large full data of few features, read where it lies: the model of the points in columns
%! % 2^19 points of 16 features, 64 MB: the modules are given X itself.
%! randn('state', 15);
%! X = randn(2 ^ 19, 16);
%! y = sign(X(:, 1) + 0.5 * randn(rows(X), 1));
%! warning('off', 'pelkodata:limitReached', 'local');
%! model = pelko_train(X, y, 'C', 1, 'Gamma', 1 / 16, 'MaxIterations', 40);
%! % The pair of classes -1, +1 is the signed dual with b = y.
%! [x, bias] = pelkodata(X', 2, 1 / 16, y, min(0, y), max(0, y), 0, ...
%!                       struct('max_iterations', 40, 'true_gap', false));
%! assert(model.sv_index, find(x != 0));
%! assert(model.coefficients, x(x != 0));
%! assert(model.bias, bias);

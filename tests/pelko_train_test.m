% Tests of pelko_train against independent references: the textbook duals
% solved by Octave's qp, and LIBSVM's svm-train/svm-predict.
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

%!test  # labels of every type: one partition, predictions in the labels' type
%! [X, y] = two_blobs(20, 7);
%! Z = [X; 3 * randn(10, 2)];
%! ref = pelko_train(X, y, 'Gamma', 1);
%! [ref_labels, ref_scores] = pelko_predict(ref, Z);
%! names = {'neg'; 'pos'};
%! chars = ['n'; 'p'];
%! typed = {y > 0, [false; true];
%!          int8(y), int8([-1; 1]);
%!          names((y > 0) + 1), names;
%!          chars((y > 0) + 1), chars;
%!          chars((y > 0) + 1)', chars};
%! for t = 1:rows(typed)
%!   [labels_in, classes] = deal(typed{t, :});
%!   model = pelko_train(X, labels_in, 'Gamma', 1);
%!   assert(model.classes, classes);
%!   [labels, scores] = pelko_predict(model, Z);
%!   assert(scores, ref_scores);
%!   assert(labels, classes((ref_labels > 0) + 1, :));
%! end

%!test  # standardisation: the same model as on z-scored data
%! randn('state', 8);
%! X = [100 + 30 * randn(60, 1), 0.01 * randn(60, 1), 5 * ones(60, 1)];
%! y = sign(X(:, 1) - 100 + 3000 * X(:, 2));
%! mu = mean(X);
%! sigma = std(X);
%! sigma(3) = 1;
%! Z = [100 + 30 * randn(20, 1), 0.01 * randn(20, 1), 5 * ones(20, 1)];
%! model = pelko_train(X, y, 'Standardize', true, 'Gamma', 0.3, 'C', 3);
%! plain = pelko_train((X - mu) ./ sigma, y, 'Gamma', 0.3, 'C', 3);
%! assert(model.standardize.mean, mu, 1e-12 * max(abs(mu)));
%! assert(model.standardize.scale, sigma, 1e-12 * max(sigma));
%! [labels, scores] = pelko_predict(model, Z);
%! [plain_labels, plain_scores] = pelko_predict(plain, (Z - mu) ./ sigma);
%! assert(scores, plain_scores, 1e-10);
%! assert(labels, plain_labels);

%!test  # Gamma 'scale' is 1/(d var) over all entries, sparse or full; 'auto' 1/d
%! randn('state', 9);
%! X = randn(30, 4) .* (rand(30, 4) > 0.5);
%! y = sign(randn(30, 1));
%! expected = 1 / (4 * var(X(:), 1));
%! for data = {X, sparse(X)}
%!   model = pelko_train(data{1}, y);
%!   assert(model.gamma, expected, 1e-12 * expected);
%!   assert(model.kernel_params, model.gamma);
%! end
%! model = pelko_train(X, y, 'Gamma', 'auto', 'Kernel', 'polynomial', 'Coef0', 2, 'Degree', 4);
%! assert(model.kernel_code, 1);
%! assert(model.kernel_params, [0.25, 2, 4]);
%! model = pelko_train(ones(5, 2), [1; 1; 2; 2; 2]);
%! assert(model.gamma, 1);

%!test  # a weight of 0 is the same as leaving the observation out
%! [X, y] = two_blobs(25, 10);
%! w = ones(50, 1);
%! out = [3; 7; 30; 41; 42];
%! w(out) = 0;
%! keep = setdiff((1:50)', out);
%! Z = 2 * randn(30, 2);
%! % {type, options}
%! cases = {'classification', {'C', 5};  'regression', {'C', 5, 'Epsilon', 0.2};
%!          'oneclass', {'Nu', 0.4}};
%! for c = 1:rows(cases)
%!   [type, opts] = deal(cases{c, :});
%!   target = y;
%!   if strcmp(type, 'regression')
%!     target = X(:, 1) .^ 2;
%!   end
%!   weighted = pelko_train(X, target, 'Type', type, opts{:}, 'Gamma', 0.5, 'Weights', w);
%!   % One-class bounds are 1/(Nu n): the same bound over the kept points.
%!   if strcmp(type, 'oneclass')
%!     opts{2} = opts{2} * 50 / numel(keep);
%!   end
%!   reduced = pelko_train(X(keep, :), target(keep), 'Type', type, opts{:}, 'Gamma', 0.5);
%!   assert(isempty(intersect(weighted.sv_index, out)));
%!   [~, s1] = pelko_predict(weighted, Z);
%!   [~, s2] = pelko_predict(reduced, Z);
%!   assert(s1, s2, 0.01 * max(1, max(abs(s2))));
%! end

%!test  # warm start: the model of a cold start, in fewer steps
%! randn('state', 11);
%! X = randn(600, 3);
%! y = sign(X(:, 1) + 0.5 * randn(600, 1));
%! Z = randn(100, 3);
%! % {type, target, options, first C, next C}
%! cases = {'classification', y, {'Gamma', 1}, 16, 17.6;
%!          'regression', X(:, 1) .^ 2 + 0.1 * y, {'Gamma', 1, 'Epsilon', 0.05}, 10, 11};
%! for c = 1:rows(cases)
%!   [type, target, opts, C1, C2] = deal(cases{c, :});
%!   first = pelko_train(X, target, 'Type', type, opts{:}, 'C', C1);
%!   cold = pelko_train(X, target, 'Type', type, opts{:}, 'C', C2);
%!   warm = pelko_train(X, target, 'Type', type, opts{:}, 'C', C2, 'Start', first);
%!   assert(warm.info.converged && cold.info.converged);
%!   assert(warm.info.iterations < cold.info.iterations);
%!   assert(warm.info.objective, cold.info.objective, 1e-5 * abs(cold.info.objective));
%!   [~, s_warm] = pelko_predict(warm, Z);
%!   [~, s_cold] = pelko_predict(cold, Z);
%!   assert(s_warm, s_cold, 0.01 * max(1, max(abs(s_cold))));
%! end

%!test  # warm start across one-vs-one pairs and one-class
%! randn('state', 12);
%! X = [randn(40, 2); randn(40, 2) + 2; randn(40, 2) - [2, -2]];
%! y = kron([1; 2; 3], ones(40, 1));
%! first = pelko_train(X, y, 'C', 4, 'Gamma', 1);
%! warm = pelko_train(X, y, 'C', 5, 'Gamma', 1, 'Start', first);
%! cold = pelko_train(X, y, 'C', 5, 'Gamma', 1);
%! assert([warm.info.objective], [cold.info.objective], 1e-5 * max(abs([cold.info.objective])));
%! first = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.3);
%! warm = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.2, 'Start', first);
%! cold = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.2);
%! assert(warm.info.objective, cold.info.objective, 1e-4 * abs(cold.info.objective));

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
%! assert(all([tight.info.true_gap] < 1e-4) && all([ref.info.true_gap] < 2e-3));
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
%! evalc(strjoin(help_example('pelko_train'), "\n"));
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

%!shared X, y
%! X = [randn(10, 2); randn(10, 2) + 2];
%! y = [ones(10, 1); 2 * ones(10, 1)];
%!error <X and y> pelko_train(X)
%!error id=pelko:nargin pelko_train(X, y, 'C')
%!error id=pelko:unknownOption pelko_train(X, y, 'Cost', 1)
%!error id=pelko:unknownOption pelko_train(X, y, 3, 1)
%!error id=pelko:badOption pelko_train(X, y, 'C', -1)
%!error id=pelko:badOption pelko_train(X, y, 'C', [1 2])
%!error id=pelko:badOption pelko_train(X, y, 'Kernel', 'sigmoid')
%!error id=pelko:badOption pelko_train(X, y, 'Type', 'ranking')
%!error id=pelko:badOption pelko_train(X, y, 'Gamma', 0)
%!error id=pelko:badOption pelko_train(X, y, 'Nu', 1.5, 'Type', 'oneclass')
%!error id=pelko:badOption pelko_train(X, y, 'Threads', 0.5)
%!error id=pelko:badOption pelko_train(X, y, 'Standardize', 'yes')
%!error id=pelko:badOption pelko_train(X, y, 'Weights', -ones(20, 1))
%!error id=pelko:badOption pelko_train(X, y, 'Start', struct('C', 1))
%!error id=pelko:badOption pelko_train(X, y, 'Start', pelko_train(X(1:19, :), y(1:19)))
%!error id=pelko:badOption pelko_train(X, [], 'Type', 'oneclass', 'Weights', [1; zeros(19, 1)])
%!error id=pelko:badData pelko_train({1}, y)
%!error id=pelko:badData pelko_train(X + 1i, y)
%!error id=pelko:badData pelko_train(zeros(0, 2), [])
%!error id=pelko:notFinite pelko_train([X(1:19, :); NaN 1], y)
%!error id=pelko:notFinite pelko_train(sparse([X(1:19, :); Inf 1]), y)
%!error id=pelko:notFinite pelko_train(X, [y(1:19); NaN])
%!error id=pelko:notFinite pelko_train(X, X(:, 1) ./ (X(:, 1) > 0), 'Type', 'regression')
%!error id=pelko:notFinite pelko_train(X, y, 'Weights', [NaN; ones(19, 1)])
%!error id=pelko:sizeMismatch pelko_train(X, y(1:19))
%!error id=pelko:sizeMismatch pelko_train(X, y, 'Weights', ones(19, 1))
%!error id=pelko:sizeMismatch pelko_train(X, y, 'ClassWeights', [1 2 3])
%!error id=pelko:sizeMismatch pelko_train(X, y(1:19), 'Type', 'regression')
%!error id=pelko:badLabels pelko_train(X, num2cell(y))
%!error id=pelko:badLabels pelko_train(X, repmat({'a'}, 20, 1) , 'Type', 'regression')
%!error id=pelko:oneClass pelko_train(X, ones(20, 1))
%!error id=pelko:oneClass pelko_train(X, repmat('a', 20, 1))

% Tests of pelko_crossval: folds, scores against fold loops written out,
% warm start, parallel processes and a cluster server on this machine.
function pelko_crossval_test()
end

%!function [X, y] = three_classes(n, seed)
%!  randn('state', seed);
%!  X = [randn(n, 2); randn(n, 2) + [2.5 0]; randn(n, 2) + [0 2.5]];
%!  y = kron([10; 20; 30], ones(n, 1));
%!endfunction

%!function [score, predicted] = fold_loop(X, y, folds, type, args, w)
%!  % Train on all folds but one, predict that one, score all predictions;
%!  % the weights W (or []) split with the observations.
%!  predicted = zeros(size(X, 1), 1);
%!  for f = unique(folds)'
%!    test = folds == f;
%!    ytrain = [];
%!    if ~strcmp(type, 'oneclass')
%!      ytrain = y(~test);
%!    end
%!    weights = {};
%!    if ~isempty(w)
%!      weights = {'Weights', w(~test)};
%!    end
%!    model = pelko_train(X(~test, :), ytrain, 'Type', type, args{:}, weights{:});
%!    predicted(test) = pelko_predict(model, X(test, :));
%!  end
%!  if strcmp(type, 'regression')
%!    score = mean((predicted - y) .^ 2);
%!  else
%!    score = mean(predicted == y);
%!  end
%!endfunction

%!test  # stratified folds, reproducible by seed, the host's random state kept
%! % {class sizes, KFold}
%! cases = {[20 20], 5;  [7 13 30], 4;  [3 3 4], 3;  [50 1 9], 10;  [12], 2};
%! for c = 1:rows(cases)
%!   [sizes, k] = deal(cases{c, :});
%!   y = repelem((1:numel(sizes))', sizes)(:);
%!   X = randn(numel(y), 2);
%!   type = 'classification';
%!   if numel(sizes) == 1
%!     type = 'oneclass';
%!   end
%!   state = rand('state');
%!   r1 = pelko_crossval(X, y, 'KFold', k, 'Seed', 7, 'Type', type);
%!   assert(rand('state'), state);
%!   r2 = pelko_crossval(X, y, 'KFold', k, 'Seed', 7, 'Type', type);
%!   r3 = pelko_crossval(X, y, 'KFold', k, 'Seed', 8, 'Type', type);
%!   assert(r1.folds, r2.folds);
%!   assert(~isequal(r1.folds, r3.folds));
%!   counts = accumarray([y, r1.folds], 1, [numel(sizes), k]);
%!   assert(max(counts, [], 2) - min(counts, [], 2) <= 1);
%!   assert(max(sum(counts)) - min(sum(counts)) <= 1);
%! end

%!test  # scores of every grid point against fold loops written out
%! [X, y] = three_classes(20, 1);
%! % {type, target, options, weights, C grid (NaN: one-class has no C)}
%! cases = {'classification', y, {'ClassWeights', [1 2 1]}, 0.5 + mod((1:60)', 3), [0.5 4];
%!          'regression', X(:, 1) .^ 2 - X(:, 2), {'Epsilon', 0.2, 'Standardize', true}, [], [0.5 4];
%!          'oneclass', 2 * (X(:, 1) < 2) - 1, {'Nu', 0.3}, [], NaN};
%! gammas = [0.2 1 3];
%! for c = 1:rows(cases)
%!   [type, target, opts, w, Cs] = deal(cases{c, :});
%!   nC = numel(Cs);
%!   grid = {'C', Cs};
%!   pair = @(i) {'C', Cs(i)};
%!   if isnan(Cs)
%!     grid = {};
%!     pair = @(i) {};
%!   end
%!   r = pelko_crossval(X, target, 'Type', type, grid{:}, 'Gamma', gammas, 'KFold', 4, ...
%!                      'Seed', c, 'WarmStart', false, 'Weights', w, opts{:});
%!   assert(r.C, Cs);
%!   assert(r.Gamma, gammas);
%!   expected = zeros(nC, 3);
%!   for i = 1:nC
%!     for j = 1:3
%!       args = [opts, pair(i), {'Gamma', gammas(j)}];
%!       expected(i, j) = fold_loop(X, target, r.folds, type, args, w);
%!     end
%!   end
%!   assert(r.score, expected, 1e-12);
%!   if strcmp(type, 'regression')
%!     assert(r.measure, 'mse');
%!     [best, at] = min(expected(:));
%!   else
%!     assert(r.measure, 'accuracy');
%!     [best, at] = max(expected(:));
%!   end
%!   [i, j] = ind2sub([nC 3], at);
%!   assert(r.best.index, [i, j]);
%!   assert([r.best.C, r.best.Gamma, r.best.score], [Cs(i), gammas(j), best], 1e-12);
%!   [~, predicted] = fold_loop(X, target, r.folds, type, ...
%!                              [opts, pair(i), {'Gamma', gammas(j)}], w);
%!   assert(r.predictions, predicted);
%! end

%!test  # labels of their own type come back as such; linear kernel has no Gamma
%! [X, y] = three_classes(15, 2);
%! names = {'ten'; 'twenty'; 'thirty'};
%! labels = names(y / 10);
%! r = pelko_crossval(X, labels, 'Kernel', 'linear', 'C', [0.1 1], 'KFold', 3);
%! assert(isnan(r.Gamma));
%! assert(size(r.score), [2 1]);
%! assert(iscellstr(r.predictions));
%! assert(r.score(r.best.index(1)), mean(strcmp(r.predictions, labels)));
%! rn = pelko_crossval(X, y, 'Kernel', 'linear', 'C', [0.1 1], 'KFold', 3);
%! assert(rn.score, r.score);

%!test  # warm start along C: the same scores as cold starts, fewer steps
%! randn('state', 3);
%! X = randn(300, 2);
%! y = sign(X(:, 1) .* X(:, 2) + 0.3 * randn(300, 1));
%! Cs = [8 9 10 11];
%! cold = pelko_crossval(X, y, 'C', Cs, 'Gamma', [1 2], 'WarmStart', false);
%! warm = pelko_crossval(X, y, 'C', Cs, 'Gamma', [1 2]);
%! assert(warm.folds, cold.folds);
%! % Solutions within the tolerance may differ in a point near a boundary.
%! assert(abs(warm.score - cold.score) <= 2 / 300);
%! assert(warm.iterations(1, :), cold.iterations(1, :));
%! assert(sum(warm.iterations(2:end, :)(:)) < sum(cold.iterations(2:end, :)(:)));

%!test  # parallel processes give the serial result
%! [X, y] = three_classes(20, 4);
%! args = {'C', [1 4 16], 'Gamma', [0.5 2], 'KFold', 3};
%! serial = pelko_crossval(X, y, args{:});
%! parallel = pelko_crossval(X, y, args{:}, 'Parallel', true);
%! assert(parallel.score, serial.score);
%! assert(parallel.predictions, serial.predictions);
%! assert(parallel.iterations, serial.iterations);
%! parallel = pelko_crossval(X, y, args{:}, 'Parallel', true, 'Threads', 1);
%! assert(parallel.score, serial.score);

%!test  # the help example, against fold loops written out
%! randn('state', 5);
%! evalc(strjoin(help_example('pelko_crossval'), "\n"));
%! expected = zeros(3, 2);
%! C = [0.1 1 10];
%! G = [0.1 1];
%! for i = 1:3
%!   for j = 1:2
%!     expected(i, j) = fold_loop(X, y, result.folds, 'classification', ...
%!                                {'C', C(i), 'Gamma', G(j)}, []);
%!   end
%! end
%! % The example warm-starts along C: a prediction near a boundary may differ.
%! assert(abs(result.score - expected) <= 2 / 120);
%! assert(best.score, max(result.score(:)));
%! assert(model.C, best.C);

%!shared X, y
%! X = [randn(10, 2); randn(10, 2) + 2];
%! y = [ones(10, 1); 2 * ones(10, 1)];
%!error id=pelko:nargin pelko_crossval(X)
%!error id=pelko:unknownOption pelko_crossval(X, y, 'Start', [])
%!error id=pelko:unknownOption pelko_crossval(X, y, 'Folds', 3)
%!error id=pelko:badOption pelko_crossval(X, y, 'KFold', 1)
%!error id=pelko:badOption pelko_crossval(X, y, 'KFold', 21)
%!error id=pelko:badOption pelko_crossval(X, y, 'KFold', 2.5)
%!error id=pelko:badOption pelko_crossval(X, y, 'C', [1 -1])
%!error id=pelko:badOption pelko_crossval(X, y, 'C', [])
%!error id=pelko:badOption pelko_crossval(X, y, 'Gamma', 'wide')
%!error id=pelko:badOption pelko_crossval(X, y, 'Parallel', 'yes')
%!error id=pelko:badOption pelko_crossval(X, y, 'Kernel', 'sigmoid')
%!error id=pelko:badLabels pelko_crossval(X, 3 * y, 'Type', 'oneclass')
%!error id=pelko:notFinite pelko_crossval([X(1:19, :); NaN 0], y)
%!error id=pelko:sizeMismatch pelko_crossval(X, y(1:19))
%!error id=pelko:oneClass pelko_crossval(X, ones(20, 1))
%!error id=pelko:oneClass pelko_crossval(X, [ones(19, 1); 2], 'KFold', 2)

%!test  # across a cluster: a server on this machine, reached through pconnect
%! % The server's user must be able to read the toolbox and the modules.
%! here = fileparts(which('pelko_crossval_test'));
%! copy = tempname();
%! mkdir(copy);
%! copyfile(fullfile(here, '..', 'inst'), fullfile(copy, 'inst'));
%! mkdir(fullfile(copy, 'mex'));
%! copyfile(fullfile(fileparts(which('pelkomex')), '*.mex'), fullfile(copy, 'mex'));
%! system(sprintf('chmod -R a+rX %s', copy));
%! % The server works in the client's folder when it can find it.
%! here_now = pwd();
%! cd(copy);
%! unwind_protect
%!   [conns, stop] = pelko_cluster_server({fullfile(copy, 'inst'), fullfile(copy, 'mex')});
%!   if isempty(conns)
%!     printf('skipped: %s\n', stop);
%!   else
%!     unwind_protect
%!       [X, y] = three_classes(15, 6);
%!       args = {'C', [1 8], 'Gamma', [0.5 2], 'KFold', 3};
%!       serial = pelko_crossval(X, y, args{:});
%!       cluster = pelko_crossval(X, y, args{:}, 'Parallel', conns);
%!       assert(cluster.score, serial.score);
%!       assert(cluster.predictions, serial.predictions);
%!       assert(cluster.iterations, serial.iterations);
%!     unwind_protect_cleanup
%!       stop();
%!     end_unwind_protect
%!   end
%! unwind_protect_cleanup
%!   cd(here_now);
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(copy, 's');
%! end_unwind_protect

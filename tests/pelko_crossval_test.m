% Tests of pelko_crossval beyond one process: parallel processes, a cluster
% server on this machine; and its help example against fold loops written
% out. Its other tests are built into inst/pelko_crossval.m
% (test pelko_crossval).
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

%!test  # folds of large data of few features, read where they lie: the fold loops' predictions
%! % 2^20 points of 16 features: each fold's training half is 64 MB, which
%! % pelko_train hands the modules as it stands; the cross-validation
%! % solves every fold in one call over points in columns.
%! randn('state', 16);
%! X = randn(2 ^ 20, 16);
%! y = sign(X(:, 1) + 0.5 * randn(rows(X), 1));
%! warning('off', 'pelkodata:limitReached', 'local');
%! args = {'Gamma', 1 / 16, 'MaxIterations', 20, 'Standardize', true};
%! result = pelko_crossval(X, y, 'C', 1, 'KFold', 2, args{:});
%! [~, expected] = fold_loop(X, y, result.folds, 'classification', [{'C', 1}, args], []);
%! assert(result.predictions, expected);

%!test  # the help example, against fold loops written out
%! randn('state', 5);
%! examples = help_example('pelko_crossval');
%! assert(numel(examples), 2);
%! evalc(examples{1});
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

%!test  # the help example of nu-regression, against fold loops of svm-train -s 4
%! randn('state', 6);
%! examples = help_example('pelko_crossval');
%! evalc(examples{2});
%! assert(result.measure, 'mse');
%! if (system('command -v svm-train > /dev/null 2>&1') != 0)
%!   return;
%! end
%! C = [1 10];
%! G = [0.3 3];
%! expected = zeros(2, 2);
%! for i = 1:2
%!   for j = 1:2
%!     predicted = zeros(90, 1);
%!     for f = 1:3
%!       held = result.folds == f;
%!       args = sprintf('-s 4 -n 0.4 -c %g -t 2 -g %g', C(i), G(j));
%!       predicted(held) = pelko_ref_libsvm(t(~held), s(~held), t(held), args, {'rbf', G(j), 0, 3});
%!     end
%!     expected(i, j) = mean((predicted - s) .^ 2);
%!   end
%! end
%! % Both to the default tolerance, the example warm-started along C.
%! assert(result.score, expected, 0.05 * max(expected(:)));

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

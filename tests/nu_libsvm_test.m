% The nu forms of pelko_train against LIBSVM's svm-train -s 1 (nu-SVC)
% and -s 4 (nu-SVR): labels, decision values, objective, support vectors
% and rho; infeasible nu refused by both; models saved here and used by
% svm-predict. Each test passes without svm-train installed.
function nu_libsvm_test()
end

%!function yes = have_libsvm()
%!  yes = system('command -v svm-train > /dev/null 2>&1 && command -v svm-predict > /dev/null 2>&1') == 0;
%!endfunction

%!function [X, y, Z] = problem(kind)
%!  % Overlapping classes with labels not in sorted order of appearance,
%!  % or a regression; test points Z around the data.
%!  randn('state', 23);
%!  rand('state', 23);
%!  switch kind
%!    case 'two'
%!      X = [randn(40, 3) + 0.6; randn(28, 3) - 0.6];
%!      y = [3 * ones(40, 1); -1 * ones(28, 1)];
%!    case 'three'
%!      X = [randn(25, 3) + 1; randn(20, 3) - 1; randn(30, 3) + [2 -2 0]];
%!      y = [7 * ones(25, 1); -3 * ones(20, 1); 2 * ones(30, 1)];
%!    otherwise
%!      X = rand(70, 3) * 4 - 2;
%!      y = sin(X(:, 1)) + 0.3 * X(:, 2) .^ 2 + 0.1 * randn(70, 1);
%!  end
%!  Z = [X(1:3:end, :) + 0.3 * randn(ceil(rows(X) / 3), 3); 3 * randn(20, 3)];
%!endfunction

%!function ref = svm_train(X, y, Z, args)
%!  % svm-train's model of X, y with ARGS: its report (obj, rho and, for
%!  % nu-SVR, epsilon per solve; total_sv), svm-predict's output on Z, the
%!  % model file's labels and the model as pelko_load reads it.
%!  work = tempname();
%!  mkdir(work);
%!  cleanup = onCleanup(@() remove_folder(work));
%!  data = fullfile(work, 'train');
%!  test = fullfile(work, 'test');
%!  file = fullfile(work, 'model');
%!  out = fullfile(work, 'out');
%!  pelko_write(data, y, X);
%!  pelko_write(test, zeros(rows(Z), 1), Z);
%!  [status, text] = system(sprintf('svm-train %s %s %s', args, data, file));
%!  assert(status, 0, text);
%!  ref.obj = cellfun(@(t) str2double(t{1}), regexp(text, 'obj = ([^,\s]+),', 'tokens'));
%!  ref.rho = cellfun(@(t) str2double(t{1}), regexp(text, 'rho = (\S+)', 'tokens'));
%!  ref.epsilon = cellfun(@(t) str2double(t{1}), regexp(text, 'epsilon = (\S+)', 'tokens'));
%!  ref.total_sv = str2double(regexp(fileread(file), 'total_sv (\d+)', 'tokens', 'once'){1});
%!  [status, text] = system(sprintf('svm-predict -q %s %s %s', test, file, out));
%!  assert(status, 0, text);
%!  ref.predicted = load(out);
%!  ref.model = pelko_load(file);
%!endfunction

%!function remove_folder(folder)
%!  confirm_recursive_rmdir(false, 'local');
%!  rmdir(folder, 's');
%!endfunction

%!function d = decision_values(model, Z)
%!  % The decision value of each classifier of MODEL at the rows of Z, by
%!  % the kernel computed here.
%!  K = pelko_ref_kernel(Z, model.support_vectors, model.kernel, model.gamma, model.coef0, model.degree);
%!  d = K * model.coefficients + model.bias;
%!endfunction

%!function predicted = svm_predict(model, Z)
%!  % svm-predict's output on Z for MODEL written by pelko_save.
%!  work = tempname();
%!  mkdir(work);
%!  cleanup = onCleanup(@() remove_folder(work));
%!  file = fullfile(work, 'model');
%!  pelko_save(model, file);
%!  assert(strncmp(fileread(file), 'svm_type nu_', 12));
%!  test = fullfile(work, 'test');
%!  out = fullfile(work, 'out');
%!  pelko_write(test, zeros(rows(Z), 1), Z);
%!  [status, text] = system(sprintf('svm-predict -q %s %s %s', test, file, out));
%!  assert(status, 0, text);
%!  predicted = load(out);
%!endfunction

%!test  # nu-classification against svm-train -s 1: two and three classes, three kernels
%! if (! have_libsvm())
%!   return;
%! end
%! % {data, kernel options here, svm-train's, nu}
%! cases = {'two',   {'Gamma', 0.5},                      '-t 2 -g 0.5',        0.5;
%!          'two',   {'Kernel', 'linear'},                 '-t 0',               0.7;
%!          'three', {'Gamma', 0.3},                      '-t 2 -g 0.3',        0.4;
%!          'three', {'Kernel', 'polynomial', 'Gamma', 0.2, 'Coef0', 1, 'Degree', 2}, ...
%!                   '-t 1 -g 0.2 -r 1 -d 2', 0.6};
%! for c = 1:rows(cases)
%!   [kind, ours, theirs, nu] = deal(cases{c, :});
%!   [X, y, Z] = problem(kind);
%!   model = pelko_train(X, y, 'Type', 'nu-classification', 'Nu', nu, 'Tolerance', 1e-7, ours{:});
%!   ref = svm_train(X, y, Z, sprintf('-s 1 -n %g -e 1e-7 -m 200 %s', nu, theirs));
%!   assert(model.type, 'classification');
%!   assert(pelko_predict(model, Z), ref.predicted);
%!   assert(numel(model.sv_index), ref.total_sv);
%!   % The same classifiers: svm-train's pairs in its label order, each
%!   % positive for its first class, ours positive for the second.
%!   theirs_model = ref.model;
%!   assert(pelko_predict(theirs_model, Z), ref.predicted);   % svm-train's nu_svc file, loaded
%!   theirs_pairs = reshape(theirs_model.classes(theirs_model.pairs), [], 2);
%!   [~, at] = ismember(theirs_pairs, model.classes);
%!   [~, which] = ismember(sort(at, 2), model.pairs, 'rows');
%!   flip = 1 - 2 * (at(:, 1) > at(:, 2))';
%!   ours_d = decision_values(model, Z)(:, which) .* flip;
%!   theirs_d = decision_values(theirs_model, Z);
%!   assert(ours_d, theirs_d, 1e-4 * max(abs(theirs_d(:))));
%!   rho = -model.bias(which) .* flip;
%!   assert(rho, ref.rho, 1e-4 * max(1, max(abs(ref.rho))));
%!   % LIBSVM reports its minimisation's objective over alpha / r, so
%!   % divided by r^2; r from the coefficients, whose alpha sum to nu l.
%!   l = arrayfun(@(p) nnz(ismember(y, model.classes(model.pairs(p, :)))), which(:)');
%!   r = nu * l ./ sum(abs(model.coefficients(:, which)), 1);
%!   assert(-[model.info(which).objective] ./ r .^ 2, ref.obj, 1e-5 * max(abs(ref.obj)));
%! end

%!test  # nu-regression against svm-train -s 4: values, tube, objective, support vectors
%! if (! have_libsvm())
%!   return;
%! end
%! [X, y, Z] = problem('regression');
%! for c = {0.2, 1; 0.5, 10; 0.9, 3}'
%!   [nu, C] = deal(c{:});
%!   model = pelko_train(X, y, 'Type', 'nu-regression', 'Nu', nu, 'C', C, 'Gamma', 0.5, ...
%!                       'Tolerance', 1e-7);
%!   ref = svm_train(X, y, Z, sprintf('-s 4 -n %g -c %g -g 0.5 -e 1e-7 -m 200', nu, C));
%!   assert(model.type, 'regression');
%!   assert(pelko_predict(model, Z), ref.predicted, 1e-4 * max(abs(ref.predicted)));
%!   assert(numel(model.sv_index), ref.total_sv);
%!   assert(pelko_predict(ref.model, Z), ref.predicted, 1e-6 * max(abs(ref.predicted)));
%!   assert(-model.bias, ref.rho, 1e-4 * max(1, abs(ref.rho)));
%!   assert(model.epsilon, ref.epsilon, 1e-4);
%!   assert(-model.info.objective, ref.obj, 1e-5 * abs(ref.obj));
%!   % The found tube: the training points outside it are at most nu n,
%!   % the support vectors at least nu n (counted by the model itself).
%!   residual = abs(y - pelko_predict(model, X));
%!   assert(nnz(residual > model.epsilon + 1e-6) <= nu * rows(X));
%!   assert(numel(model.sv_index) >= floor(nu * rows(X)));
%! end

%!test  # infeasible nu: refused here as svm-train refuses it, with the largest feasible value
%! [X, y] = problem('two');                 % 40 and 28: 2 * 28 / 68
%! largest = 2 * 28 / 68;
%! try
%!   pelko_train(X, y, 'Type', 'nu-classification', 'Nu', largest + 0.01);
%!   error('accepted');
%! catch err
%!   assert(err.identifier, 'pelko:badOption');
%!   assert(! isempty(strfind(err.message, sprintf('%.6g', largest))), err.message);
%! end
%! model = pelko_train(X, y, 'Type', 'nu-classification', 'Nu', largest);
%! assert(all(abs(model.coefficients(:)) > 0) && numel(model.sv_index) >= 2 * 28);
%! [X, y] = problem('three');               % pairs (-3, 2): 2 * 20 / 50
%! try
%!   pelko_train(X, y, 'Type', 'nu-classification', 'Nu', 0.85);
%!   error('accepted');
%! catch err
%!   assert(err.identifier, 'pelko:badOption');
%!   % classes 1 and 2 of model.classes [-3; 2; 7]: at most 0.8 there,
%!   % 2 * 20 / 45 = 0.888 for (-3, 7), so 0.8 for every pair.
%!   assert(! isempty(regexp(err.message, 'classes 1 and 2 .*at most 0\.8 there, 0\.8 ', 'once')), ...
%!          err.message);
%! end
%! if (have_libsvm())
%!   work = tempname();
%!   pelko_write(work, y, X);
%!   [status, text] = system(sprintf('svm-train -s 1 -n 0.85 %s /dev/null 2>&1', work));
%!   delete(work);
%!   assert(! isempty(strfind(text, 'infeasible')), text);
%! end

%!test  # pelko_save writes nu_svc and nu_svr files that svm-predict reads as pelko_predict does
%! if (! have_libsvm())
%!   return;
%! end
%! [X, y, Z] = problem('three');
%! model = pelko_train(X, y, 'Type', 'nu-classification', 'Nu', 0.4, 'Gamma', 0.3);
%! assert(svm_predict(model, Z), pelko_predict(model, Z));
%! [X, y, Z] = problem('regression');
%! model = pelko_train(X, y, 'Type', 'nu-regression', 'Nu', 0.5, 'C', 2, 'Kernel', 'linear');
%! assert(svm_predict(model, Z), pelko_predict(model, Z), 1e-12 * max(abs(y)));

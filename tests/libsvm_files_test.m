% Data and model files against their peers: models saved here and used by
% LIBSVM's svm-predict, models trained by svm-train and used here, and data
% files read here and by scikit-learn's load_svmlight_file. Each test passes
% without a peer that is not installed. And the help examples of the file
% functions, which need tests/help_example.m; the functions' other tests are
% built into their files in inst/.
function libsvm_files_test()
end

%!function yes = have_libsvm()
%!  yes = system('command -v svm-train > /dev/null 2>&1 && command -v svm-predict > /dev/null 2>&1') == 0;
%!endfunction

%!function [X, y, Z] = problem(kind)
%!  % Three overlapping classes, labels in an order that is not sorted on
%!  % first appearance; or a regression; test points Z around them.
%!  randn('state', 11);
%!  rand('state', 11);
%!  switch kind
%!    case 'classification'
%!      X = [randn(25, 3) + 1; randn(25, 3) - 1; randn(25, 3) + [2 -2 0]];
%!      y = [7 * ones(25, 1); -3 * ones(25, 1); 2 * ones(25, 1)];
%!    case 'two'
%!      X = [randn(30, 3) + 0.7; randn(30, 3) - 0.7];
%!      y = [ones(30, 1); -ones(30, 1)];
%!    case 'regression'
%!      X = rand(60, 3) * 4 - 2;
%!      y = sin(X(:, 1)) + 0.3 * X(:, 2) .^ 2 + 0.1 * randn(60, 1);
%!    otherwise
%!      X = [randn(55, 3); 3 + randn(5, 3)];
%!      y = ones(60, 1);
%!  end
%!  half = X(1:2:end, :);
%!  Z = [half + 0.3 * randn(size(half)); 4 * randn(30, 3)];
%!endfunction

%!function check(observed, expected, tol, what)
%!  % assert(OBSERVED, EXPECTED, TOL), the failing case named.
%!  try
%!    assert(observed, expected, tol);
%!  catch err
%!    error('%s: %s', what, err.message);
%!  end
%!endfunction

%!function labels = svm_predict(model_file, Z)
%!  work = tempname();
%!  mkdir(work);
%!  data = fullfile(work, 'z');
%!  out = fullfile(work, 'out');
%!  pelko_write(data, zeros(rows(Z), 1), Z);
%!  [status, text] = system(sprintf('svm-predict -q %s %s %s', data, model_file, out));
%!  assert(status, 0, text);
%!  labels = load(out);
%!  confirm_recursive_rmdir(false, 'local');
%!  rmdir(work, 's');
%!endfunction

%!function [model, file] = svm_train(X, y, args)
%!  % svm-train's model of X, y, read here; the file stays for the caller.
%!  file = [tempname() '.model'];
%!  data = [file '.data'];
%!  pelko_write(data, y, X);
%!  [status, text] = system(sprintf('svm-train -q %s %s %s', args, data, file));
%!  assert(status, 0, text);
%!  delete(data);
%!  model = pelko_load(file, 'NumFeatures', columns(X));
%!endfunction

%!test  # saved here, used by svm-predict: the same labels as pelko_predict
%! if (! have_libsvm())
%!   return;
%! end
%! kernels = {'linear', {}; 'polynomial', {'Gamma', 0.5, 'Coef0', 1, 'Degree', 3};
%!            'rbf', {'Gamma', 0.7}; 'sigmoid', {'Gamma', 0.25, 'Coef0', -0.5}};
%! kinds = {'two', {'C', 2}; 'classification', {'C', 5}; 'regression', {'Type', 'regression', 'C', 3, 'Epsilon', 0.05};
%!          'oneclass', {'Type', 'oneclass', 'Nu', 0.2}};
%! for a = 1:rows(kinds)
%!   [X, y, Z] = problem(kinds{a, 1});
%!   for b = 1:rows(kernels)
%!     model = pelko_train(X, y, 'Kernel', kernels{b, 1}, kernels{b, 2}{:}, kinds{a, 2}{:});
%!     file = [tempname() '.model'];
%!     pelko_save(model, file);
%!     ours = pelko_predict(model, Z);
%!     theirs = svm_predict(file, Z);
%!     delete(file);
%!     what = sprintf('%s, %s', kinds{a, 1}, kernels{b, 1});
%!     if (strcmp(model.type, 'regression'))
%!       check(theirs, ours, 1e-10 * max(1, max(abs(ours))), what);
%!     else
%!       check(theirs, ours, 0, what);
%!     end
%!   end
%! end

%!test  # trained by svm-train, used here: svm-predict's labels, LIBSVM's decision values
%! if (! have_libsvm())
%!   return;
%! end
%! % {problem, svm-train options, kernel for pelko_ref_libsvm}. Debian's
%! % svm-train writes gamma 0.7 as the nearest single, 0.69999998807907104:
%! % the reference takes the file's value.
%! g = double(single(0.7));
%! cases = {'two', '-s 0 -c 2 -t 0', {'linear', 0, 0, 1};
%!          'two', '-s 0 -c 2 -t 2 -g 0.7', {'rbf', g, 0, 1};
%!          'classification', '-s 0 -c 5 -t 1 -g 0.5 -r 1 -d 3', {'polynomial', 0.5, 1, 3};
%!          'classification', '-s 0 -c 5 -t 2 -g 0.7', {'rbf', g, 0, 1};
%!          'classification', '-s 1 -n 0.3 -t 2 -g 0.7', {'rbf', g, 0, 1};
%!          'regression', '-s 3 -c 3 -p 0.05 -t 2 -g 0.7', {'rbf', g, 0, 1};
%!          'regression', '-s 4 -n 0.4 -c 3 -t 1 -g 0.5 -r 1 -d 2', {'polynomial', 0.5, 1, 2};
%!          'oneclass', '-s 2 -n 0.2 -t 2 -g 0.7', {'rbf', g, 0, 1};
%!          'oneclass', '-s 2 -n 0.2 -t 0', {'linear', 0, 0, 1};
%!          'two', '-s 0 -c 2 -t 3 -g 0.25 -r -0.5', {'sigmoid', 0.25, -0.5, 1};
%!          'classification', '-s 0 -c 5 -t 3 -g 0.25 -r 0.5', {'sigmoid', 0.25, 0.5, 1}};
%! for c = 1:rows(cases)
%!   [X, y, Z] = problem(cases{c, 1});
%!   [labels, dec, order] = pelko_ref_libsvm(X, y, Z, cases{c, 2}, cases{c, 3});
%!   [model, file] = svm_train(X, y, cases{c, 2});
%!   delete(file);
%!   [ours, scores] = pelko_predict(model, Z);
%!   what = cases{c, 2};
%!   if (strcmp(model.type, 'regression'))
%!     check(ours, labels, 1e-10 * max(1, max(abs(labels))), what);
%!   else
%!     check(ours, labels, 0, what);
%!   end
%!   if (strcmp(model.type, 'oneclass'))
%!     % LIBSVM's values divided by the sum of the coefficients: Nu n, up
%!     % to the drift of LIBSVM's sum over its solve.
%!     total = scores \ dec;
%!     check(total, 0.2 * rows(X), 1e-6, what);
%!     check(scores * total, dec, 1e-10 * max(abs(dec)), what);
%!   else
%!     check(scores, dec, 1e-10 * max(1, max(abs(dec(:)))), what);
%!   end
%!   if (strcmp(model.type, 'classification'))
%!     check(model.classes, order(:), 0, what);
%!   end
%! end

%!function write_precomputed(file, K, y)
%!  % LIBSVM's precomputed data: "label 0:<row> 1:K(i,1) ... n:K(i,n)",
%!  % every value written (svm-predict reads the kernel by position).
%!  fid = fopen(file, 'w');
%!  for i = 1:rows(K)
%!    fprintf(fid, '%.17g 0:%d', y(i), i);
%!    fprintf(fid, ' %d:%.17g', [1:columns(K); K(i, :)]);
%!    fprintf(fid, '\n');
%!  end
%!  fclose(fid);
%!endfunction

%!function labels = svm_predict_precomputed(model_file, Kz)
%!  data = [tempname() '.z'];
%!  out = [data '.out'];
%!  write_precomputed(data, Kz, zeros(rows(Kz), 1));
%!  [status, text] = system(sprintf('svm-predict -q %s %s %s', data, model_file, out));
%!  assert(status, 0, text);
%!  labels = load(out);
%!  delete(data);
%!  delete(out);
%!endfunction

%!test  # precomputed kernels: saved here for svm-predict, and svm-train's read here
%! if (! have_libsvm())
%!   return;
%! end
%! kinds = {'two', {'C', 2}; 'classification', {'C', 5};
%!          'regression', {'Type', 'regression', 'C', 3, 'Epsilon', 0.05};
%!          'oneclass', {'Type', 'oneclass', 'Nu', 0.2}};
%! for a = 1:rows(kinds)
%!   [X, y, Z] = problem(kinds{a, 1});
%!   K = exp(-0.7 * (sum(X .^ 2, 2) + sum(X .^ 2, 2)' - 2 * X * X'));
%!   Kz = exp(-0.7 * (sum(Z .^ 2, 2) + sum(X .^ 2, 2)' - 2 * Z * X'));
%!   model = pelko_train(K, y, 'Kernel', 'precomputed', kinds{a, 2}{:});
%!   file = [tempname() '.model'];
%!   pelko_save(model, file);
%!   text = fileread(file);
%!   assert(! isempty(strfind(text, sprintf('kernel_type precomputed\n'))));
%!   ours = pelko_predict(model, Kz);
%!   theirs = svm_predict_precomputed(file, Kz);
%!   % Read back: the same support vectors by number, the same predictions.
%!   reread = pelko_load(file, 'NumFeatures', rows(X));
%!   assert(sort(reread.sv_index), model.sv_index);
%!   delete(file);
%!   tol = 0;
%!   if (strcmp(model.type, 'regression'))
%!     tol = 1e-10 * max(1, max(abs(ours)));
%!   end
%!   check(theirs, ours, tol, kinds{a, 1});
%!   check(pelko_predict(reread, Kz), ours, tol, kinds{a, 1});
%! end
%! % svm-train -t 4's own file: svm-predict's labels and decision values.
%! [X, y, Z] = problem('two');
%! K = X * X';
%! Kz = Z * X';
%! [labels, dec, order] = pelko_ref_precomputed(K, y, Kz, '-s 0 -c 2');
%! data = [tempname() '.train'];
%! file = [data '.model'];
%! write_precomputed(data, K, y);
%! [status, text] = system(sprintf('svm-train -q -t 4 -c 2 %s %s', data, file));
%! assert(status, 0, text);
%! model = pelko_load(file, 'NumFeatures', rows(X));
%! delete(data);
%! delete(file);
%! [ours, scores] = pelko_predict(model, Kz);
%! assert(ours, labels);
%! assert(model.classes, order(:));
%! assert(scores, dec, 1e-10 * max(abs(dec)));

%!test  # svm-train's file, saved again here and read back: the same model
%! if (! have_libsvm())
%!   return;
%! end
%! [X, y, Z] = problem('classification');
%! [model, file] = svm_train(X, y, '-s 0 -c 5 -t 2 -g 0.7');
%! again = [file '.again'];
%! pelko_save(model, again);
%! theirs = svm_predict(again, Z);
%! reread = pelko_load(again, 'NumFeatures', 3);
%! [ours, scores] = pelko_predict(reread, Z);
%! [~, first_scores] = pelko_predict(model, Z);
%! assert(theirs, svm_predict(file, Z));
%! assert(ours, theirs);
%! assert(scores, first_scores, 1e-13);
%! delete(file);
%! delete(again);

%!test  # data files: read here as scikit-learn reads them
%! % Debian's Python, where scikit-learn is installed, before any other.
%! python = 'python3';
%! if (exist('/usr/bin/python3', 'file'))
%!   python = '/usr/bin/python3';
%! end
%! if (system([python ' -c "import sklearn" > /dev/null 2>&1']) != 0)
%!   printf('skipped: no scikit-learn (Debian''s python3-sklearn) to read the file with\n');
%!   return;
%! end
%! work = tempname();
%! mkdir(work);
%! file = fullfile(work, 'data');
%! fid = fopen(file, 'w');
%! fprintf(fid, '# a header\n1 1:2.25e-3 3:0.5\n\n-2 2:1e-300 7:-4.5 # x\n');
%! fprintf(fid, '3.5 1:0.1 2:0.2 3:0.30000000000000004\r\n0 6:1e300\n');
%! fclose(fid);
%! dump = fullfile(work, 'dense');
%! script = ['import sys, numpy\nfrom sklearn.datasets import load_svmlight_file\n' ...
%!           'X, y = load_svmlight_file(sys.argv[1], n_features=8)\n' ...
%!           'numpy.hstack([y[:, None], X.toarray()]).astype("<f8").tofile(sys.argv[2])\n'];
%! py = fullfile(work, 'read.py');
%! fid = fopen(py, 'w');
%! fprintf(fid, script);
%! fclose(fid);
%! [status, text] = system(sprintf('%s %s %s %s', python, py, file, dump));
%! assert(status, 0, text);
%! fid = fopen(dump, 'r');
%! theirs = fread(fid, [9, Inf], 'double')';
%! fclose(fid);
%! [y, X] = pelko_read(file, 'NumFeatures', 8);
%! assert([y, full(X)], theirs, 0);
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(work, 's');

%!test  # the help example of pelkoread, as written
%! evalc(strjoin(help_example('pelkoread'), "\n"));

%!test  # the help example of pelko_read, as written
%! evalc(strjoin(help_example('pelko_read'), "\n"));

%!test  # the help example of pelko_write, as written
%! evalc(strjoin(help_example('pelko_write'), "\n"));

%!test  # the help example of pelko_save, as written
%! evalc(strjoin(help_example('pelko_save'), "\n"));

%!test  # the help example of pelko_load, as written
%! evalc(strjoin(help_example('pelko_load'), "\n"));

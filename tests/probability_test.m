% Probability outputs against LIBSVM: the held-out log loss of
% 'Probability' against svm-train -b 1's, models saved here whose
% probabilities svm-predict -b 1 gives, and svm-train -b 1's models used
% here; then the help examples that show probabilities, each checked
% against a reference of its own. A test that needs LIBSVM passes without
% it, and says so.
function probability_test()
end

%!function yes = have_libsvm()
%!  yes = system('command -v svm-train > /dev/null 2>&1 && command -v svm-predict > /dev/null 2>&1') == 0;
%!  if (! yes)
%!    printf('probability_test: svm-train and svm-predict not installed: not checked\n');
%!  end
%!endfunction

%!function [labels, prob] = svm_predict(model_file, Z)
%!  % svm-predict -b 1's labels and probabilities, the columns in the order
%!  % of the model's labels, as its header "labels ..." gives them.
%!  work = tempname();
%!  mkdir(work);
%!  data = fullfile(work, 'z');
%!  out = fullfile(work, 'out');
%!  pelko_write(data, zeros(rows(Z), 1), Z);
%!  [status, text] = system(sprintf('svm-predict -q -b 1 %s %s %s', data, model_file, out));
%!  assert(status, 0, text);
%!  lines = strsplit(strtrim(fileread(out)), "\n");
%!  order = str2double(strsplit(strtrim(strrep(lines{1}, 'labels', ''))));
%!  values = str2num(strjoin(lines(2:end), "\n"));
%!  labels = values(:, 1);
%!  [~, at] = sort(order);
%!  prob = values(:, 1 + at);                  % columns of sorted labels
%!  confirm_recursive_rmdir(false, 'local');
%!  rmdir(work, 's');
%!endfunction

%!function file = svm_train(X, y, args)
%!  file = [tempname() '.model'];
%!  data = [file '.data'];
%!  pelko_write(data, y, X);
%!  [status, text] = system(sprintf('svm-train -q %s %s %s', args, data, file));
%!  assert(status, 0, text);
%!  delete(data);
%!endfunction

%!function check_printed(observed, printed, what)
%!  % svm-predict prints 6 significant digits.
%!  err = abs(observed - printed);
%!  bad = find(err > 5e-6 * abs(observed) + 1e-300, 1);
%!  if (! isempty(bad))
%!    error('%s: %.9g here, %.9g printed', what, observed(bad), printed(bad));
%!  end
%!endfunction

%!function [X, y, Z, truth] = problem(kind)
%!  % Training data, and test points Z with their labels TRUTH drawn alike.
%!  switch kind
%!    case 'two'
%!      randn('state', 61);
%!      draw = @(n) [randn(n, 2) - 0.6; randn(n, 2) + 0.6];
%!      X = draw(150);
%!      Z = draw(1000);
%!      y = [-ones(150, 1); ones(150, 1)];
%!      truth = [-ones(1000, 1); ones(1000, 1)];
%!    case 'four'
%!      randn('state', 62);
%!      centres = [0 0 0; 1.5 0 0; 0 1.5 0; 0 0 1.5];
%!      draw = @(n) randn(4 * n, 3) + kron(centres, ones(n, 1));
%!      X = draw(80);
%!      Z = draw(500);
%!      y = kron([3; 1; 4; 2], ones(80, 1));
%!      truth = kron([3; 1; 4; 2], ones(500, 1));
%!    otherwise                                  % the 8x8 digits, ten classes
%!      scratch = tempname();
%!      unpacked = gunzip(fullfile(fileparts(which('probability_test')), '..', 'data', ...
%!                                 'digits.csv.gz'), scratch);
%!      data = dlmread(unpacked{1}, ',');
%!      confirm_recursive_rmdir(false, 'local');
%!      rmdir(scratch, 's');
%!      X = data(1:2:end, 1:64) / 16;
%!      y = data(1:2:end, 65);
%!      Z = data(2:2:end, 1:64) / 16;
%!      truth = data(2:2:end, 65);
%!  end
%!endfunction

%!function loss = log_loss(prob, truth, classes)
%!  % Mean of -log of the probability given to the true class.
%!  [~, column] = ismember(truth, classes);
%!  loss = -mean(log(prob(sub2ind(size(prob), (1:rows(prob))', column))));
%!endfunction

%!test  # held-out log loss within 5 % of svm-train -b 1's, at the same C and gamma
%! if (! have_libsvm())
%!   return;
%! end
%! % {set, C, gamma}
%! cases = {'two', 1, 0.5;  'four', 2, 0.3;  'digits', 5, 0.3};
%! for c = 1:rows(cases)
%!   [kind, C, gamma] = deal(cases{c, :});
%!   [X, y, Z, truth] = problem(kind);
%!   classes = unique(y);
%!   model = pelko_train(X, y, 'C', C, 'Gamma', gamma, 'Probability', true);
%!   [~, ~, ours] = pelko_predict(model, Z);
%!   file = svm_train(X, y, sprintf('-b 1 -c %.17g -g %.17g', C, gamma));
%!   [~, theirs] = svm_predict(file, Z);
%!   delete(file);
%!   [a, b] = deal(log_loss(ours, truth, classes), log_loss(theirs, truth, classes));
%!   assert(a <= 1.05 * b, '%s: log loss %.4f here, %.4f svm-train -b 1', kind, a, b);
%! end

%!test  # saved here: svm-predict -b 1 gives pelko_predict's probabilities and labels
%! if (! have_libsvm())
%!   return;
%! end
%! % {set, labels of its classes, options}
%! cases = {'two', [], {'Gamma', 0.5};
%!          'two', [], {'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1, 'Gamma', 0.5, 'C', 10};
%!          'four', [7; -3; 2; 0], {'Gamma', 0.3, 'ClassWeights', [1 2 1 0.5]};
%!          'four', [], {'Kernel', 'linear', 'Seed', 9}};
%! for c = 1:rows(cases)
%!   [kind, names, opts] = deal(cases{c, :});
%!   [X, y, Z] = problem(kind);
%!   if (! isempty(names))
%!     y = names(y);
%!   end
%!   Z = [Z(1:300, :); 8 * randn(40, columns(Z))];   % far points: probabilities near 0 and 1
%!   model = pelko_train(X, y, 'Probability', true, opts{:});
%!   [labels, ~, prob] = pelko_predict(model, Z);
%!   file = [tempname() '.model'];
%!   pelko_save(model, file);
%!   [their_labels, theirs] = svm_predict(file, Z);
%!   delete(file);
%!   check_printed(prob, theirs, sprintf('case %d', c));
%!   assert(their_labels, labels);
%! end

%!test  # svm-train -b 1's models loaded: svm-predict -b 1's probabilities and labels
%! if (! have_libsvm())
%!   return;
%! end
%! % {set, svm-train's options}
%! cases = {'two', '-c 2 -g 0.5';
%!          'four', '-c 1 -g 0.3 -w3 2';
%!          'four', '-t 1 -d 2 -r 1 -g 0.5';
%!          'digits', '-c 5 -g 0.3'};
%! for c = 1:rows(cases)
%!   [kind, args] = deal(cases{c, :});
%!   [X, y, Z] = problem(kind);
%!   Z = [Z(1:300, :); 4 * randn(20, columns(Z))];
%!   file = svm_train(X, y, ['-b 1 ' args]);
%!   model = pelko_load(file, 'NumFeatures', columns(X));
%!   [their_labels, theirs] = svm_predict(file, Z);
%!   delete(file);
%!   [labels, ~, prob] = pelko_predict(model, Z);
%!   % The loaded classes are in the file's order; svm_predict's columns sorted.
%!   [~, at] = sort(model.classes);
%!   check_printed(prob(:, at), theirs, sprintf('case %d', c));
%!   assert(labels, their_labels);
%! end

%!test  # pelko_train's example of probabilities: the sigmoid written out, rows summing to 1
%! blocks = help_example('pelko_train');
%! found = find(! cellfun(@isempty, strfind(blocks, "'Probability'")));
%! assert(numel(found), 1);
%! randn('state', 63);
%! evalc(blocks{found});
%! q = 1 ./ (1 + exp(model.probA * scores + model.probB));
%! assert(prob, [1 - q, q], 1e-12);
%! assert(labels, double(q > 0.5));

%!test  # pelko_predict's example: the coupling of its pairs solved directly
%! blocks = help_example('pelko_predict');
%! found = find(! cellfun(@isempty, strfind(blocks, "'Probability'")));
%! assert(numel(found), 1);
%! randn('state', 64);
%! evalc(blocks{found});
%! assert(r21, 1 ./ (1 + exp(model.probA(1) * scores(:, 1) + model.probB(1))));
%! assert(model.pairs, [1 2; 1 3; 2 3]);
%! for row = 1:rows(scores)
%!   % R(i, j): class i against class j, the pair's second class positive.
%!   r = min(max(1 ./ (1 + exp(model.probA .* scores(row, :) + model.probB)), 1e-7), 1 - 1e-7);
%!   R = zeros(3);
%!   for p = 1:3
%!     [i, j] = deal(model.pairs(p, 1), model.pairs(p, 2));
%!     R(j, i) = r(p);
%!     R(i, j) = 1 - r(p);
%!   end
%!   % min sum over i ~= j of (R(j, i) p_i - R(i, j) p_j)^2 with sum(p) = 1:
%!   % [Q e; e' 0][p; b] = [0; 1], Q half the Hessian.
%!   Q = zeros(3);
%!   for i = 1:3
%!     for j = [1:i - 1, i + 1:3]
%!       v = zeros(3, 1);
%!       v(i) = R(j, i);
%!       v(j) = -R(i, j);
%!       Q += v * v' / 2;
%!     end
%!   end
%!   x = [Q, ones(3, 1); ones(1, 3), 0] \ [zeros(3, 1); 1];
%!   assert(prob(row, :), x(1:3)', 5e-3);
%! end
%! assert(sum(prob, 2), ones(rows(prob), 1), 1e-12);

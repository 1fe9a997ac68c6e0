function pelko_save(model, file)
%PELKO_SAVE Write a model as a LIBSVM model file.
%   PELKO_SAVE(MODEL, FILE) writes MODEL, from PELKO_TRAIN or PELKO_LOAD,
%   to FILE in the format of LIBSVM's svm-train, which svm-predict and
%   LIBSVM's other interfaces read, and PELKO_LOAD too:
%
%     'classification'  c_svc, the classes as LIBSVM's labels in the order
%                       of MODEL.classes (sorted, after PELKO_TRAIN), so
%                       that svm-predict settles tied votes as
%                       PELKO_PREDICT does and gives the same labels.
%     'regression'      epsilon_svr.
%     either, with MODEL.nu set (PELKO_TRAIN's 'nu-classification' and
%                       'nu-regression'): nu_svc, nu_svr, the same model
%                       as LIBSVM's of those forms.
%     'oneclass'        one_class, the coefficients scaled back to
%                       LIBSVM's, adding up to Nu n.
%
%   with the model's linear, polynomial, RBF or sigmoid kernel, or a
%   precomputed one: its support vectors are then written as LIBSVM's
%   "0:<i>", i = MODEL.sv_index, their numbers among the training
%   observations, and svm-predict wants test lines "<label> 0:<any>
%   1:<K(z, x_1)> ... n:<K(z, x_n)>" with all n values, zeros included.
%   A classifier trained with 'Probability' true gets the lines probA and
%   probB of svm-train -b 1, its sigmoids in LIBSVM's order and sign, so
%   that svm-predict -b 1 gives the probabilities and labels of
%   PELKO_PREDICT's three outputs. Every number has 17
%   significant digits, so that the file holds the model exactly (one-class
%   up to the rounding of that scaling). FILE is replaced if it exists.
%
%   A model that the format cannot express is refused with
%   'pelko:badModel': one trained with 'Standardize' (LIBSVM applies no
%   transform: standardise the data yourself and train on that), labels
%   that are not whole numbers (char, cellstr, fractions: LIBSVM's labels
%   are integers), a polynomial degree that is not a whole number, a
%   one-vs-all classifier (MODEL.coding 'onevsall': LIBSVM's classifiers
%   are one per pair of classes), or a kernel given as a function handle
%   (the format holds no functions).
%
%   Errors: 'pelko:nargin', 'pelko:badModel', 'pelko:fileError' (FILE
%   cannot be written).
%
%   Example: a model that svm-predict can use.
%     X = [randn(30, 2) - 1; randn(30, 2) + 1];
%     y = [ones(30, 1); -ones(30, 1)];
%     model = pelko_train(X, y, 'Kernel', 'polynomial', 'Degree', 2, 'Gamma', 1);
%     file = [tempname() '.model'];
%     pelko_save(model, file);
%     text = fileread(file);
%     disp(text(1:60))                  % svm_type c_svc, kernel_type polynomial, ...
%     delete(file);
%
%   See also PELKO_LOAD, PELKO_TRAIN, PELKO_WRITE.

  if nargin ~= 2
    fail('nargin', 'a model and the file name are required');
  end
  check_model(model);
  switch model.type
    case 'classification'
      [labels, order, coef, rho, counts, probA, probB] = pairwise(model);
      svm_type = 'c_svc';
    case 'regression'
      order = (1:size(model.coefficients, 1))';
      coef = full(model.coefficients);
      rho = -model.bias;
      svm_type = 'epsilon_svr';
    otherwise
      % LIBSVM's coefficients add up to Nu n; PELKO_LOAD's to 1.
      total = 1;
      if isnumeric(model.nu) && isscalar(model.nu) && isnumeric(model.n_observations) ...
         && isscalar(model.n_observations) && model.nu * model.n_observations > 0
        total = model.nu * model.n_observations;
      end
      order = (1:size(model.coefficients, 1))';
      coef = full(model.coefficients) * total;
      rho = -model.bias * total;
      svm_type = 'one_class';
  end
  if ~strcmp(model.type, 'oneclass') && ~isempty(model.nu)
    svm_type = ['nu_' svm_type(end - 2:end)];   % a model of the nu forms: nu_svc, nu_svr
  end
  fid = open_file(file, 'w');
  closer = onCleanup(@() fclose(fid));
  fprintf(fid, 'svm_type %s\n', svm_type);
  write_kernel(fid, model);
  if strcmp(model.type, 'classification')
    fprintf(fid, 'nr_class %d\n', numel(labels));
  else
    fprintf(fid, 'nr_class 2\n');
  end
  fprintf(fid, 'total_sv %d\n', numel(order));
  fprintf(fid, 'rho%s\n', sprintf(' %.17g', rho));
  if strcmp(model.type, 'classification')
    fprintf(fid, 'label%s\n', sprintf(' %d', labels));
    if ~isempty(probA)
      fprintf(fid, 'probA%s\n', sprintf(' %.17g', probA));
      fprintf(fid, 'probB%s\n', sprintf(' %.17g', probB));
    end
    fprintf(fid, 'nr_sv%s\n', sprintf(' %d', counts));
  end
  fprintf(fid, 'SV\n');
  if model.kernel_code == 4
    write_serials(fid, coef, model.sv_index(order));
  else
    write_rows(fid, coef, double(model.support_vectors(order, :)));
  end
end

function write_serials(fid, coef, serial)
  % LIBSVM's precomputed support vectors: the coefficients and 0:<serial>.
  lead_format = [repmat('%.17g ', 1, size(coef, 2)), '0:%d\n'];
  fprintf(fid, lead_format, [coef, serial(:)]');
end

function check_model(model)
  fields = {'type', 'kernel_code', 'kernel_params', 'classes', 'pairs', 'n_features', ...
            'sv_index', 'support_vectors', 'coefficients', 'bias', 'standardize', ...
            'nu', 'n_observations'};
  if ~isstruct(model) || ~isscalar(model) || ~all(isfield(model, fields))
    fail('badModel', 'the model must be a struct from pelko_train or pelko_load');
  end
  if ~isempty(model.standardize)
    fail('badModel', ['a model trained with ''Standardize'' cannot be written as a LIBSVM ' ...
                      'file: LIBSVM applies no transform to the data']);
  end
  if ~ischar(model.type) || ~any(strcmp(model.type, {'classification', 'regression', 'oneclass'}))
    fail('badModel', 'the model''s type must be classification, regression or oneclass');
  end
  if isfield(model, 'coding') && ~isempty(model.coding) && ~isequal(model.coding, 'onevsone')
    fail('badModel', ['a one-vs-all model cannot be written as a LIBSVM file: its ' ...
                      'classifiers are of pairs of classes']);
  end
  nsv = size(model.coefficients, 1);
  if ~(isnumeric(model.coefficients) && isreal(model.coefficients)) ...
     || ~(isnumeric(model.support_vectors) || islogical(model.support_vectors)) ...
     || size(model.support_vectors, 1) ~= nsv || ~isnumeric(model.bias) ...
     || size(model.coefficients, 2) ~= numel(model.bias) ...
     || ~all(isfinite(model.bias)) || ~all(isfinite(nonzeros(model.coefficients)))
    fail('badModel', 'the model''s fields do not fit together');
  end
  if ~strcmp(model.type, 'classification') && numel(model.bias) ~= 1
    fail('badModel', 'a %s model has one bias', model.type);
  end
  code = model.kernel_code;
  p = model.kernel_params;
  if isfield(model, 'kernel') && isa(model.kernel, 'function_handle')
    fail('badModel', ['a model of a kernel function cannot be written as a LIBSVM file: ' ...
                      'the format holds no functions']);
  end
  if ~(isnumeric(code) && isscalar(code) && any(code == [0 1 2 3 4]))
    fail('badModel', 'the kernel must be linear, polynomial, rbf, sigmoid or precomputed');
  end
  needed = [0, 3, 1, 2, 0];
  if code > 0 && ~(isnumeric(p) && numel(p) >= needed(code + 1) && all(isfinite(p)))
    fail('badModel', 'the kernel''s parameters are missing or not finite');
  end
  if code == 1 && p(3) ~= fix(p(3))
    fail('badModel', 'a LIBSVM file holds whole polynomial degrees only, not %g', p(3));
  end
end

function write_kernel(fid, model)
  p = model.kernel_params;
  switch model.kernel_code
    case 0
      fprintf(fid, 'kernel_type linear\n');
    case 1
      fprintf(fid, 'kernel_type polynomial\ndegree %d\ngamma %.17g\ncoef0 %.17g\n', ...
              p(3), p(1), p(2));
    case 3
      fprintf(fid, 'kernel_type sigmoid\ngamma %.17g\ncoef0 %.17g\n', p(1), p(2));
    case 4
      fprintf(fid, 'kernel_type precomputed\n');
    otherwise
      fprintf(fid, 'kernel_type rbf\ngamma %.17g\n', p(1));
  end
end

% The classes as LIBSVM's labels, the support vectors grouped by class (in
% ORDER), their k - 1 coefficients each and the pairs' rho, in LIBSVM's
% order: pair (i, j), i < j in the order of MODEL.classes, with a decision
% value positive for i; class i's support vectors weigh in with their
% coefficient j - 1, class j's with their coefficient i.
function [labels, order, coef, rho, counts, probA, probB] = pairwise(model)
  labels = model.classes;
  if ~(isnumeric(labels) || islogical(labels)) || ~isreal(labels) || ~isvector(labels) ...
     || any(labels ~= fix(labels)) || any(abs(labels) > 2 ^ 31 - 1)
    fail('badModel', 'LIBSVM''s labels are whole numbers: these classes cannot be written');
  end
  labels = double(labels(:));
  k = numel(labels);
  pairs = model.pairs;
  P = k * (k - 1) / 2;
  if k < 2 || numel(unique(labels)) ~= k || ~isnumeric(pairs) || ~isequal(size(pairs), [P, 2]) ...
     || ~all(ismember(pairs(:), 1:k)) || any(pairs(:, 1) == pairs(:, 2))
    fail('badModel', 'the model''s classes and pairs do not fit together');
  end
  % pair_of(i, j): the model's column of the classes i and j.
  pair_of = zeros(k);
  pair_of(sub2ind([k, k], min(pairs, [], 2), max(pairs, [], 2))) = 1:P;
  pair_of = pair_of + pair_of';
  upper = triu(true(k), 1);
  if numel(unique(pair_of(upper))) ~= P || any(pair_of(upper) == 0)
    fail('badModel', 'the model''s pairs are not each pair of classes once');
  end
  C = full(model.coefficients);
  owner = sv_classes(C, pairs);
  keep = owner > 0;              % support vectors without weight are dropped
  [~, order] = sort(owner(keep));
  members = find(keep);
  order = members(order);
  counts = accumarray(owner(keep), 1, [k, 1])';
  % A pair's decision value in LIBSVM is the model's, signed + when the
  % model's pair lists i second (it votes for its second class).
  sign_of = zeros(P, 1);
  rho = zeros(1, P);
  t = 0;
  for i = 1:k
    for j = i + 1:k
      t = t + 1;
      p = pair_of(i, j);
      sign_of(p) = 2 * (pairs(p, 2) == i) - 1;
      rho(t) = -sign_of(p) * model.bias(p);
    end
  end
  [probA, probB] = libsvm_sigmoids(model, pair_of, sign_of, k);
  coef = zeros(numel(order), max(k - 1, 1));
  for s = 1:numel(order)
    c = owner(order(s));
    others = [1:c - 1, c + 1:k];
    q = pair_of(c, others);
    coef(s, :) = sign_of(q)' .* C(order(s), q) + 0;   % + 0: no -0 in the file
  end
end

% The sigmoids in LIBSVM's order of pairs, [] for none. LIBSVM's sigmoid
% of pair (i, j) gives the probability of i from its decision value, the
% model's that of its pair's second class from its own: the same A, and B
% of the opposite sign where the decision values are (the pair lists j
% second), since 1 - 1/(1 + exp(A f + B)) = 1/(1 + exp(-A f - B)).
function [probA, probB] = libsvm_sigmoids(model, pair_of, sign_of, k)
  probA = [];
  probB = [];
  if ~isfield(model, 'probA') || isempty(model.probA)
    return;
  end
  if ~isfield(model, 'probB') || ~isequal(size(model.probA), size(model.probB), size(model.bias)) ...
     || ~all(isfinite([model.probA(:); model.probB(:)]))
    fail('badModel', 'the model''s probA and probB do not fit its classifiers');
  end
  % pair_of is symmetric: its lower triangle by columns is (1,2), (1,3), ..., (2,3), ...
  order = pair_of(tril(true(k), -1))';
  probA = model.probA(order) + 0;
  probB = sign_of(order)' .* model.probB(order) + 0;
end

% The class of each support vector, told by the signs of its coefficients
% (alpha y, y = +1 for a pair's second class); 0 for one without any, and
% an error for signs that no class explains.
function owner = sv_classes(C, pairs)
  nsv = size(C, 1);
  owner = zeros(nsv, 1);
  for s = 1:nsv
    p = find(C(s, :));
    if isempty(p)
      continue;
    end
    claimed = pairs(sub2ind(size(pairs), p, 1 + (C(s, p) > 0)));
    if any(claimed ~= claimed(1))
      fail('badModel', 'the signs of support vector %d''s coefficients fit no class', s);
    end
    owner(s) = claimed(1);
  end
end

%!test  # the file of a model made by hand, in LIBSVM's layout and signs
%! % Three classes 4, 7, 9; pairs (4,7) (4,9) (7,9); a positive value votes
%! % for the second class here and for the first in LIBSVM.
%! model = struct('type', 'classification', 'kernel', 'rbf', 'gamma', 0.5, 'coef0', [], ...
%!                'degree', [], 'kernel_code', 2, 'kernel_params', 0.5, 'C', 1, ...
%!                'epsilon', [], 'nu', [], 'classes', [4; 7; 9], ...
%!                'pairs', [1 2; 1 3; 2 3], 'n_observations', 5, 'n_features', 2, ...
%!                'sv_index', (1:4)', 'support_vectors', [1 0; 0 2; 3 0.5; 0 0], ...
%!                'coefficients', [0 0.25 0.5; -0.5 0 0; 0.5 0 -1; 0 0.75 0.5], ...
%!                'bias', [0.1 -0.2 0.3], 'standardize', [], 'info', []);
%! file = [tempname() '.model'];
%! pelko_save(model, file);
%! text = fileread(file);
%! delete(file);
%! % Support vector 1 is of class 9 (positive in its pairs with 9), 2 and 3
%! % of classes 4 and 7, 4 of class 9; grouped by class: 2, 3, 1, 4.
%! expected = sprintf(['svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 3\n', ...
%!                     'total_sv 4\nrho 0.10000000000000001 -0.20000000000000001 ', ...
%!                     '0.29999999999999999\nlabel 4 7 9\nnr_sv 1 1 2\nSV\n', ...
%!                     '0.5 0 2:2\n-0.5 1 1:3 2:0.5\n-0.25 -0.5 1:1\n-0.75 -0.5\n']);
%! assert(text, expected);

%!test  # saved and loaded: the same predictions for every type and kernel
%! randn('state', 4);
%! X = [randn(20, 2) + 1; randn(20, 2) - 1; randn(20, 2) + [2 -2]];
%! y = kron([3; 1; 2], ones(20, 1));
%! cases = {{}, {'Kernel', 'linear'}, {'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1}, ...
%!          {'Type', 'regression'}, {'Type', 'oneclass', 'Nu', 0.3}};
%! for c = 1:numel(cases)
%!   model = pelko_train(X, y, 'Gamma', 0.8, cases{c}{:});
%!   file = [tempname() '.model'];
%!   pelko_save(model, file);
%!   loaded = pelko_load(file, 'NumFeatures', 2);
%!   delete(file);
%!   [labels, scores] = pelko_predict(model, X);
%!   [labels2, scores2] = pelko_predict(loaded, X);
%!   assert(labels2, labels);
%!   if (strcmp(model.type, 'classification'))
%!     % LIBSVM's pairs (i, j) vote for i: the loaded model lists them [j i].
%!     assert(loaded.pairs, fliplr(model.pairs));
%!     scores2 = -scores2;
%!   end
%!   assert(scores2, scores, 1e-12);
%! end

%!shared model
%! X = [0 0; 1 1; 0 1; 1 0];
%! model = pelko_train(X, [1; 1; 2; 2], 'Kernel', 'linear');
%!error id=pelko:nargin pelko_save(model)
%!error id=pelko:badModel pelko_save(struct('type', 'classification'), tempname())
%!error id=pelko:badModel pelko_save(pelko_train([0 0; 1 1; 0 1; 1 0], [1; 1; 2; 2], 'Standardize', true), tempname())
%!error id=pelko:badModel pelko_save(pelko_train([0 0; 1 1; 0 1; 1 0], {'a'; 'a'; 'b'; 'b'}), tempname())
%!error id=pelko:badModel pelko_save(pelko_train([0 0; 1 1; 0 1; 1 0], [1; 1; 2.5; 2.5]), tempname())
%!error <whole polynomial degrees> pelko_save(setfield(pelko_train([0 0; 1 1; 0 1; 1 0], [1; 1; 2; 2], 'Kernel', 'polynomial', 'Degree', 2), 'kernel_params', [1 0 1.5]), tempname())
%!error id=pelko:fileError pelko_save(model, fullfile(tempname(), 'no', 'such'))
%!error id=pelko:badModel
%! three = pelko_train([0 0; 1 1; 0 1; 1 0; 2 2; 2 3], [1; 1; 2; 2; 3; 3]);
%! three.coefficients(1, :) = [1 -1 0];     % votes for class 2 and for class 1
%! pelko_save(three, tempname());
%!error id=pelko:badModel
%! m = model;
%! m.pairs = [1 1];
%! pelko_save(m, tempname());

%!demo
%! % A model in the file format of LIBSVM's svm-train: its header lines.
%! X = [randn(40, 2) - 1; randn(40, 2) + 1];
%! y = [ones(40, 1); -ones(40, 1)];
%! model = pelko_train(X, y, 'C', 10, 'Gamma', 0.5);
%! file = [tempname() '.model'];
%! pelko_save(model, file);
%! lines = strsplit(fileread(file), "\n");
%! printf('%s\n', lines{1:find(strcmp(lines, 'SV'))});
%! delete(file);

%!test  # a one-vs-all model is refused, the one-vs-one model of the same data written
%! X = [0 0; 1 1; 0 1; 2 2; 3 3; 2 3];
%! y = [1; 1; 2; 2; 3; 3];
%! file = tempname();
%! unwind_protect
%!   pelko_save(pelko_train(X, y), file);
%!   assert(exist(file, 'file'), 2);
%!   delete(file);
%!   try
%!     pelko_save(pelko_train(X, y, 'Coding', 'onevsall'), file);
%!     error('test:accepted', 'a one-vs-all model was written');
%!   catch err
%!     assert(err.identifier, 'pelko:badModel');
%!     assert(! isempty(strfind(err.message, 'one-vs-all')), err.message);
%!   end
%!   assert(exist(file, 'file'), 0);
%! unwind_protect_cleanup
%!   if exist(file, 'file')
%!     delete(file);
%!   end
%! end_unwind_protect


%!test  # sigmoids: probA and probB in LIBSVM's order and sign, whatever the model's order of pairs
%! base = struct('type', 'classification', 'kernel', 'rbf', 'gamma', 0.5, 'coef0', [], ...
%!               'degree', [], 'kernel_code', 2, 'kernel_params', 0.5, 'C', 1, ...
%!               'epsilon', [], 'nu', [], 'classes', [4; 7; 9], ...
%!               'pairs', [1 2; 1 3; 2 3], 'n_observations', 5, 'n_features', 2, ...
%!               'sv_index', (1:4)', 'support_vectors', [1 0; 0 2; 3 0.5; 0 0], ...
%!               'coefficients', [0 0.25 0.5; -0.5 0 0; 0.5 0 -1; 0 0.75 0.5], ...
%!               'bias', [0.1 -0.2 0.3], 'probA', [-1 -2 -3], 'probB', [0.5 -0.25 2], ...
%!               'standardize', [], 'info', []);
%! % LIBSVM's pair (i, j) gives the probability of i, the model's pair
%! % [i j] that of j: the same A, B negated.
%! lines = sprintf('probA -1 -2 -3\nprobB -0.5 0.25 -2\n');
%! % {order of the model's pairs, pairs listed the other way round}
%! cases = {[1 2 3], [false false false];
%!          [3 1 2], [true false true];
%!          [2 3 1], [true true true]};
%! texts = cell(rows(cases), 1);
%! for c = 1:rows(cases)
%!   [order, flip] = deal(cases{c, :});
%!   model = base;
%!   s = 1 - 2 * flip;
%!   model.pairs = base.pairs(order, :);
%!   model.pairs(flip, :) = fliplr(model.pairs(flip, :));
%!   model.coefficients = base.coefficients(:, order) .* s;
%!   model.bias = base.bias(order) .* s;
%!   model.probA = base.probA(order);
%!   model.probB = base.probB(order) .* s;
%!   file = [tempname() '.model'];
%!   pelko_save(model, file);
%!   texts{c} = fileread(file);
%!   delete(file);
%!   assert(! isempty(strfind(texts{c}, [sprintf('label 4 7 9\n'), lines, 'nr_sv'])), texts{c});
%!   assert(texts{c}, texts{1});
%! end
%! file = [tempname() '.model'];
%! pelko_save(setfield(setfield(base, 'probA', []), 'probB', []), file);
%! text = fileread(file);
%! delete(file);
%! assert(isempty(strfind(text, 'prob')));

%!error id=pelko:badModel pelko_save(pelko_train([0 0; 1 1; 0 1; 1 0], [1; 1; 2; 2], 'Kernel', @(U, V) U * V'), tempname())

%!test  # sigmoid and precomputed headers, and precomputed support vectors as 0:<row>
%! X = [0 0; 1 1; 0 1; 1 0; 2 2; 2 0];
%! y = [1; 1; 1; 2; 2; 2];
%! file = tempname();
%! pelko_save(pelko_train(X, y, 'Kernel', 'sigmoid', 'Gamma', 0.5, 'Coef0', -1), file);
%! text = fileread(file);
%! assert(! isempty(strfind(text, sprintf('kernel_type sigmoid\ngamma 0.5\ncoef0 -1\n'))));
%! model = pelko_train(X * X', y, 'Kernel', 'precomputed');
%! pelko_save(model, file);
%! lines = strsplit(strtrim(fileread(file)), "\n");
%! body = lines(find(strcmp(lines, 'SV')) + 1:end);
%! serials = cellfun(@(s) sscanf(regexp(s, '0:\d+$', 'match', 'once'), '0:%d'), body);
%! assert(sort(serials(:)), model.sv_index);
%! delete(file);

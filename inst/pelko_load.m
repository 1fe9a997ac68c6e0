function model = pelko_load(file, varargin)
%PELKO_LOAD Read a model file of LIBSVM (or of PELKO_SAVE) into a model.
%   MODEL = PELKO_LOAD(FILE) reads the LIBSVM model file FILE, as
%   svm-train or PELKO_SAVE write it, into a model for PELKO_PREDICT:
%
%     c_svc, nu_svc           'classification' (two or more classes)
%     epsilon_svr, nu_svr     'regression'
%     one_class               'oneclass'
%
%   with a linear, polynomial, RBF, sigmoid or precomputed kernel. The nu
%   forms have the same decision function as the others. A classifier's
%   sigmoids (the lines probA and probB of svm-train -b 1) become
%   MODEL.probA and MODEL.probB, so that the third output of PELKO_PREDICT
%   gives svm-predict -b 1's probabilities; those of other types (the
%   scale of a regression's errors, one-class density marks) are ignored.
%   A precomputed kernel's support vectors are lines "<coefficients>
%   0:<i>", i their number among the training observations, which becomes
%   MODEL.sv_index; PELKO_PREDICT then takes the kernel between new and
%   training observations, of MODEL.n_features columns (the largest i, or
%   'NumFeatures' below: give the number of training observations).
%
%   PELKO_PREDICT then gives svm-predict's labels, and decision values
%   equal to LIBSVM's:
%     classification  MODEL.classes holds the labels in the file's order
%                     (LIBSVM's, which settles tied votes), and the pairs
%                     in LIBSVM's order: (1,2), (1,3), ..., (2,3), ... of
%                     that order, each stored as [j i], so that a positive
%                     decision value votes for class i, as in LIBSVM.
%     regression      the predicted values.
%     oneclass        LIBSVM's decision values divided by the sum of its
%                     coefficients (Nu n), as PELKO_TRAIN's.
%
%   MODEL = PELKO_LOAD(FILE, 'NumFeatures', D) sets MODEL.n_features, the
%   columns PELKO_PREDICT wants, to D (at least the largest index of a
%   support vector, which is the default: LIBSVM does not store it).
%
%   What the file does not hold stays empty: C, epsilon, nu, info and
%   standardize are [], n_observations is NaN; sv_index numbers the
%   support vectors in the file's order, support_vectors is sparse, and so
%   is coefficients where a full matrix would take more than 1 GB (many
%   classes).
%
%   Errors: 'pelko:nargin', 'pelko:unknownOption', 'pelko:badOption',
%   'pelko:fileError' (FILE cannot be read), 'pelko:badFile' (not a model
%   file, a kind of model or kernel that PELKO_PREDICT cannot compute, or
%   malformed: the message names the line, and the column where one word
%   is at fault), 'pelko:outOfMemory'. Every count in the header is held
%   against the file's size and the memory before anything is sized from
%   it; nr_class comes before rho, label, probA, probB and nr_sv, as in
%   LIBSVM's files.
%
%   Example: a model of svm-train's format, written and read back.
%     X = [randn(30, 2) - 1; randn(30, 2) + 1];
%     y = [ones(30, 1); 2 * ones(30, 1)];
%     model = pelko_train(X, y, 'Kernel', 'rbf', 'Gamma', 0.5);
%     file = [tempname() '.model'];
%     pelko_save(model, file);
%     loaded = pelko_load(file);
%     isequal(pelko_predict(loaded, X), pelko_predict(model, X))   % true
%     delete(file);
%
%   See also PELKO_SAVE, PELKO_PREDICT, PELKO_READ.

  if nargin < 1
    fail('nargin', 'the name of the model file is required');
  end
  opts = parse_options(varargin, {'NumFeatures'});
  features = [];
  if isfield(opts, 'NumFeatures') && ~isempty(opts.NumFeatures)
    features = check_named_option(opts.NumFeatures, 'NumFeatures');
  end
  options = struct('model', true);
  if ~isempty(features)
    options.features = features;
  end
  [coef, SV, h] = call_pelkoread(file, options);
  check_computable(h);
  sv_index = [];
  if strcmp(h.kernel_type, 'precomputed')
    [sv_index, SV] = precomputed_serials(h, SV);
  end
  model = build_model(h, coef, SV, features);
  if strcmp(h.kernel_type, 'precomputed')
    model.sv_index = sv_index;
    model.n_features = max([sv_index; 1]);
    if ~isempty(features)
      if features < model.n_features
        fail('badOption', '''NumFeatures'' %d is below the largest support vector index %d', ...
             features, model.n_features);
      end
      model.n_features = features;
    end
  end
end

% ---- the header ----

% The module has read the file and checked that it holds together; left to
% refuse is what PELKO_PREDICT cannot compute.
function check_computable(h)
  kernels = {'linear', 'polynomial', 'rbf', 'sigmoid', 'precomputed'};
  if ~any(strcmp(h.kernel_type, kernels))
    fail('badFile', 'line %d: kernel_type %s cannot be computed here (only %s)', ...
         h.lines.kernel_type, h.kernel_type, strjoin(kernels, ', '));
  end
  if any(strcmp(h.svm_type, {'c_svc', 'nu_svc'})) && h.nr_class < 2
    fail('badFile', 'line %d: a model of one class cannot be used here', h.lines.nr_class);
  end
  % A classifier's sigmoid needs both of its numbers.
  if any(strcmp(h.svm_type, {'c_svc', 'nu_svc'})) && isempty(h.probA) ~= isempty(h.probB)
    fail('badFile', 'line %d: the header has only one of probA and probB', h.lines.SV);
  end
end

% A precomputed kernel's support vectors hold one number, at index 0: the
% serial number of the training observation.
function [sv_index, SV] = precomputed_serials(h, SV)
  sv_index = full(SV(:, 1));
  [row, ~] = find(SV(:, 2:end), 1);
  if ~isempty(row)
    fail('badFile', 'line %d: a precomputed kernel''s support vector holds only 0:<index>', ...
         h.lines.SV + row);
  end
  row = find(sv_index < 1 | sv_index ~= fix(sv_index) | sv_index > 2 ^ 53, 1);
  if ~isempty(row)
    fail('badFile', 'line %d: the index of a precomputed kernel''s support vector must be a whole number >= 1', ...
         h.lines.SV + row);
  end
  SV = zeros(numel(sv_index), 0);
end

% ---- the model ----

function model = build_model(h, coef, SV, features)
  nsv = size(coef, 1);
  d = size(SV, 2);
  if ~isempty(features)
    d = features;
  end
  model = struct('type', '', 'kernel', h.kernel_type, 'gamma', [], 'coef0', [], ...
                 'degree', [], 'kernel_code', [], 'kernel_params', [], 'C', [], ...
                 'epsilon', [], 'nu', [], 'classes', [], 'pairs', [], 'coding', [], ...
                 'n_observations', NaN, 'n_features', d, 'sv_index', (1:nsv)', ...
                 'support_vectors', SV, 'coefficients', [], 'bias', [], ...
                 'probA', [], 'probB', [], 'standardize', [], 'info', []);
  switch h.kernel_type
    case 'linear'
      model.kernel_code = 0;
    case 'polynomial'
      model.gamma = h.gamma;
      model.coef0 = h.coef0;
      model.degree = h.degree;
      model.kernel_code = 1;
      model.kernel_params = [h.gamma, h.coef0, h.degree];
    case 'sigmoid'
      model.gamma = h.gamma;
      model.coef0 = h.coef0;
      model.kernel_code = 3;
      model.kernel_params = [h.gamma, h.coef0];
    case 'precomputed'
      model.kernel_code = 4;
    otherwise
      model.gamma = h.gamma;
      model.kernel_code = 2;
      model.kernel_params = h.gamma;
  end
  rho = h.rho(:)';
  switch h.svm_type
    case {'c_svc', 'nu_svc'}
      model.type = 'classification';
      [model.classes, model.pairs, model.coefficients] = pairwise(h, coef);
      model.coding = 'onevsone';
      model.bias = -rho;
      if ~isempty(h.probA)
        % LIBSVM's pair (i, j) gives the probability of i, which is the
        % second class of the pair as stored: the sigmoids as they are.
        model.probA = h.probA(:)';
        model.probB = h.probB(:)';
      end
    case {'epsilon_svr', 'nu_svr'}
      model.type = 'regression';
      model.coefficients = coef;
      model.bias = -rho;
    otherwise
      model.type = 'oneclass';
      total = sum(coef);
      if ~(total > 0 && isfinite(total))
        fail('badFile', ['line %d: the coefficients of the support vectors that follow add ', ...
                         'up to %g; a one-class model''s add up to a positive number'], ...
             h.lines.SV, total);
      end
      model.coefficients = coef / total;
      model.bias = -rho / total;
  end
end

% LIBSVM's pair (i, j), i < j in the file's label order: class i's support
% vectors weigh in with their coefficient j - 1, class j's with their
% coefficient i, and a positive value votes for i.
function [classes, pairs, coefficients] = pairwise(h, coef)
  k = h.nr_class;
  classes = h.label(:);
  last = cumsum(h.nr_sv(:));
  first = last - h.nr_sv(:) + 1;
  P = k * (k - 1) / 2;
  pairs = zeros(P, 2);
  % Each support vector has k - 1 coefficients: the matrix is built from
  % those, so that its storage is bounded by the file's size.
  rows = cell(P, 1);
  columns = cell(P, 1);
  values = cell(P, 1);
  p = 0;
  for i = 1:k
    for j = i + 1:k
      p = p + 1;
      pairs(p, :) = [j, i];
      si = (first(i):last(i))';
      sj = (first(j):last(j))';
      rows{p} = [si; sj];
      columns{p} = p + zeros(numel(si) + numel(sj), 1);
      values{p} = [coef(si, j - 1); coef(sj, i)];
    end
  end
  nsv = size(coef, 1);
  coefficients = sparse(cell2mat(rows), cell2mat(columns), cell2mat(values), nsv, P);
  % Full as PELKO_TRAIN's, unless that would take more than 1 GB.
  if nsv * P <= 2 ^ 27
    coefficients = full(coefficients);
  end
end

%!function file = text_file(text)
%!  file = [tempname() '.model'];
%!  fid = fopen(file, 'w');
%!  fwrite(fid, text);
%!  fclose(fid);
%!endfunction

%!function text = three_classes()
%!  % Labels 5, 1, 3 in the file's order; 2, 1 and 1 support vectors.
%!  text = sprintf(['svm_type c_svc\nkernel_type polynomial\ndegree 2\ngamma 0.5\n', ...
%!                  'coef0 1\nnr_class 3\ntotal_sv 4\nrho 0.25 -0.5 0.125\n', ...
%!                  'label 5 1 3\nnr_sv 2 1 1\nSV\n0.5 0 1:1 2:2\n', ...
%!                  '0 0.25 2:-1\n-0.5 0.75 1:3\n-0.25 -0.75 1:-2 2:0.5\n']);
%!endfunction

%!test  # a three-class file: LIBSVM's decision values and votes, written out
%! model = pelko_load(text_file(three_classes()));
%! assert(model.classes, [5; 1; 3]);
%! assert(model.pairs, [2 1; 3 1; 3 2]);
%! assert(model.n_features, 2);
%! Z = [1 0; 0 1; -1 2; 2 -1];
%! SV = [1 2; 0 -1; 3 0; -2 0.5];
%! K = (0.5 * Z * SV' + 1) .^ 2;
%! % LIBSVM: pair (i, j) sums class i's coefficients j - 1 and class j's
%! % coefficients i, minus rho, and votes for i when positive.
%! dec = [K(:, 1:3) * [0.5; 0; -0.5] - 0.25, ...
%!        K(:, [1 2 4]) * [0; 0.25; -0.25] + 0.5, ...
%!        K(:, [3 4]) * [0.75; -0.75] - 0.125];
%! [labels, scores] = pelko_predict(model, Z);
%! assert(scores, dec, 1e-12);
%! votes = zeros(4, 3);
%! ij = [1 2; 1 3; 2 3];
%! for p = 1:3
%!   winner = ij(p, 1 + (dec(:, p) <= 0));
%!   votes += full(sparse(1:4, winner(:)', 1, 4, 3));
%! end
%! [~, best] = max(votes, [], 2);
%! classes = [5; 1; 3];
%! assert(labels, classes(best));

%!test  # nu forms, one-class scaling, features
%! text = sprintf(['svm_type one_class\nkernel_type rbf\ngamma 2\nnr_class 2\n', ...
%!                 'total_sv 2\nrho 0.5\nSV\n1.5 1:1\n0.5 3:1\n']);
%! model = pelko_load(text_file(text), 'NumFeatures', 5);
%! assert(model.type, 'oneclass');
%! assert(model.n_features, 5);
%! assert(model.coefficients, [0.75; 0.25]);
%! assert(model.bias, -0.25);
%! model = pelko_load(text_file(strrep(strrep(text, 'one_class', 'nu_svr'), 'rho 0.5', 'rho -1')));
%! assert(model.type, 'regression');
%! assert(model.coefficients, [1.5; 0.5]);
%! assert(model.bias, 1);
%! % svm-train -b 1's regression adds the scale of its errors: not a classifier's sigmoid.
%! model = pelko_load(text_file(strrep(strrep(text, 'one_class', 'epsilon_svr'), 'rho 0.5', ...
%!                                     sprintf('rho -1\nprobA 0.25'))));
%! assert(isempty(model.probA));
%! assert(pelko_predict(model, [1 0 0]), 1.5 + 0.5 * exp(-4) + 1, 1e-12);
%! nu = strrep(three_classes(), 'c_svc', 'nu_svc');
%! nu = strrep(nu, sprintf('nr_sv 2 1 1\n'), sprintf('probA 1 2 3\nprobB 4 5 6\nnr_sv 2 1 1\n'));
%! model = pelko_load(text_file(nu));
%! assert(model.type, 'classification');
%! assert(model.pairs, [2 1; 3 1; 3 2]);
%! % Stored as [j i], a pair's second class is LIBSVM's i: the sigmoids as they are.
%! assert([model.probA; model.probB], [1 2 3; 4 5 6]);
%! assert(isempty(pelko_load(text_file(three_classes())).probA));

%!function text = damaged(text, varargin)
%!  % TEXT with each pair FROM, TO of VARARGIN replaced, each FROM present.
%!  for k = 1:2:numel(varargin)
%!    assert(! isempty(strfind(text, varargin{k})), varargin{k});
%!    text = strrep(text, varargin{k}, varargin{k + 1});
%!  endfor
%!endfunction

%!test  # malformed files: pelko:badFile naming the line, and the column of a word at fault
%! good = three_classes();
%! single = sprintf(['svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 1\n', ...
%!                   'total_sv 0\nrho\nlabel 1\nnr_sv 0\nSV\n']);
%! oneclass = sprintf(['svm_type one_class\nkernel_type rbf\ngamma 2\nnr_class 2\n', ...
%!                     'total_sv 2\nrho 0.5\nSV\n-1.5 1:1\n0.5 3:1\n']);
%! nl = "\n";
%! % {damaged file, line named, column named (0: none)}; lines of the good
%! % file: 1 svm_type ... 6 nr_class, 7 total_sv, 8 rho, 9 label, 10 nr_sv,
%! % 11 SV, 12-15 the support vectors.
%! cases = {damaged(good, 'c_svc', 'nonsense'), 1, 10;
%!          damaged(good, 'polynomial', 'laplacian'), 2, 13;
%!          damaged(good, 'degree 2', 'degree 2.5'), 3, 8;
%!          damaged(good, 'gamma 0.5', 'gamma x'), 4, 7;
%!          damaged(good, 'gamma 0.5', 'gamma 0.5 1'), 4, 11;
%!          damaged(good, 'gamma 0.5', 'gamma -Inf'), 4, 7;
%!          damaged(good, 'gamma 0.5', ['gamma 0.' repmat('5', 1, 300)]), 4, 7;
%!          damaged(good, ['coef0 1' nl], ['coef0 1' nl 'coef0 2' nl]), 6, 1;
%!          damaged(good, ['coef0 1' nl], ['colour 1' nl]), 5, 1;
%!          damaged(good, ['coef0 1' nl], ['coef' char(0) ' 1' nl]), 5, 1;
%!          damaged(good, ['coef0 1' nl], ''), 10, 0;
%!          damaged(good, 'nr_class 3', 'nr_class 1e9'), 6, 10;
%!          damaged(good, 'nr_class 3', 'nr_class 0'), 6, 10;
%!          damaged(good, ['nr_class 3' nl 'total_sv 4' nl 'rho 0.25 -0.5 0.125' nl], ...
%!                  ['total_sv 4' nl 'rho 0.25 -0.5 0.125' nl 'nr_class 3' nl]), 7, 1;
%!          damaged(good, 'c_svc', 'epsilon_svr'), 6, 0;
%!          damaged(good, 'total_sv 4', 'total_sv -4'), 7, 10;
%!          damaged(good, 'total_sv 4', 'total_sv 1e12'), 7, 10;
%!          damaged(good, 'total_sv 4', 'total_sv 40', 'nr_sv 2 1 1', 'nr_sv 20 10 10'), 7, 0;
%!          damaged(good, 'total_sv 4', 'total_sv 5', 'nr_sv 2 1 1', 'nr_sv 2 1 2'), 7, 0;
%!          damaged(good, 'total_sv 4', 'total_sv 3', 'nr_sv 2 1 1', 'nr_sv 1 1 1'), 15, 1;
%!          damaged(good, 'rho 0.25 -0.5 0.125', 'rho 0.25 -0.5'), 8, 0;
%!          damaged(good, 'rho 0.25 -0.5 0.125', 'rho 0.25 -0.5 0.125 9'), 8, 21;
%!          damaged(good, 'label 5 1 3', 'label 5 1 5'), 9, 11;
%!          damaged(good, 'label 5 1 3', 'label 5 1 NaN'), 9, 11;
%!          damaged(good, 'nr_sv 2 1 1', 'nr_sv 2 1 2'), 10, 11;
%!          damaged(good, 'nr_sv 2 1 1', 'nr_sv 2 1.5 0.5'), 10, 9;
%!          damaged(good, 'nr_sv 2 1 1', 'nr_sv 1 1 1'), 10, 0;
%!          damaged(good, ['SV' nl], ''), 11, 1;
%!          damaged(good, ['SV' nl], ['SV 4' nl]), 11, 4;
%!          good(1:strfind(good, 'nr_sv') - 1), 10, 0;
%!          single, 4, 0;
%!          oneclass, 7, 0;
%!          damaged(good, '2:-1', '2:'), 13, 10;
%!          damaged(good, '2:-1', '2:nan'), 13, 10;
%!          damaged(good, '0 0.25 2:-1', '0 -Inf 2:-1'), 13, 3;
%!          damaged(good, '2:-1', '0:-1'), 13, 8;
%!          damaged(good, '0 0.25 2:-1', '0 2:-1'), 13, 3;
%!          damaged(good, '1:-2 2:0.5', '1:-2 1:0.5'), 15, 18;
%!          damaged(good, 'nr_sv', ['probA 1 2' nl 'probB 1 2 3' nl 'nr_sv']), 10, 0;
%!          damaged(good, 'nr_sv', ['probA 1 2 3' nl 'probB 1 x 3' nl 'nr_sv']), 11, 9;
%!          damaged(good, 'nr_sv', ['probA 1 2 3' nl 'nr_sv']), 12, 0};
%! for c = 1:rows(cases)
%!   file = text_file(cases{c, 1});
%!   try
%!     pelko_load(file);
%!     error('no error for case %d', c);
%!   catch err
%!     where = regexp(err.message, '^line (\d+)(?:, column (\d+))?:', 'tokens', 'once');
%!     what = sprintf('case %d: %s', c, err.message);
%!     assert(strcmp(err.identifier, 'pelko:badFile'), what);
%!     assert(! isempty(where), what);
%!     where = [str2double(where(:)'), 0];
%!     assert(isequal(where(1:2), [cases{c, 2:3}]), what);
%!   end
%!   delete(file);
%! end

%!test  # damaged files load or fail with pelko:badFile, never otherwise
%! good = double(three_classes());
%! rand('state', 9);
%! noise = double(sprintf('0123456789:.-+e \n#x'));
%! for trial = 1:300
%!   text = good;
%!   for edit = 1:randi(3)
%!     at = randi(numel(text));
%!     switch randi(4)
%!       case 1
%!         text(at) = [];
%!       case 2
%!         text = [text(1:at), noise(randi(numel(noise))), text(at + 1:end)];
%!       case 3
%!         text(at) = noise(randi(numel(noise)));
%!       otherwise
%!         text = text(1:at);
%!     end
%!   end
%!   file = text_file(char(text));
%!   try
%!     model = pelko_load(file);
%!     pelko_predict(model, zeros(2, model.n_features));
%!   catch err
%!     assert(any(strcmp(err.identifier, {'pelko:badFile', 'pelko:outOfMemory'})), ...
%!            sprintf('%s: %s\n%s', err.identifier, err.message, char(text)));
%!   end
%!   delete(file);
%! end

%!error id=pelko:nargin pelko_load()
%!error id=pelko:fileError pelko_load(tempname())
%!error id=pelko:badOption pelko_load('x', 'NumFeatures', -2)

%!demo
%! % Save a three-class model, load it back: the same predictions.
%! X = [randn(40, 2); randn(40, 2) + 3; randn(40, 2) + [3, -3]];
%! y = kron([1; 2; 3], ones(40, 1));
%! model = pelko_train(X, y, 'C', 10, 'Gamma', 0.5);
%! file = [tempname() '.model'];
%! pelko_save(model, file);
%! loaded = pelko_load(file);
%! Z = 4 * rand(1000, 2) - 1;
%! printf('%d of %d predictions agree\n', sum(pelko_predict(loaded, Z) == pelko_predict(model, Z)), rows(Z));
%! delete(file);

%!test  # sigmoid and precomputed files: their kernels, and a precomputed body's faults named by line
%! sigmoid = strrep(strrep(three_classes(), 'polynomial', 'sigmoid'), sprintf('degree 2\n'), '');
%! model = pelko_load(text_file(sigmoid));
%! assert({model.kernel, model.kernel_code, model.kernel_params}, {'sigmoid', 3, [0.5 1]});
%! % Decision values in closed form: LIBSVM's pair (5, 1) from the
%! % support vectors of 5 (coefficient 1) and of 1 (coefficient 1).
%! z = [1 -1];
%! [~, scores] = pelko_predict(model, z);
%! k = tanh(0.5 * z * [1 2; 0 -1; 3 0; -2 0.5]' + 1);
%! assert(scores(1), k(1:3) * [0.5; 0; -0.5] - 0.25, 1e-12);
%! pre = sprintf(['svm_type c_svc\nkernel_type precomputed\nnr_class 2\ntotal_sv 3\n', ...
%!                'rho 0.5\nlabel 1 -1\nnr_sv 2 1\nSV\n0.5 0:4\n0.25 0:2\n-0.75 0:7\n']);
%! model = pelko_load(text_file(pre));
%! assert({model.kernel_code, model.sv_index, model.n_features}, {4, [4; 2; 7], 7});
%! assert(pelko_load(text_file(pre), 'NumFeatures', 9).n_features, 9);
%! Kz = reshape(1:18, 2, 9) / 10;
%! [~, scores] = pelko_predict(pelko_load(text_file(pre), 'NumFeatures', 9), Kz);
%! assert(scores, Kz(:, [4 2 7]) * [0.5; 0.25; -0.75] - 0.5, 1e-12);
%! % {body line, line named}
%! cases = {'0.5 4', 9;  '0.5 1:4', 9;  '0.5 0:x', 9;  '0.5 0.5 0:4', 9;  'x 0:4', 9;
%!          '0.5 0:0', 9};
%! for c = 1:rows(cases)
%!   text = strrep(pre, sprintf('0.5 0:4\n'), [cases{c, 1}, "\n"]);
%!   try
%!     pelko_load(text_file(text));
%!     error('test:accepted', 'case %d accepted', c);
%!   catch err
%!     assert(err.identifier, 'pelko:badFile');
%!     assert(! isempty(strfind(err.message, sprintf('line %d', cases{c, 2}))), err.message);
%!   end
%! end
%!error id=pelko:badOption pelko_load(text_file(sprintf(['svm_type c_svc\nkernel_type precomputed\nnr_class 2\ntotal_sv 1\nrho 0\nlabel 1 -1\nnr_sv 1 0\nSV\n1 0:4\n'])), 'NumFeatures', 3)

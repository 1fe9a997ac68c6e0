function [labels, dec, order] = pelko_ref_libsvm(Xtrain, ytrain, Xtest, args, kernel)
% Trains LIBSVM's svm-train with the option string ARGS on the rows of
% XTRAIN and labels YTRAIN (numbers), and returns svm-predict's labels of
% the rows of XTEST, and the decision values computed from the model file
% (sum of coef * kernel minus rho, KERNEL = {name, gamma, coef0, degree}
% as for pelko_ref_kernel): one column per pair (i, j) of ORDER, the
% model's label order, taken i < j in turn, positive for ORDER(i); one
% column for regression and one-class. Returns labels = [] when svm-train
% is not installed.
  dec = [];
  order = [];
  [labels, model] = pelko_ref_run(args, @(file) write_svmlight(file, Xtrain, ytrain), ...
                                  @(file) write_svmlight(file, Xtest, zeros(size(Xtest, 1), 1)));
  if isempty(model)
    return;
  end
  [rho, order, counts] = deal(model.rho, model.order, model.counts);
  [sv, coef] = support_vectors(model.body, size(Xtrain, 2));
  Kz = pelko_ref_kernel(Xtest, sv, kernel{:});
  if size(coef, 2) == 1
    dec = Kz * coef - rho;
    return;
  end
  % Pair (i, j): class i's support vectors weigh in with column j - 1,
  % class j's with column i.
  last = cumsum(counts);
  first = last - counts + 1;
  k = numel(counts);
  dec = zeros(size(Xtest, 1), numel(rho));
  p = 0;
  for i = 1:k
    for j = i + 1:k
      p = p + 1;
      si = first(i):last(i);
      sj = first(j):last(j);
      dec(:, p) = Kz(:, si) * coef(si, j - 1) + Kz(:, sj) * coef(sj, i) - rho(p);
    end
  end
end

function write_svmlight(file, X, y)
  fid = fopen(file, 'w');
  X = full(X);
  for i = 1:size(X, 1)
    fprintf(fid, '%.17g', y(i));
    fprintf(fid, ' %d:%.17g', [1:size(X, 2); X(i, :)]);
    fprintf(fid, '\n');
  end
  fclose(fid);
end

function [sv, coef] = support_vectors(body, d)
  entries = numel(strfind(strtrim(body{1}), ":"));
  ncoef = numel(strsplit(strtrim(body{1}))) - entries;   % then index:value
  sv = zeros(numel(body), d);
  coef = zeros(numel(body), ncoef);
  for i = 1:numel(body)
    words = strsplit(strtrim(body{i}));
    coef(i, :) = str2double(words(1:ncoef));
    for w = words(ncoef + 1:end)
      pair = sscanf(w{1}, '%d:%f');
      sv(i, pair(1)) = pair(2);
    end
  end
end

function [labels, dec, order] = pelko_ref_precomputed(K, ytrain, Kz, args)
% LIBSVM's svm-train -t 4 (a precomputed kernel) with the further options
% ARGS on the n-by-n kernel K of the training observations and their
% labels YTRAIN (numbers), and svm-predict's labels of the new observations
% whose kernel against the training ones is the m-by-n Kz; DEC the decision
% values computed from the model file (sum of coef * Kz(:, serial) - rho),
% for two classes (positive for ORDER(1)) or regression. labels = [] when
% svm-train is not installed.
  dec = [];
  order = [];
  [labels, model] = pelko_ref_run(['-t 4 ' args], @(file) write_precomputed(file, K, ytrain), ...
                                  @(file) write_precomputed(file, Kz, zeros(size(Kz, 1), 1)));
  if isempty(model)
    return;
  end
  [rho, order] = deal(model.rho, model.order);
  [serial, coef] = support_vectors(model.body);
  assert(size(coef, 2), 1, 'two classes or regression only');
  dec = Kz(:, serial) * coef - rho;
end

function write_precomputed(file, K, y)
  % "label 0:<row> 1:K(i,1) ... n:K(i,n)", every value written (LIBSVM reads
  % the kernel by position).
  fid = fopen(file, 'w');
  n = size(K, 2);
  for i = 1:size(K, 1)
    fprintf(fid, '%.17g 0:%d', y(i), i);
    fprintf(fid, ' %d:%.17g', [1:n; K(i, :)]);
    fprintf(fid, '\n');
  end
  fclose(fid);
end

function [serial, coef] = support_vectors(body)
  serial = zeros(numel(body), 1);
  coef = zeros(numel(body), 0);
  for i = 1:numel(body)
    words = strsplit(strtrim(body{i}));
    coef(i, 1:numel(words) - 1) = str2double(words(1:end - 1));
    serial(i) = sscanf(words{end}, '0:%d');
  end
end

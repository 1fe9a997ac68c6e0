function [labels, dec, order] = pelko_ref_precomputed(K, ytrain, Kz, args)
% LIBSVM's svm-train -t 4 (a precomputed kernel) with the further options
% ARGS on the n-by-n kernel K of the training observations and their
% labels YTRAIN (numbers), and svm-predict's labels of the new observations
% whose kernel against the training ones is the m-by-n Kz; DEC the decision
% values computed from the model file (sum of coef * Kz(:, serial) - rho),
% for two classes (positive for ORDER(1)) or regression. labels = [] when
% svm-train is not installed.
  labels = [];
  dec = [];
  order = [];
  if system('command -v svm-train > /dev/null 2>&1') ~= 0
    return;
  end
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_folder(work));
  train_file = fullfile(work, 'train');
  test_file = fullfile(work, 'test');
  model_file = fullfile(work, 'model');
  out_file = fullfile(work, 'out');
  write_precomputed(train_file, K, ytrain);
  write_precomputed(test_file, Kz, zeros(size(Kz, 1), 1));
  [status, text] = system(sprintf('svm-train -q -t 4 %s %s %s', args, train_file, model_file));
  assert(status, 0, text);
  [status, text] = system(sprintf('svm-predict -q %s %s %s', test_file, model_file, out_file));
  assert(status, 0, text);
  labels = load(out_file);
  [serial, coef, rho, order] = read_model(model_file);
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

function [serial, coef, rho, order] = read_model(file)
  lines = strsplit(strtrim(fileread(file)), "\n");
  at = find(strcmp(strtrim(lines), 'SV'), 1);
  rho = [];
  order = [];
  for k = 1:at - 1
    words = strsplit(strtrim(lines{k}));
    switch words{1}
      case 'rho'
        rho = str2double(words(2:end))';
      case 'label'
        order = str2double(words(2:end))';
    end
  end
  body = lines(at + 1:end);
  serial = zeros(numel(body), 1);
  coef = zeros(numel(body), 0);
  for i = 1:numel(body)
    words = strsplit(strtrim(body{i}));
    coef(i, 1:numel(words) - 1) = str2double(words(1:end - 1));
    serial(i) = sscanf(words{end}, '0:%d');
  end
end

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

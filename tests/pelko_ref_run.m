function [labels, model] = pelko_ref_run(args, write_train, write_test)
% LIBSVM's svm-train with the options ARGS on the training file that
% WRITE_TRAIN(path) writes, then svm-predict's labels of the file that
% WRITE_TEST(path) writes. MODEL holds the model file's header: rho,
% label order and nr_sv counts as columns ([] where absent), and its
% support-vector lines in body. labels = [] when svm-train is not installed.
  labels = [];
  model = [];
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
  write_train(train_file);
  write_test(test_file);
  [status, text] = system(sprintf('svm-train -q %s %s %s', args, train_file, model_file));
  assert(status, 0, text);
  [status, text] = system(sprintf('svm-predict -q %s %s %s', test_file, model_file, out_file));
  assert(status, 0, text);
  labels = load(out_file);
  model = model_parts(fileread(model_file));
end

function model = model_parts(text)
  lines = strsplit(strtrim(text), "\n");
  at = find(strcmp(strtrim(lines), 'SV'), 1);
  model = struct('rho', [], 'order', [], 'counts', [], 'body', {lines(at + 1:end)});
  for k = 1:at - 1
    words = strsplit(strtrim(lines{k}));
    switch words{1}
      case 'rho'
        model.rho = str2double(words(2:end))';
      case 'label'
        model.order = str2double(words(2:end))';
      case 'nr_sv'
        model.counts = str2double(words(2:end))';
    end
  end
end

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

## nu_bench: nu-classification through the toolbox against LIBSVM's
## svm-train -s 1, the whole job side by side: the data file in, the model
## file out.
##
##   octave-cli bench/nu_bench.m [MEXDIR] [--quick]
##
## For each data set, each repetition runs, in an order rotated per
## repetition:
##   ours      pelko_read(file); pelko_train(..., 'Type', 'nu-classification',
##             'Nu', nu, 'Gamma', g, 'Threads', T); pelko_save(model, out),
##             timed with tic/toc in this process, for T = 4 and T = 1
##   libsvm    svm-train -s 1 -n nu -t 2 -g g -e 0.001 -m 1024 file out, timed
##             as a process (its start is a few milliseconds)
## Both stop at a gap of 1e-3 and cache 1024 MB of rows. The table gives
## medians, the number of support vectors of each, and how many test
## labels svm-predict gives the same from either model file. The uptime
## before the runs goes with the figures: the machine may be shared.
## Results go to bench/results/nu_bench.txt as well.
1;

function [X, y] = gaussian_set (n, d, seed)
  ## Two overlapping Gaussian classes in d dimensions, labels 1 and 2.
  randn ("state", seed);
  half = floor (n / 2);
  shift = [0.8, zeros(1, d - 1)];
  X = [randn(half, d) - shift; randn(n - half, d) + shift];
  y = [ones(half, 1); 2 * ones(n - half, 1)];
endfunction

function v = idx_read (file, header_words)
  ## An idx file of Debian's dataset-fashion-mnist, gunzipped here.
  tmp = [tempname() ".gz"];
  copyfile (file, tmp);
  gunzip (tmp);
  raw = tmp(1:end - 3);
  fid = fopen (raw, "r", "ieee-be");
  header = fread (fid, header_words, "int32");
  v = fread (fid, Inf, "uint8=>double");
  fclose (fid);
  delete (raw);
  if (header_words == 4)
    v = reshape (v, header(3) * header(4), header(2))';
  endif
endfunction

function [X, y] = fashion_set (classes, per_class)
  ## The first PER_CLASS training images of each of CLASSES (0-based
  ## labels of fashion-mnist), pixels scaled to [0, 1].
  dir = "/usr/share/datasets/fashion-mnist";
  images = idx_read (fullfile (dir, "train-images-idx3-ubyte.gz"), 4);
  labels = idx_read (fullfile (dir, "train-labels-idx1-ubyte.gz"), 2);
  keep = [];
  for c = classes
    keep = [keep; find(labels == c, per_class)];
  endfor
  keep = sort (keep);
  X = images(keep, :) / 255;
  y = labels(keep) + 1;
endfunction

function seconds = run_ours (file, out, nu, gamma, threads)
  t = tic ();
  [labels, X] = pelko_read (file);
  model = pelko_train (X, labels, "Type", "nu-classification", "Nu", nu, ...
                       "Gamma", gamma, "Threads", threads, "CacheSize", 1024);
  pelko_save (model, out);
  seconds = toc (t);
endfunction

function seconds = run_libsvm (file, out, nu, gamma)
  t = tic ();
  [status, text] = system (sprintf ("svm-train -q -s 1 -n %g -t 2 -g %g -e 0.001 -m 1024 %s %s", ...
                                    nu, gamma, file, out));
  seconds = toc (t);
  if (status != 0)
    error ("svm-train: %s", text);
  endif
endfunction

function labels = svm_predict (test, model_file)
  out = [tempname() ".out"];
  [status, text] = system (sprintf ("svm-predict -q %s %s %s", test, model_file, out));
  if (status != 0)
    error ("svm-predict: %s", text);
  endif
  labels = load (out);
  delete (out);
endfunction

function n = total_sv (model_file)
  n = str2double (regexp (fileread (model_file), "total_sv (\\d+)", "tokens", "once"){1});
endfunction

args = argv ();
quick = any (strcmp (args, "--quick"));
args = args(! strcmp (args, "--quick"));
here = fileparts (mfilename ("fullpath"));
mexdir = fullfile (here, "..", "build", "mex");
if (! isempty (args))
  mexdir = args{1};
endif
addpath (fullfile (here, "..", "inst"));
addpath (make_absolute_filename (mexdir));   # gunzip changes folder on the way

reps = 3;
n_gauss = 8000;
per_class = 2000;
if (quick)
  reps = 1;
  n_gauss = 2000;
  per_class = 500;
endif
[~, load_text] = system ("uptime");
sets = {};
[X, y] = gaussian_set (n_gauss + 1000, 10, 1);
sets(end + 1, :) = {sprintf("generated, 2 classes, %d x 10", n_gauss), X, y, n_gauss, 0.3, 0.1};
[X, y] = fashion_set ([0 6], per_class + 250);
sets(end + 1, :) = {sprintf("fashion-mnist T-shirt/shirt, %d x 784", 2 * per_class), X, y, ...
                    2 * per_class, 0.4, 0.02};
[X, y] = fashion_set (0:9, per_class / 2 + 100);
sets(end + 1, :) = {sprintf("fashion-mnist 10 classes, %d x 784", 5 * per_class), X, y, ...
                    5 * per_class, 0.2, 0.02};

work = tempname ();
mkdir (work);
report = {sprintf("nu-classification, whole job, median of %d; uptime before: %s", reps, strtrim (load_text))};
report{end + 1} = "| data | nu | pelko_train, 4 threads | pelko_train, 1 thread | svm-train -s 1 | SVs ours / LIBSVM | same test labels |";
report{end + 1} = "|---|---|---|---|---|---|---|";
for s = 1:rows (sets)
  [name, X, y, n, nu, gamma] = deal (sets{s, :});
  perm = randperm (rows (X));     # a mixed order of the classes, as files have them
  train = perm(1:n);
  test = perm(n + 1:end);
  file = fullfile (work, "train");
  test_file = fullfile (work, "test");
  pelko_write (file, y(train), X(train, :));
  pelko_write (test_file, y(test), X(test, :));
  ours_model = fullfile (work, "ours.model");
  theirs_model = fullfile (work, "theirs.model");
  times = zeros (reps, 3);
  runs = {@() run_ours(file, ours_model, nu, gamma, 4), ...
          @() run_ours(file, ours_model, nu, gamma, 1), ...
          @() run_libsvm(file, theirs_model, nu, gamma)};
  for r = 1:reps
    order = circshift (1:3, r - 1);
    for k = order
      times(r, k) = runs{k}();
    endfor
  endfor
  same = mean (svm_predict (test_file, ours_model) == svm_predict (test_file, theirs_model));
  m = median (times, 1);
  report{end + 1} = sprintf ("| %s | %g | %.2f s | %.2f s | %.2f s | %d / %d | %.4f |", name, nu, ...
                             m(1), m(2), m(3), total_sv (ours_model), total_sv (theirs_model), same);
  printf ("%s\n", report{end});
  fflush (stdout);
endfor
[~, load_text] = system ("uptime");
report{end + 1} = sprintf ("uptime after: %s", strtrim (load_text));
confirm_recursive_rmdir (false);
rmdir (work, "s");
text = strjoin (report, "\n");
printf ("%s\n", text);
if (! quick)
  fid = fopen (fullfile (here, "results", "nu_bench.txt"), "w");
  fprintf (fid, "%s\n", text);
  fclose (fid);
endif

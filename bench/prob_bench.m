## prob_bench: training with probabilities, pelko_train(..., 'Probability',
## true) on all threads, against LIBSVM's svm-train -b 1, side by side in
## one run; the plain training of each beside it, and the held-out log loss.
##
##   octave-cli bench/prob_bench.m [<modules>]     # from the checkout's root
##
## Data (drawn here, seeded): "two", 5000 training and 5000 test points of
## two overlapping Gaussian classes in 10 dimensions (means -0.3 and +0.3 in
## every coordinate), C = 1; "ten", 6000 training and 5000 test points of
## ten Gaussian classes in 16 dimensions (unit variance, centres drawn with
## standard deviation 0.6), C = 10. Gamma = 1/(d var(X)) of the training
## set, tolerance 1e-3, cache 1024 MB on both sides. Each repetition (three)
## runs the four jobs in a rotated order; the medians are printed. Ours are
## timed with tic/toc around the call; LIBSVM's around svm-train as a
## process (reading its data file and writing the model included; the file
## is written beforehand). Run under timeout -s KILL.
1;

function [X, y, Z, truth] = problem (kind)
  randn ("state", 71);
  rand ("state", 71);
  switch kind
    case "two"
      draw = @(n) [randn(n, 10) - 0.3; randn(n, 10) + 0.3];
      X = draw (2500);
      Z = draw (2500);
      y = [ones(2500, 1); 2 * ones(2500, 1)];
      truth = y;
    otherwise
      centres = 0.6 * randn (10, 16);
      draw = @(n) randn (10 * n, 16) + kron (centres, ones (n, 1));
      X = draw (600);
      Z = draw (500);
      y = kron ((1:10)', ones (600, 1));
      truth = kron ((1:10)', ones (500, 1));
  endswitch
endfunction

function loss = log_loss (prob, truth)
  loss = -mean (log (prob(sub2ind (size (prob), (1:rows (prob))', truth))));
endfunction

function write_data (file, y, X)
  fid = fopen (file, "w");
  for i = 1:rows (X)
    fprintf (fid, "%d", y(i));
    fprintf (fid, " %d:%.17g", [1:columns(X); X(i, :)]);
    fprintf (fid, "\n");
  endfor
  fclose (fid);
endfunction

function prob = svm_predict_b (model_file, test_file, out_file)
  [status, text] = system (sprintf ("svm-predict -q -b 1 %s %s %s", test_file, model_file, out_file));
  assert (status, 0, text);
  lines = strsplit (strtrim (fileread (out_file)), "\n");
  order = str2double (strsplit (strtrim (strrep (lines{1}, "labels", ""))));
  values = str2num (strjoin (lines(2:end), "\n"));
  prob = zeros (rows (values), numel (order));
  prob(:, order) = values(:, 2:end);
endfunction

args = argv ();
modules = fullfile ("build", "mex");
if (! isempty (args))
  modules = args{1};
endif
addpath (fullfile (pwd (), "inst"));
addpath (modules);
warning ("off", "all");
work = tempname ();
mkdir (work);
printf ("uptime at start: %s", nthargout (2, @system, "uptime"));
jobs = {"two", 1; "ten", 10};
for j = 1:rows (jobs)
  [kind, C] = deal (jobs{j, :});
  [X, y, Z, truth] = problem (kind);
  G = 1 / (columns (X) * var (X(:), 1));
  train_file = fullfile (work, [kind ".train"]);
  test_file = fullfile (work, [kind ".test"]);
  model_file = fullfile (work, [kind ".model"]);
  write_data (train_file, y, X);
  write_data (test_file, truth, Z);
  libsvm = sprintf ("svm-train -q -s 0 -t 2 -c %g -g %.17g -e 0.001 -m 1024", C, G);
  runs = {@() pelko_train (X, y, "C", C, "Gamma", G, "Probability", true), "ours -b";
          @() system (sprintf ("%s -b 1 %s %s", libsvm, train_file, model_file)), "LIBSVM -b";
          @() pelko_train (X, y, "C", C, "Gamma", G), "ours";
          @() system (sprintf ("%s %s %s.plain", libsvm, train_file, model_file)), "LIBSVM"};
  seconds = zeros (3, rows (runs));
  for r = 1:3
    for k = circshift (1:rows (runs), r - 1)
      tic ();
      out = runs{k, 1} ();
      seconds(r, k) = toc ();
      if (k == 1)
        model = out;
      endif
    endfor
  endfor
  t = median (seconds);
  [~, ~, ours] = pelko_predict (model, Z);
  theirs = svm_predict_b (model_file, test_file, fullfile (work, "out"));
  printf ("%s: n %d, d %d, %d classes, C %g, gamma %.4g; uptime %s", kind, rows (X), columns (X), ...
          max (y), C, G, nthargout (2, @system, "uptime"));
  printf ("  seconds (median of 3): ours -b %.2f, LIBSVM -b 1 %.2f, ratio %.3f | plain: ours %.2f, LIBSVM %.2f, ratio %.3f\n", ...
          t(1), t(2), t(1) / t(2), t(3), t(4), t(3) / t(4));
  printf ("  all seconds: %s\n", mat2str (seconds, 4));
  printf ("  held-out log loss: ours %.4f, LIBSVM %.4f; accuracy of the most probable class: ours %.4f, LIBSVM %.4f\n", ...
          log_loss (ours, truth), log_loss (theirs, truth), mean (nthargout (2, @max, ours, [], 2) == truth), ...
          mean (nthargout (2, @max, theirs, [], 2) == truth));
endfor
confirm_recursive_rmdir (false);
rmdir (work, "s");

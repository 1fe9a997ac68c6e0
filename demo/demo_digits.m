## -*- texinfo -*-
## @deftypefn {} {@var{result} =} demo_digits (@var{csvgz}, @var{pngfile})
## Ten-class Gaussian-kernel SVM (one-vs-one, 45 pairs) on the 8x8
## handwritten digits table: a fixed-seed stratified split, 70 % for
## training, per-class accuracy on the rest, and a picture of the confusion
## matrix written to @var{pngfile}.
## @end deftypefn

function result = demo_digits (csvgz, pngfile)
  seed = 1797;
  train_fraction = 0.7;
  C = 10;                              # gamma: the default, 1/(64 var(X))

  [X, y] = read_table (csvgz);
  printf ("\n== Handwritten digits (8x8): ten-class Gaussian-kernel SVM ==\n");
  printf ("data: %s\n", csvgz);
  printf ("%d images of %d pixels (0..16), %d classes\n",
          rows (X), columns (X), numel (unique (y)));

  rand ("state", seed);
  [itrain, itest] = stratified_split (y, train_fraction);
  printf ("split (seed %d): %d training, %d test images\n",
          seed, numel (itrain), numel (itest));

  model = pelko_train (X(itrain, :), y(itrain), "C", C);
  predicted = pelko_predict (model, X(itest, :));
  actual = y(itest);
  [seconds, iterations] = solve_summary (model);
  accuracy = mean (predicted == actual);
  baseline = nearest_centroid_accuracy (X(itrain, :), y(itrain),
                                        X(itest, :), actual);

  printf ("one-vs-one: %d pairs, gamma = %.3g, C = %g; %d support vectors ",
          rows (model.pairs), model.gamma, C, numel (model.sv_index));
  printf ("shared by all pairs; %d steps, solve time %.4f s\n",
          iterations, seconds);
  printf ("test accuracy %.2f %% (%d of %d); nearest class mean %.2f %%\n",
          100 * accuracy, sum (predicted == actual), numel (actual),
          100 * baseline);

  classes = model.classes;
  confusion = confusion_counts (actual, predicted, classes);
  print_per_class (classes, confusion);
  save_figure (draw_confusion (classes, confusion, accuracy), pngfile);

  ## Gaussian SVMs reach about 98-99 % here; far less means a broken
  ## one-vs-one vote or label mapping rather than a hard split.
  if (accuracy < 0.95)
    error ("demo_digits: test accuracy %.2f %% is implausibly low",
           100 * accuracy);
  endif

  result = struct ("accuracy", accuracy, "nsv", numel (model.sv_index),
                   "seconds", seconds, "png", pngfile);
endfunction

## One image per line: 64 pixel counts, row by row, then the digit.
function [X, y] = read_table (csvgz)
  scratch = tempname ();
  unpacked = gunzip (csvgz, scratch);
  M = dlmread (unpacked{1}, ",");
  confirm_recursive_rmdir (false, "local");
  rmdir (scratch, "s");
  X = M(:, 1:end-1);
  y = M(:, end);
endfunction

function accuracy = nearest_centroid_accuracy (Xtrain, ytrain, Xtest, ytest)
  classes = unique (ytrain);
  distance = zeros (rows (Xtest), numel (classes));
  for k = 1:numel (classes)
    centre = mean (Xtrain(ytrain == classes(k), :));
    distance(:, k) = sum ((Xtest - centre) .^ 2, 2);
  endfor
  [~, nearest] = min (distance, [], 2);
  accuracy = mean (classes(nearest) == ytest);
endfunction

## confusion(i, j): test images of class i predicted as class j.
function confusion = confusion_counts (actual, predicted, classes)
  [~, i] = ismember (actual, classes);
  [~, j] = ismember (predicted, classes);
  confusion = accumarray ([i, j], 1, numel (classes) * [1 1]);
endfunction

function print_per_class (classes, confusion)
  printf ("per-class accuracy (test):\n");
  printf ("  %5s %7s %8s %9s  %s\n", "digit", "images", "correct",
          "accuracy", "mistaken for");
  for k = 1:numel (classes)
    total = sum (confusion(k, :));
    correct = confusion(k, k);
    wrong = confusion(k, :);
    wrong(k) = 0;
    mistakes = "";
    for j = find (wrong)
      mistakes = [mistakes, sprintf("%d (%dx) ", classes(j), wrong(j))];
    endfor
    printf ("  %5d %7d %8d %8.1f%%  %s\n", classes(k), total, correct,
            100 * correct / total, mistakes);
  endfor
endfunction

## ---- picture ----

## Cells shaded by the share of the true class's images, counts written in;
## mistakes in red so that a single one stands out next to the diagonal.
function fig = draw_confusion (classes, confusion, accuracy)
  fig = figure ("visible", "off", "paperunits", "inches",
                "paperposition", [0 0 10 7.5]);
  share = confusion ./ sum (confusion, 2);
  imagesc (classes, classes, share, [0 1]);
  t = linspace (0, 1, 256)';
  colormap (1 - t * [0.85 0.65 0.3]);  # white (none) to dark blue (all)
  axis square;
  set (gca (), "xtick", classes, "ytick", classes, "ticklength", [0 0],
       "fontsize", 12);
  xlabel ("predicted digit");
  ylabel ("true digit");
  title (sprintf ("Digits, one-vs-one SVM: %d test images, accuracy %.2f%%",
                  sum (confusion(:)), 100 * accuracy));
  bar = colorbar ();
  ylabel (bar, "share of the true digit's images");
  for i = 1:numel (classes)
    for j = 1:numel (classes)
      if (confusion(i, j) == 0)
        continue;
      endif
      if (i == j)
        colour = "w";
      else
        colour = [0.8 0 0];
      endif
      text (classes(j), classes(i), sprintf ("%d", confusion(i, j)),
            "horizontalalignment", "center", "color", colour,
            "fontsize", 12, "fontweight", "bold");
    endfor
  endfor
endfunction

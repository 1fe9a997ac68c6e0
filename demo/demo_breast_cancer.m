## -*- texinfo -*-
## @deftypefn {} {@var{result} =} demo_breast_cancer (@var{csvfile})
## Gaussian-kernel SVM on the Wisconsin diagnostic breast cancer table.
##
## A fixed-seed split keeps 70 % of the samples (stratified by class) for
## training and 30 % for testing.  The models standardise the features with
## their training data's mean and standard deviation.  gamma and C are
## chosen by 5-fold cross-validation (@code{pelko_crossval}) on the training
## part over a small grid; the final model is trained on the whole training
## part and scored once on the test part.
## @end deftypefn

function result = demo_breast_cancer (csvfile)
  seed = 20240;                        # fixed: the split and the folds repeat
  train_fraction = 0.7;
  nfolds = 5;
  ## With 30 standardised features |u - v|^2 is about 60 on average, so
  ## gamma near 1/30 gives kernel values of order exp(-2); the grid brackets it.
  gammas = [0.003 0.01 0.03 0.1];
  Cs = [0.3 1 3 10 30 100];

  [X, y] = read_table (csvfile);       # X: samples by features, y: +1/-1
  printf ("\n== Breast cancer (Wisconsin diagnostic): Gaussian-kernel SVM ==\n");
  printf ("data: %s\n", csvfile);
  printf ("%d samples, %d features; %d malignant (+1), %d benign (-1)\n",
          rows (X), columns (X), sum (y > 0), sum (y < 0));

  rand ("state", seed);
  [itrain, itest] = stratified_split (y, train_fraction);
  Xtrain = X(itrain, :);
  Xtest = X(itest, :);
  ytrain = y(itrain);
  ytest = y(itest);
  printf ("split (seed %d): %d training, %d test samples\n",
          seed, numel (itrain), numel (itest));

  cv = pelko_crossval (Xtrain, ytrain, "C", Cs, "Gamma", gammas,
                       "KFold", nfolds, "Seed", seed, "Standardize", true);
  print_grid (cv, nfolds);
  gamma = cv.best.Gamma;
  C = cv.best.C;
  printf ("chosen: gamma = %g, C = %g (cross-validation accuracy %.2f %%)\n",
          gamma, C, 100 * cv.best.score);

  printf ("training on all %d training samples; solver progress:\n",
          numel (itrain));
  model = pelko_train (Xtrain, ytrain, "C", C, "Gamma", gamma,
                       "Standardize", true, "Verbose", 1);
  predicted = pelko_predict (model, Xtest);
  accuracy = mean (predicted == ytest);
  train_accuracy = mean (pelko_predict (model, Xtrain) == ytrain);
  baseline = nearest_centroid_accuracy (Xtrain, ytrain, Xtest, ytest);
  majority = max (mean (ytest > 0), mean (ytest < 0));
  [seconds, iterations] = solve_summary (model);
  nsv = numel (model.sv_index);
  bounded = sum (abs (model.coefficients) >= C * (1 - 1e-9));

  printf ("\nresults\n");
  printf ("  test accuracy:        %6.2f %%  (%d of %d correct)\n",
          100 * accuracy, sum (predicted == ytest), numel (ytest));
  printf ("  training accuracy:    %6.2f %%\n", 100 * train_accuracy);
  printf ("  support vectors:      %d of %d (%d at the bound C)\n",
          nsv, numel (ytrain), bounded);
  printf ("  solve:                %.4f s, %d steps, dual objective %.6f\n",
          seconds, iterations, model.info.objective);
  printf ("  baselines (test):     nearest class mean %.2f %%, majority class %.2f %%\n",
          100 * baseline, 100 * majority);
  print_confusion (predicted, ytest);

  ## A Gaussian SVM on this table scores about 95-98 %; far less means a
  ## broken kernel, solver or sign convention rather than bad luck.
  if (accuracy < 0.90)
    error ("demo_breast_cancer: test accuracy %.2f %% is implausibly low",
           100 * accuracy);
  endif

  result = struct ("accuracy", accuracy, "nsv", nsv, "seconds", seconds,
                   "gamma", gamma, "C", C, "baseline", baseline);
endfunction

## ---- data ----

## The first line is "<samples>,<features>,<name of 0>,<name of 1>"; class 0
## is malignant, which becomes the positive class here.
function [X, y] = read_table (csvfile)
  M = dlmread (csvfile, ",", 1, 0);
  X = M(:, 1:end-1);
  y = 1 - 2 * M(:, end);
endfunction

## ---- model selection ----

## Rows gamma, columns C, as the grid is read: along a row every fold's
## solves start from the previous C's solution.
function print_grid (cv, nfolds)
  printf ("%d-fold cross-validation accuracy (%%) on the training part ",
          nfolds);
  printf ("(%d solver steps, %.2f s in all):\n", sum (cv.iterations(:)),
          cv.seconds);
  printf ("  %-8s", "gamma\\C");
  printf ("%8g", cv.C);
  printf ("\n");
  for g = 1:numel (cv.Gamma)
    printf ("  %-8g", cv.Gamma(g));
    printf ("%8.2f", 100 * cv.score(:, g));
    printf ("\n");
  endfor
endfunction

## ---- reporting ----

## The same standardisation as the models', from the training part.
function accuracy = nearest_centroid_accuracy (Xtrain, ytrain, Xtest, ytest)
  mu = mean (Xtrain);
  sd = std (Xtrain);
  sd(sd == 0) = 1;
  Xtrain = (Xtrain - mu) ./ sd;
  Xtest = (Xtest - mu) ./ sd;
  dplus = sum ((Xtest - mean (Xtrain(ytrain > 0, :))) .^ 2, 2);
  dminus = sum ((Xtest - mean (Xtrain(ytrain < 0, :))) .^ 2, 2);
  predicted = 2 * (dplus < dminus) - 1;
  accuracy = mean (predicted == ytest);
endfunction

function print_confusion (predicted, actual)
  printf ("  confusion (test):     rows actual, columns predicted\n");
  printf ("                        %10s %10s\n", "malignant", "benign");
  printf ("              malignant %10d %10d\n",
          sum (actual > 0 & predicted > 0), sum (actual > 0 & predicted <= 0));
  printf ("                 benign %10d %10d\n",
          sum (actual < 0 & predicted > 0), sum (actual < 0 & predicted <= 0));
endfunction

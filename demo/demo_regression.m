## -*- texinfo -*-
## @deftypefn {} {@var{result} =} demo_regression (@var{datagz}, @var{targetgz}, @var{pngfile})
## Epsilon-insensitive support vector regression with a Gaussian kernel on
## the diabetes table (442 patients, 10 baseline variables, disease
## progression a year later): a fixed-seed split, 75 % for training, C and
## gamma chosen by 5-fold cross-validation on the training part, scored on
## the rest against least squares and the mean; predictions against truth
## drawn to @var{pngfile}.
## @end deftypefn

function result = demo_regression (datagz, targetgz, pngfile)
  seed = 442;
  train_fraction = 0.75;
  nfolds = 5;
  ## The target spans about 25-350 with a standard deviation near 77: the
  ## tube is a tenth of that, and C brackets the target's own scale.
  epsilon = 10;
  Cs = [10 30 100 300];
  ## Ten standardised variables: |u - v|^2 is about 20 on average.
  gammas = [0.003 0.01 0.03 0.1];

  X = read_gz (datagz);
  y = read_gz (targetgz);
  printf ("\n== Diabetes progression: Gaussian-kernel support vector regression ==\n");
  printf ("data: %s, %s\n", datagz, targetgz);
  printf ("%d patients, %d variables; target %g..%g (mean %.1f, sd %.1f)\n",
          rows (X), columns (X), min (y), max (y), mean (y), std (y));

  rand ("state", seed);
  order = randperm (rows (X));
  ntrain = round (train_fraction * rows (X));
  itrain = sort (order(1:ntrain));
  itest = sort (order(ntrain+1:end));
  Xtrain = X(itrain, :);
  ytrain = y(itrain);
  Xtest = X(itest, :);
  ytest = y(itest);
  printf ("split (seed %d): %d training, %d test patients\n",
          seed, numel (itrain), numel (itest));

  cv = pelko_crossval (Xtrain, ytrain, "Type", "regression", "C", Cs,
                       "Gamma", gammas, "Epsilon", epsilon, "KFold", nfolds,
                       "Seed", seed, "Standardize", true);
  print_grid (cv, nfolds);
  gamma = cv.best.Gamma;
  C = cv.best.C;
  printf ("chosen: gamma = %g, C = %g, epsilon = %g\n", gamma, C, epsilon);

  model = pelko_train (Xtrain, ytrain, "Type", "regression", "C", C,
                       "Gamma", gamma, "Epsilon", epsilon,
                       "Standardize", true);
  predicted = pelko_predict (model, Xtest);
  [seconds, iterations] = solve_summary (model);
  linear = least_squares (Xtrain, ytrain, Xtest);
  svr = scores (predicted, ytest);
  lsq = scores (linear, ytest);
  mean_only = scores (repmat (mean (ytrain), size (ytest)), ytest);

  printf ("%d support vectors of %d (2n = %d dual variables), %d steps, solve time %.4f s\n",
          numel (model.sv_index), ntrain, 2 * ntrain, iterations, seconds);
  printf ("test set:               %8s %8s %8s\n", "R^2", "RMSE", "MAE");
  printf ("  Gaussian SVR          %8.3f %8.2f %8.2f\n", svr.r2, svr.rmse, svr.mae);
  printf ("  linear least squares  %8.3f %8.2f %8.2f\n", lsq.r2, lsq.rmse, lsq.mae);
  printf ("  training mean         %8.3f %8.2f %8.2f\n",
          mean_only.r2, mean_only.rmse, mean_only.mae);
  printf ("  inside the tube (|error| <= epsilon): %.1f %% of the test patients\n",
          100 * mean (abs (predicted - ytest) <= epsilon));

  save_figure (draw (ytest, predicted, linear, svr, lsq, epsilon, C, gamma),
               pngfile);

  ## These ten variables explain about 40-50 % of the variance in published
  ## fits; an SVR far below least squares means a broken regression dual.
  if (svr.r2 < lsq.r2 - 0.1)
    error ("demo_regression: R^2 %.3f is implausibly far below least squares' %.3f",
           svr.r2, lsq.r2);
  endif

  result = struct ("r2", svr.r2, "rmse", svr.rmse, "r2_linear", lsq.r2,
                   "nsv", numel (model.sv_index), "seconds", seconds,
                   "png", pngfile);
endfunction

## Whitespace-separated numbers, one row per patient.
function M = read_gz (file)
  scratch = tempname ();
  unpacked = gunzip (file, scratch);
  M = dlmread (unpacked{1});
  confirm_recursive_rmdir (false, "local");
  rmdir (scratch, "s");
endfunction

function s = scores (predicted, actual)
  err = predicted - actual;
  s.rmse = sqrt (mean (err .^ 2));
  s.mae = mean (abs (err));
  s.r2 = 1 - sum (err .^ 2) / sum ((actual - mean (actual)) .^ 2);
endfunction

## Ordinary least squares with an intercept, the reference a linear model
## reaches on the same split.
function yhat = least_squares (Xtrain, ytrain, Xtest)
  w = [ones(rows (Xtrain), 1), Xtrain] \ ytrain;
  yhat = [ones(rows (Xtest), 1), Xtest] * w;
endfunction

## Rows gamma, columns C; the root of the mean squared error over the
## held-out predictions, in the target's units.
function print_grid (cv, nfolds)
  printf ("%d-fold cross-validation RMSE on the training part ", nfolds);
  printf ("(%d solver steps, %.2f s in all):\n", sum (cv.iterations(:)),
          cv.seconds);
  printf ("  %-8s", "gamma\\C");
  printf ("%8g", cv.C);
  printf ("\n");
  for g = 1:numel (cv.Gamma)
    printf ("  %-8g", cv.Gamma(g));
    printf ("%8.2f", sqrt (cv.score(:, g)));
    printf ("\n");
  endfor
endfunction

## ---- picture ----

function fig = draw (actual, predicted, linear, svr, lsq, epsilon, C, gamma)
  fig = figure ("visible", "off", "paperunits", "inches",
                "paperposition", [0 0 10 7.5]);
  lo = 0;
  hi = 10 * ceil (max ([actual; predicted; linear]) / 10) + 10;
  hold on;
  ## The tube of the loss: predictions inside it cost nothing.
  fill ([lo hi hi lo], [lo - epsilon, hi - epsilon, hi + epsilon, lo + epsilon],
        [0.88 0.92 1], "edgecolor", "none");
  hd = plot ([lo hi], [lo hi], "k-", "linewidth", 1.5);
  hl = plot (actual, linear, "s", "markersize", 5, "color", [0.6 0.6 0.6]);
  hs = plot (actual, predicted, "o", "markersize", 6, "color", [0.1 0.25 0.75],
             "markerfacecolor", [0.35 0.55 1]);
  hold off;
  axis ([lo hi lo hi], "square");
  box on;
  set (gca (), "fontsize", 12);
  xlabel ("true disease progression (test patients)");
  ylabel ("predicted");
  title (sprintf ("Diabetes: Gaussian SVR (C = %g, gamma = %g, epsilon = %g), %d test patients",
                  C, gamma, epsilon, numel (actual)));
  legend ([hs, hl, hd],
          {sprintf("SVR: R^2 = %.2f, RMSE = %.1f", svr.r2, svr.rmse), ...
           sprintf("least squares: R^2 = %.2f, RMSE = %.1f", lsq.r2, lsq.rmse), ...
           "prediction = truth (shaded: within epsilon)"},
          "location", "northwest");
endfunction

## -*- texinfo -*-
## @deftypefn {} {@var{result} =} demo_2d (@var{pngfile})
## Gaussian-kernel SVM on two interleaved, noisy half-moons (fixed seed) and
## a picture of it: the decision boundary f = 0, the margins f = -1 and
## f = +1, the two classes and the support vectors, written to @var{pngfile}.
## @end deftypefn

function result = demo_2d (pngfile)
  seed = 7;
  per_class = 100;
  noise = 0.18;
  gamma = 2;                           # moons have radius 1: a bend per unit
  C = 10;

  printf ("\n== Two moons: Gaussian-kernel SVM in the plane ==\n");
  randn ("state", seed);
  rand ("state", seed);
  [X, y] = two_moons (per_class, noise);
  model = pelko_train (X, y, "C", C, "Gamma", gamma);
  train_accuracy = mean (pelko_predict (model, X) == y);
  nsv = numel (model.sv_index);
  seconds = solve_summary (model);
  printf ("%d points, gamma = %g, C = %g: %d support vectors (%d at the bound), ",
          numel (y), gamma, C, nsv,
          sum (abs (model.coefficients) >= C * (1 - 1e-9)));
  printf ("training accuracy %.1f %%, solve time %.4f s\n",
          100 * train_accuracy, seconds);

  [xs, ys, F] = decision_grid (model, X, 300);
  save_figure (draw (X, y, model, xs, ys, F, train_accuracy), pngfile);

  result = struct ("nsv", nsv, "train_accuracy", train_accuracy,
                   "seconds", seconds, "png", pngfile);
endfunction

## One point per row.  Upper moon (+1): the upper half of the unit circle;
## lower moon (-1): the same arc flipped and shifted by (1, 0.5), so each
## reaches into the other.
function [X, y] = two_moons (per_class, noise)
  t = pi * rand (1, per_class);
  upper = [cos(t); sin(t)];
  t = pi * rand (1, per_class);
  lower = [1 - cos(t); 0.5 - sin(t)];
  X = ([upper, lower] + noise * randn (2, 2 * per_class))';
  y = [ones(per_class, 1); -ones(per_class, 1)];
endfunction

function [xs, ys, F] = decision_grid (model, X, steps)
  pad = 0.4;
  xs = linspace (min (X(:, 1)) - pad, max (X(:, 1)) + pad, steps);
  ys = linspace (min (X(:, 2)) - pad, max (X(:, 2)) + pad, steps);
  [GX, GY] = meshgrid (xs, ys);
  [~, scores] = pelko_predict (model, [GX(:), GY(:)]);
  F = reshape (scores, size (GX));
endfunction

## ---- picture ----

function fig = draw (X, y, model, xs, ys, F, train_accuracy)
  fig = figure ("visible", "off", "paperunits", "inches",
          "paperposition", [0 0 12 7.5]);
  hold on;
  shade_regions (xs, ys, F);
  [bx, by] = level_curve (xs, ys, F, 0);
  [px, py] = level_curve (xs, ys, F, 1);
  [nx, ny] = level_curve (xs, ys, F, -1);
  hb = plot (bx, by, "k-", "linewidth", 4);
  ## Coloured as their classes: a long dash pattern looks solid in the legend.
  hmp = plot (px, py, "--", "color", [0.05 0.2 0.65], "linewidth", 3);
  hmn = plot (nx, ny, "--", "color", [0.7 0.1 0.05], "linewidth", 3);
  pos = (y > 0);
  hp = plot (X(pos, 1), X(pos, 2), "o", "markersize", 5,
             "color", [0.05 0.25 0.75], "markerfacecolor", [0.25 0.5 1]);
  hn = plot (X(! pos, 1), X(! pos, 2), "s", "markersize", 5,
             "color", [0.65 0.1 0.05], "markerfacecolor", [1 0.45 0.35]);
  sv = model.support_vectors;
  hs = plot (sv(:, 1), sv(:, 2), "o", "markersize", 11,
             "color", [0 0 0], "linewidth", 1.3);
  hold off;
  axis ([xs(1) xs(end) ys(1) ys(end)]);
  box on;
  xlabel ("feature x_1");
  ylabel ("feature x_2");
  ## One line: the gnuplot toolkit drops or chokes on multi-line titles.
  title (sprintf (["Gaussian-kernel SVM on two moons, gamma = %g, C = %g: ", ...
                   "%d of %d points are support vectors, training accuracy %.1f%%"],
                  model.gamma, model.C, numel (model.sv_index), rows (X),
                  100 * train_accuracy));
  legend ([hb, hmp, hmn, hp, hn, hs],
          {"decision boundary f = 0", "margin f = +1", "margin f = -1", ...
           "class +1 (upper moon)", "class -1 (lower moon)", ...
           "support vectors (nonzero coefficient)"},
          "location", "eastoutside");
endfunction

## Light blue where the model says +1, light red where it says -1.
function shade_regions (xs, ys, F)
  rgb = zeros ([size(F), 3]);
  positive = (F > 0);
  light_pos = [0.85 0.9 1];
  light_neg = [1 0.88 0.85];
  for k = 1:3
    rgb(:, :, k) = light_pos(k) * positive + light_neg(k) * ! positive;
  endfor
  image (xs, ys, rgb);
  set (gca (), "ydir", "normal");
endfunction

## The level curves of F at the given levels, NaN-separated so that one line
## object (and one legend entry) carries every piece.
function [cx, cy] = level_curve (xs, ys, F, levels)
  if (isscalar (levels))
    levels = [levels levels];          # contourc reads a scalar as a count
  endif
  M = contourc (xs, ys, F, levels);
  cx = [];
  cy = [];
  k = 1;
  while (k < columns (M))
    npoints = M(2, k);
    cx = [cx, M(1, k+1:k+npoints), NaN];
    cy = [cy, M(2, k+1:k+npoints), NaN];
    k += npoints + 1;
  endwhile
endfunction

function [coef, bias] = pelko_ref_qp(type, K, y, box, param)
% The textbook dual of an SVM problem solved by Octave's qp, with the
% training kernel matrix K and per-observation bounds BOX:
%   'classification' (y = +-1): min a'(yy'.*K)a/2 - sum(a), y'a = 0,
%                    0 <= a <= box; COEF = a .* y.
%   'regression'     (PARAM = epsilon): min (a-a*)'K(a-a*)/2 + eps sum(a+a*)
%                    - y'(a-a*), sum(a-a*) = 0, 0 <= a, a* <= box;
%                    COEF = a - a*.
%   'oneclass':      min a'Ka/2, sum(a) = 1, 0 <= a <= box; COEF = a.
% BIAS makes K(z, X)*COEF + BIAS the decision value, from the KKT
% conditions of the free variables (averaged).
  n = size(K, 1);
  box = box(:);
  opts = optimset('MaxIter', 1e4);
  switch type
    case 'classification'
      y = y(:);
      [a, ~, info] = qp(zeros(n, 1), (y * y') .* K, -ones(n, 1), y', 0, ...
                        zeros(n, 1), box, opts);
      coef = a .* y;
      free = a > 1e-6 * box & a < box * (1 - 1e-6);
      bias = mean(y(free) - K(free, :) * coef);
    case 'regression'
      y = y(:);
      H = [K, -K; -K, K];
      q = [param - y; param + y];
      [v, ~, info] = qp(zeros(2 * n, 1), H, q, [ones(1, n), -ones(1, n)], 0, ...
                        zeros(2 * n, 1), [box; box], opts);
      a = v(1:n);
      as = v(n + 1:end);
      coef = a - as;
      f = K * coef;
      up = a > 1e-6 * box & a < box * (1 - 1e-6);
      down = as > 1e-6 * box & as < box * (1 - 1e-6);
      bias = mean([y(up) - param - f(up); y(down) + param - f(down)]);
    otherwise
      [a, ~, info] = qp(oneclass_feasible(box), K, zeros(n, 1), ones(1, n), 1, ...
                        zeros(n, 1), box, opts);
      coef = a;
      free = a > 1e-6 * box & a < box * (1 - 1e-6);
      bias = -mean(K(free, :) * coef);
  end
  assert(info.info, 0);
end

function a = oneclass_feasible(box)
  a = box * min(1, 1 / sum(box));
end

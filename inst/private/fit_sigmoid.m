function [A, B] = fit_sigmoid(f, y)
% Platt's sigmoid P(y = +1 | f) = 1/(1 + exp(A f + B)) fitted to the
% decision values F of observations with targets Y (+-1) by the method of
% Lin, Lin and Weng (2007): the targets pulled in from 0 and 1 by the
% class counts, (N+ + 1)/(N+ + 2) and 1/(N- + 2), so that a separable
% set does not drive A to infinity; Newton steps on the log loss with a
% backtracking line search (sufficient decrease 1e-4), the Hessian's
% diagonal raised by 1e-12 to keep it positive definite; at most 100
% steps, ended when both gradients are below 1e-5 or a step would be
% shorter than 1e-10.
  f = f(:);
  positive = y(:) > 0;
  n_pos = sum(positive);
  n_neg = numel(positive) - n_pos;
  t = zeros(size(f)) + 1 / (n_neg + 2);
  t(positive) = (n_pos + 1) / (n_pos + 2);
  A = 0;
  B = log((n_neg + 1) / (n_pos + 1));
  loss = log_loss(f, t, A, B);
  for iteration = 1:100
    z = f * A + B;
    % p = 1/(1 + exp(z)) and q = 1 - p, neither from a difference.
    e = exp(-abs(z));
    p = e ./ (1 + e);
    p(z < 0) = 1 ./ (1 + e(z < 0));
    q = 1 - p;
    q(z < 0) = e(z < 0) ./ (1 + e(z < 0));
    w = p .* q;
    h11 = 1e-12 + sum(f .^ 2 .* w);
    h22 = 1e-12 + sum(w);
    h21 = sum(f .* w);
    g1 = sum(f .* (t - p));
    g2 = sum(t - p);
    if abs(g1) < 1e-5 && abs(g2) < 1e-5
      break;
    end
    det = h11 * h22 - h21 ^ 2;
    dA = -(h22 * g1 - h21 * g2) / det;
    dB = -(-h21 * g1 + h11 * g2) / det;
    slope = g1 * dA + g2 * dB;
    step = 1;
    while step >= 1e-10
      trial = log_loss(f, t, A + step * dA, B + step * dB);
      if trial < loss + 1e-4 * step * slope
        A = A + step * dA;
        B = B + step * dB;
        loss = trial;
        break;
      end
      step = step / 2;
    end
    if step < 1e-10
      break;                        % no step decreases the loss: as good as it gets
    end
  end
end

function v = log_loss(f, t, A, B)
  % -sum(t log p + (1 - t) log(1 - p)) with p = 1/(1 + exp(z)), which is
  % sum(log(1 + exp(z)) + (t - 1) z), with exp never of a positive number.
  z = f * A + B;
  v = sum(max(z, 0) + log1p(exp(-abs(z))) + (t - 1) .* z);
end

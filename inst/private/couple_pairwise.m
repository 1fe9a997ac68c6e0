function p = couple_pairwise(R)
% Class probabilities from pairwise ones by the second method of Wu, Lin
% and Weng (2004): R is m-by-k-by-k, R(:, i, j) the probability of class i
% against class j (R(:, j, i) = 1 - R(:, i, j)), and each row of P (m-by-k)
% minimises p'Qp/2 with sum(p) = 1, Q(t, t) = sum over s ~= t of
% R(s, t)^2, Q(s, t) = -R(s, t) R(t, s). Solved for all rows at once by
% their coordinate method: each p(t) in turn moved to where the
% optimality condition (Qp)(t) = p'Qp holds, then p rescaled to sum 1; a
% row stops when every (Qp)(t) is within 0.005/k of p'Qp, or after
% max(100, k) rounds.
  [m, k, ~] = size(R);
  Q = zeros(m, k, k);
  for t = 1:k
    others = [1:t - 1, t + 1:k];
    Q(:, t, t) = sum(R(:, others, t) .^ 2, 2);
    Q(:, t, others) = reshape(-R(:, others, t) .* reshape(R(:, t, others), m, k - 1), m, 1, k - 1);
  end
  p = ones(m, k) / k;
  Qp = sum(Q, 3) / k;
  pQp = sum(p .* Qp, 2);
  tolerance = 0.005 / k;
  active = true(m, 1);
  for round = 1:max(100, k)
    active = active & max(abs(Qp - pQp), [], 2) >= tolerance;
    if ~any(active)
      break;
    end
    a = find(active);
    for t = 1:k
      Qtt = Q(a, t, t);
      step = (pQp(a) - Qp(a, t)) ./ Qtt;
      p(a, t) = p(a, t) + step;
      scale = 1 + step;
      pQp(a) = (pQp(a) + step .* (step .* Qtt + 2 * Qp(a, t))) ./ scale .^ 2;
      Qp(a, :) = (Qp(a, :) + step .* reshape(Q(a, t, :), numel(a), k)) ./ scale;
      p(a, :) = p(a, :) ./ scale;
    end
  end
end

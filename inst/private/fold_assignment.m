function fold = fold_assignment(groups, k, seed)
% The fold (1..K) of each observation: observations are shuffled by a
% generator seeded with SEED and dealt round the folds, group after group
% (GROUPS: a class code per observation, or all equal), so that every fold
% holds each group to within one observation. The same SEED gives the
% same folds on any host, and the host's random state is left untouched.
  n = numel(groups);
  keys = park_miller(seed, n);
  [~, order] = sortrows([groups(:), keys(:)]);
  fold = zeros(n, 1);
  fold(order) = mod(0:n - 1, k)' + 1;
end

function u = park_miller(seed, n)
  % The minimal standard generator s <- 16807 s mod (2^31 - 1), exact in
  % double arithmetic.
  m = 2147483647;
  s = mod(floor(abs(seed)), m - 1) + 1;
  u = zeros(n, 1);
  for i = 1:n
    s = mod(16807 * s, m);
    u(i) = s;
  end
end

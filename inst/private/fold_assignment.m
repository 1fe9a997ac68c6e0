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
  % double arithmetic: a first block of about sqrt(n) values one by one,
  % then each next block from the one before times 16807^B mod (2^31 - 1)
  % at once, so that long sequences take sqrt(n) steps of the loop.
  m = 2147483647;
  s = mod(floor(abs(seed)), m - 1) + 1;
  u = zeros(n, 1);
  B = min(n, ceil(sqrt(n)));
  jump = 1;
  for i = 1:B
    s = mod(16807 * s, m);
    u(i) = s;
    jump = mod(16807 * jump, m);
  end
  for first = B + 1:B:n
    last = min(n, first + B - 1);
    u(first:last) = times_mod(u(first - B:last - B), jump, m);
  end
end

function r = times_mod(x, c, m)
  % x * c mod m for x, c below m < 2^31, every product below 2^53: c in
  % 16-bit halves.
  high = floor(c / 65536);
  low = c - 65536 * high;
  r = mod(x * high, m);
  r = mod(r * 65536 + x * low, m);
end

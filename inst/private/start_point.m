function x = start_point(x, scale, cmin, cmax, target, sizes)
% A feasible start from a previous solution X whose box was the new one
% divided by SCALE: variables that were at their bound move to the new
% bound, the others keep their values (the free coefficients of margin
% vectors do not grow with C; scaling them too costs more steps than it
% saves on data that the kernel separates), clipped into [CMIN, CMAX];
% then as few variables as possible move until sum(x) = TARGET again: free
% ones first, then bound ones, zeros last. A variable nudged off 0 or off
% a bound costs the solver steps to bring back, so a sum already right to
% rounding is left alone.
%
% With SIZES, X (and CMIN, CMAX) lay numel(SIZES) such starts end to end,
% each made as a call of its own would make it, bit for bit, in one pass
% over all: a call per problem cost more than the solves of small ones.
  if nargin < 6
    sizes = numel(x);
  end
  sizes = sizes(:);
  edge = cmax;
  edge(x < 0) = cmin(x < 0);
  at_bound = x ~= 0 & abs(x * scale) >= abs(edge) * (1 - 1e-9);
  x(at_bound) = edge(at_bound);
  x = min(max(x, cmin), cmax);
  count = numel(sizes);
  part = entry_parts(sizes);
  % accumarray sums each start's entries in order, as sum does.
  deficit = target - accumarray(part, x, [count 1]);
  scale_of_sum = max(abs(target), accumarray(part, abs(x), [count 1]));
  moving = ~(abs(deficit) <= 1e-12 * scale_of_sum);
  if ~any(moving)
    return;
  end
  taken = find(moving(part));          % the entries of the starts that move
  own = part(taken);
  d = deficit(own);
  v = x(taken);
  lo = cmin(taken);
  hi = cmax(taken);
  room = v - lo;
  rising = d > 0;
  room(rising) = hi(rising) - v(rising);
  free = v > lo & v < hi;
  % Stable: by start, then rank, then index within a rank.
  [~, order] = sort(4 * own + 2 * (v == 0) + ~free);
  lens = sizes(moving);
  filled = segment_cumsum(room(order), lens);
  segment = entry_parts(lens);
  firsts = cumsum([1; lens(1:end - 1)]);
  position = (1:numel(order))' - firsts(segment) + 1;
  need = abs(d(order));
  reached = filled >= need;
  last = accumarray(segment(reached), position(reached), [numel(lens) 1], @min, Inf);
  last = min(last, lens);
  upto = last(segment);
  before = [0; filled(1:end - 1)];     % the sum of the moves before each
  before(position == 1) = 0;
  move = room(order);
  at_last = position == upto;
  move(at_last) = min(move(at_last), need(at_last) - before(at_last));
  moved = position <= upto;
  place = taken(order(moved));
  x(place) = x(place) + sign(d(order(moved))) .* move(moved);
  x = min(max(x, cmin), cmax);
end

% Cumulative sums of V within consecutive segments of LENS entries, each
% exactly that of its segment alone: column sums of a padded matrix, per
% bucket of lengths within a factor of two, so that the padding at most
% doubles the work.
function c = segment_cumsum(v, lens)
  c = zeros(size(v));
  firsts = cumsum([1; lens(1:end - 1)]);
  bucket = floor(log2(max(lens, 1)));
  for b = unique(bucket(lens > 0))'
    segments = find(bucket == b & lens > 0);
    within = (1:max(lens(segments)))';
    inside = within <= lens(segments)';
    index = firsts(segments)' + within - 1;
    padded = zeros(size(inside));
    padded(inside) = v(index(inside));
    padded = cumsum(padded, 1);
    c(index(inside)) = padded(inside);
  end
end

%!function x = one_start(x, scale, cmin, cmax, target)
%! % The rule for one problem, step by step.
%! for i = 1:numel(x)
%!   edge = cmax(i);
%!   if x(i) < 0, edge = cmin(i); end
%!   if x(i) ~= 0 && abs(x(i) * scale) >= abs(edge) * (1 - 1e-9), x(i) = edge; end
%!   x(i) = min(max(x(i), cmin(i)), cmax(i));
%! end
%! deficit = target - sum(x);
%! if abs(deficit) <= 1e-12 * max(abs(target), sum(abs(x))) || isempty(x), return; end
%! free = x > cmin & x < cmax;
%! ranks = {find(free & x ~= 0); find(~free & x ~= 0); find(free & x == 0); find(~free & x == 0)};
%! left = abs(deficit);
%! for i = vertcat(ranks{:})'
%!   if deficit > 0, room = cmax(i) - x(i); else, room = x(i) - cmin(i); end
%!   step = min(room, left);
%!   x(i) = min(max(x(i) + sign(deficit) * step, cmin(i)), cmax(i));
%!   left = left - room;
%!   if left <= 0, break; end
%! end

%!test  # many starts in one call: each as the rule for one problem makes it
%! rand('state', 5); randn('state', 5);
%! for trial = 1:200
%!   sizes = floor(rand(1 + floor(rand * 20), 1) .^ 2 * 120);
%!   sizes(rand(size(sizes)) < 0.1) = 0;
%!   n = sum(sizes); C = 10 ^ (2 * randn);
%!   y = 2 * (rand(n, 1) < 0.5) - 1;
%!   lo = min(0, C * y); hi = max(0, C * y);
%!   scale = [1 4 0.25](1 + floor(rand * 3));
%!   x = (rand(n, 1) < 0.4) .* y .* rand(n, 1) * C / scale;
%!   bound = rand(n, 1) < 0.3;
%!   x(bound) = y(bound) * C / scale;
%!   target = (rand < 0.3) * randn * C;
%!   got = start_point(x, scale, lo, hi, target, sizes);
%!   part = repelem((1:numel(sizes))', sizes);
%!   for p = find(sizes(:)' > 0)
%!     k = part == p;
%!     assert(got(k), one_start(x(k), scale, lo(k), hi(k), target), 1e-12 * C);
%!     assert(all(got(k) >= lo(k) & got(k) <= hi(k)));
%!   end
%! end

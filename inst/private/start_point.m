function x = start_point(x, scale, cmin, cmax, target)
% A feasible start from a previous solution X whose box was the new one
% divided by SCALE: variables that were at their bound move to the new
% bound, the others keep their values (the free coefficients of margin
% vectors do not grow with C; scaling them too costs more steps than it
% saves on data that the kernel separates), clipped into [CMIN, CMAX];
% then as few variables as possible move until sum(x) = TARGET again: free
% ones first, then bound ones, zeros last. A variable nudged off 0 or off
% a bound costs the solver steps to bring back, so a sum already right to
% rounding is left alone.
  edge = cmax;
  edge(x < 0) = cmin(x < 0);
  at_bound = x ~= 0 & abs(x * scale) >= abs(edge) * (1 - 1e-9);
  x(at_bound) = edge(at_bound);
  x = min(max(x, cmin), cmax);
  deficit = target - sum(x);
  if abs(deficit) <= 1e-12 * max(abs(target), sum(abs(x)))
    return;
  end
  if deficit > 0
    room = cmax - x;
  else
    room = x - cmin;
  end
  free = x > cmin & x < cmax;
  [~, order] = sort(2 * (x == 0) + ~free);   % stable: index order within a rank
  filled = cumsum(room(order));
  last = find(filled >= abs(deficit), 1);
  if isempty(last)
    last = numel(order);
  end
  move = room(order(1:last));
  move(last) = min(move(last), abs(deficit) - sum(move(1:last - 1)));
  x(order(1:last)) = x(order(1:last)) + sign(deficit) * move;
  x = min(max(x, cmin), cmax);
end

function x = start_point(x, scale, cmin, cmax, target)
% A feasible start from a previous solution X: scaled by SCALE (the ratio
% of the new box to the old, so bound variables stay at their bounds),
% clipped into [CMIN, CMAX], and moved towards the box edges in proportion
% to each variable's room until sum(x) = TARGET again.
  x = min(max(x * scale, cmin), cmax);
  deficit = target - sum(x);
  if deficit > 0
    room = cmax - x;
  else
    room = x - cmin;
  end
  total = sum(room);
  if total > 0
    x = x + sign(deficit) * room * min(1, abs(deficit) / total);
  end
  x = min(max(x, cmin), cmax);
end

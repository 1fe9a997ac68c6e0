function x = oneclass_start(cmax, total)
% The first variables at their upper bounds CMAX, the next taking what is
% left, so that sum(x) = TOTAL: a feasible start for the one-class dual.
  filled = cumsum(cmax);
  x = zeros(size(cmax));
  full = filled <= total;
  x(full) = cmax(full);
  next = find(~full, 1);
  if ~isempty(next)
    x(next) = total - sum(x(full));
  end
end

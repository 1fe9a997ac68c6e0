function x = oneclass_start(cmax)
% The first variables at their upper bounds, the next taking what is left,
% so that sum(x) = 1: a feasible start for the one-class dual.
  filled = cumsum(cmax);
  x = zeros(size(cmax));
  full = filled <= 1;
  x(full) = cmax(full);
  next = find(~full, 1);
  if ~isempty(next)
    x(next) = 1 - sum(x(full));
  end
end

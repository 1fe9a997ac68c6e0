function v = check_number(v, name, lo, hi, open_lo, integer)
% V as a double scalar after checking lo <= V <= hi (lo < V when OPEN_LO)
% and, when INTEGER, that V is a whole number; else 'pelko:badOption'.
  if nargin < 5
    open_lo = false;
  end
  if nargin < 6
    integer = false;
  end
  ok = (isnumeric(v) || islogical(v)) && isscalar(v) && isreal(v) && ~isnan(v);
  if ok
    v = double(v);
    ok = v >= lo && v <= hi && ~(open_lo && v == lo) && ~(integer && v ~= fix(v));
  end
  if ~ok
    if open_lo
      range = sprintf('in (%g, %g]', lo, hi);
    else
      range = sprintf('in [%g, %g]', lo, hi);
    end
    if integer
      range = ['a whole number ' range];
    end
    fail('badOption', '''%s'' must be a real scalar %s', name, range);
  end
end

function [classes, codes] = encode_labels(y, n)
% The sorted distinct labels of Y (numeric, logical, char rows or cellstr),
% kept in their own type as a column (char: one label per row), and for
% each of the N observations the row of its label in CLASSES.
  if ischar(y)
    if size(y, 1) ~= n && isvector(y) && numel(y) == n
      y = y(:);                 % one character per observation
    end
    if size(y, 1) ~= n
      fail('sizeMismatch', 'y has %d labels for %d observations', size(y, 1), n);
    end
    [classes, ~, codes] = unique(y, 'rows');
  elseif iscellstr(y)
    check_count(y, n);
    [classes, ~, codes] = unique(y(:));
  elseif isnumeric(y) || islogical(y)
    if ~isreal(y)
      fail('badLabels', 'y must be real');
    end
    check_count(y, n);
    if ~all(isfinite(y(:)))
      fail('notFinite', 'y holds NaN or Inf');
    end
    [classes, ~, codes] = unique(y(:));
  else
    fail('badLabels', 'y must be numeric, logical, char or a cell array of strings');
  end
  codes = codes(:);
end

function check_count(y, n)
  if ~isvector(y) && ~isempty(y) || numel(y) ~= n
    fail('sizeMismatch', 'y has %d labels for %d observations', numel(y), n);
  end
end

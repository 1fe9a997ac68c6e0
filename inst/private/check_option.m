function v = check_option(v, option)
% The value V of OPTION (a row of OPTION_TABLE) checked and normalised:
% choices in lower case, numbers as double scalars, vectors as double
% columns, flags as logical; anything else is 'pelko:badOption' naming
% the option. A 'model' value (Start) is checked against the data later.
  c = option.check;
  name = option.name;
  switch c.kind
    case 'choice'
      if c.handle && isa(v, 'function_handle')
        return;
      end
      v = check_choice(v, name, c.choices, c.handle);
    case 'number'
      if ischar(v) && ~isempty(c.choices)
        v = check_choice(v, name, c.choices);
      elseif is_number(v, c)
        v = double(v);
      else
        fail('badOption', '''%s'' must be %s', name, number_phrase(c));
      end
    case 'vector'
      if ischar(v) && size(v, 1) == 1 && any(strcmpi(v, c.choices))
        v = lower(v);
        return;
      end
      if ~((isnumeric(v) || islogical(v)) && isreal(v) && isvector(v))
        if isempty(c.choices)
          fail('badOption', '''%s'' must be a real vector', name);
        end
        fail('badOption', '''%s'' must be a real vector or ''%s''', name, ...
             strjoin(c.choices, ''' or '''));
      end
      v = double(v(:));
      if ~all(isfinite(v))
        fail('notFinite', '''%s'' holds NaN or Inf', name);
      end
      if ~all(in_interval(v, c))
        fail('badOption', '''%s'' must hold numbers in %s', name, c.interval);
      end
    case 'flag'
      v = check_flag(v, name);
    case 'parallel'
      if ~isa(v, 'pconnections')
        v = check_flag(v, name);
      end
    otherwise
      % 'model': checked against the data it is to start (train_plan).
  end
end

function ok = is_number(v, c)
  ok = (isnumeric(v) || islogical(v)) && isscalar(v) && isreal(v) && in_interval(double(v), c) ...
       && ~(c.whole && isfinite(v) && v ~= fix(v));
end

function ok = in_interval(v, c)
  % NaN fails every comparison; Inf passes only a closed Inf end.
  ok = (v > c.lo | (~c.open_lo & v == c.lo)) & (v < c.hi | (~c.open_hi & v == c.hi));
end

function s = number_phrase(c)
  if c.whole
    s = ['a whole number in ' c.interval];
  else
    s = ['a real number in ' c.interval];
  end
  if ~isempty(c.choices)
    s = sprintf('%s, or ''%s''', s, strjoin(c.choices, ''' or '''));
  end
end

function value = check_choice(value, name, choices, handle)
  if ~ischar(value) || size(value, 1) ~= 1 || ~any(strcmpi(value, choices))
    also = '';
    if nargin > 3 && handle
      also = ', or a function handle';
    end
    fail('badOption', '''%s'' must be one of: %s%s', name, strjoin(choices, ', '), also);
  end
  value = lower(value);
end

function v = check_flag(v, name)
% V as a logical scalar; 'pelko:badOption' unless it is one (or 0 or 1).
  if ~((islogical(v) || isnumeric(v)) && isscalar(v) && (v == 0 || v == 1))
    fail('badOption', '''%s'' must be true or false', name);
  end
  v = logical(v);
end

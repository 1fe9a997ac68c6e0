function args = c_option(C)
% The name-value pair that sets C for PELKO_TRAIN; none for the C = NaN
% of a problem that has no C (one-class).
  args = {'C', C};
  if isnan(C)
    args = {};
  end
end

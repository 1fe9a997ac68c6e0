function opts = train_options(given)
% The options of pelko_train from the struct GIVEN (canonical names, as
% parse_options returns them), with defaults for the others, each value
% checked and normalised.
  defaults = struct('Type', 'classification', 'Kernel', 'rbf', 'Gamma', 'scale', ...
                    'Coef0', 0, 'Degree', 3, 'C', 1, 'Epsilon', 0.1, 'Nu', 0.5, ...
                    'ClassWeights', [], 'Weights', [], 'Standardize', false, ...
                    'Tolerance', [], 'CacheSize', [], 'MaxIterations', [], ...
                    'MaxSeconds', [], 'Threads', [], 'Verbose', 0, 'Start', []);
  opts = defaults;
  for f = fieldnames(given)'
    if ~isempty(given.(f{1}))    % [] selects the default
      opts.(f{1}) = given.(f{1});
    end
  end
  opts.Type = check_choice(opts.Type, 'Type', {'classification', 'regression', 'oneclass'});
  opts.Kernel = check_choice(opts.Kernel, 'Kernel', {'rbf', 'gaussian', 'linear', 'polynomial'});
  if strcmp(opts.Kernel, 'gaussian')
    opts.Kernel = 'rbf';
  end
  if ischar(opts.Gamma)
    opts.Gamma = check_choice(opts.Gamma, 'Gamma', {'scale', 'auto'});
  else
    opts.Gamma = check_number(opts.Gamma, 'Gamma', 0, Inf, true);
  end
  opts.Coef0 = check_number(opts.Coef0, 'Coef0', -Inf, Inf);
  opts.Degree = check_number(opts.Degree, 'Degree', 0, Inf);
  opts.C = check_number(opts.C, 'C', 0, Inf, true);
  opts.Epsilon = check_number(opts.Epsilon, 'Epsilon', 0, Inf);
  opts.Nu = check_number(opts.Nu, 'Nu', 0, 1, true);
  opts.Standardize = check_flag(opts.Standardize, 'Standardize');
  opts.Verbose = check_number(opts.Verbose, 'Verbose', 0, 3, false, true);
  limits = {'Tolerance', 0, true, false; 'CacheSize', 0, false, false;
            'MaxIterations', 0, true, false; 'MaxSeconds', 0, true, false;
            'Threads', 1, false, true};
  for k = 1:size(limits, 1)
    [name, lo, open_lo, integer] = limits{k, :};
    if ~isempty(opts.(name))
      opts.(name) = check_number(opts.(name), name, lo, Inf, open_lo, integer);
    end
  end
end

function value = check_choice(value, name, choices)
  if ~ischar(value) || ~any(strcmpi(value, choices))
    fail('badOption', '''%s'' must be one of: %s', name, strjoin(choices, ', '));
  end
  value = lower(value);
end

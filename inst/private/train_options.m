function opts = train_options(given)
% The options of pelko_train from the struct GIVEN (canonical names, as
% parse_options returns them), with defaults for the others, each value
% checked and normalised. Every given value is checked in its own terms,
% and one that the Type has no use for is refused as not applying: a
% value that would be ignored is more likely a mistake than a wish.
  table = option_table();
  table = table(strcmp({table.owner}, 'train'));
  opts = struct();
  for r = table'
    opts.(r.name) = r.default;
    if isfield(given, r.name) && ~isempty(given.(r.name))    % [] selects the default
      opts.(r.name) = check_option(given.(r.name), r);
    end
  end
  % Aliases, recorded in the model by the one name.
  if strcmp(opts.Kernel, 'gaussian')
    opts.Kernel = 'rbf';
  elseif strcmp(opts.Kernel, 'poly')
    opts.Kernel = 'polynomial';
  end
  check_applies(given, opts.Type, table);
  if isfield(given, 'Seed') && ~isempty(given.Seed) && ~opts.Probability
    fail('badOption', '''Seed'' applies only with ''Probability'' true: it deals its folds');
  end
end

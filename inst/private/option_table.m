function table = option_table()
% The toolbox's options, one row each: NAME, DEFAULT ([] for none), the
% CHECK its values pass (see CHECK_OPTION), the TYPES of problem it applies
% to, the function that takes it (OWNER 'train': PELKO_TRAIN, and through
% it PELKO_CROSSVAL; 'crossval': PELKO_CROSSVAL only; 'files': PELKO_READ
% and PELKO_LOAD) and the MODULE
% option it becomes ('' for none; 'verbosity' is PELKODATA's argument of
% that name). Checks, defaults and the module settings all come from here;
% the help texts of PELKO_TRAIN and PELKO_CROSSVAL quote the intervals.
  persistent rows
  if isempty(rows)
    rows = build();
  end
  table = rows;
end

function rows = build()
  every = {'classification', 'regression', 'oneclass', 'nu-classification', 'nu-regression'};
  boxed = {'classification', 'regression', 'nu-regression'};
  % The nu forms as LIBSVM has them: no weights of any kind, and nu-SVC no C.
  weighed = {'classification', 'regression', 'oneclass'};
  % The modules' thread bound (help pelkodata, help pelkomex).
  threads = sprintf('[1, %d]', 1024);
  rows = [
    row('Type', 'classification', choice(every), every, 'train', '')
    % A function handle is a kernel too (check_option).
    row('Kernel', 'rbf', choice({'rbf', 'gaussian', 'linear', 'polynomial', 'poly', 'sigmoid', ...
                                 'precomputed'}, true), every, 'train', '')
    row('Gamma', 'scale', number('(0, Inf)', false, {'scale', 'auto'}), every, 'train', '')
    row('Coef0', 0, number('(-Inf, Inf)'), every, 'train', '')
    row('Degree', 3, number('[0, Inf)', true), every, 'train', '')
    row('C', 1, number('(0, Inf)'), boxed, 'train', '')
    row('Epsilon', 0.1, number('[0, Inf)'), {'regression'}, 'train', '')
    row('Nu', 0.5, number('(0, 1]'), {'oneclass', 'nu-classification', 'nu-regression'}, 'train', '')
    row('ClassWeights', [], vector('(0, Inf)', {'balanced'}), {'classification'}, 'train', '')
    row('Coding', 'onevsone', choice({'onevsone', 'onevsall'}), {'classification'}, 'train', '')
    row('Probability', false, flag(), {'classification'}, 'train', '')
    row('Weights', [], vector('[0, Inf)'), weighed, 'train', '')
    row('Standardize', false, flag(), every, 'train', '')
    row('Tolerance', [], number('(0, Inf)'), every, 'train', 'epsgr')
    row('CacheSize', [], number('[0, Inf]'), every, 'train', 'cache_size')
    row('MaxIterations', [], number('[1, Inf]', true), every, 'train', 'max_iterations')
    row('MaxSeconds', [], number('(0, Inf]'), every, 'train', 'max_seconds')
    row('Threads', [], number(threads, true), every, 'train', 'threads')
    % 'auto' becomes 'pairs' or 'batch' by the size of the problem (train_plan).
    row('Solver', 'auto', choice({'auto', 'pairs', 'batch'}), every, 'train', 'solver')
    row('Verbose', 0, number('[0, 3]', true), every, 'train', 'verbosity')
    row('Start', [], struct('kind', 'model'), setdiff(every, {'nu-classification'}, 'stable'), 'train', '')
    row('KFold', 5, number('[2, Inf)', true), every, 'crossval', '')
    % PELKO_TRAIN's folds of 'Probability' and PELKO_CROSSVAL's own.
    row('Seed', 0, number('(-Inf, Inf)', true), every, 'train', '')
    row('WarmStart', true, flag(), every, 'crossval', '')
    row('Parallel', false, struct('kind', 'parallel'), every, 'crossval', '')
    % Columns of X; 2^53 keeps every index exact in a double.
    row('NumFeatures', [], number('[0, 9007199254740992]', true), every, 'files', '')
  ];
end

function r = row(name, default, check, types, owner, module)
  r = struct('name', name, 'default', {default}, 'check', check, 'types', {types}, ...
             'owner', owner, 'module', module);
end

function c = choice(choices, handle)
  % One of CHOICES, or when HANDLE a function handle.
  if nargin < 2
    handle = false;
  end
  c = struct('kind', 'choice', 'choices', {choices}, 'handle', handle);
end

function c = flag()
  c = struct('kind', 'flag');
end

function c = vector(interval, choices)
  % A real vector of numbers in INTERVAL, or one of CHOICES.
  if nargin < 2
    choices = {};
  end
  c = bounds(interval);
  c.kind = 'vector';
  c.choices = choices;
end

function c = number(interval, whole, choices)
  % A real scalar in INTERVAL ('[lo, hi)' and the like; a closed Inf end
  % admits Inf), a whole number when WHOLE, or one of CHOICES.
  if nargin < 2
    whole = false;
  end
  if nargin < 3
    choices = {};
  end
  c = bounds(interval);
  c.kind = 'number';
  c.whole = whole;
  c.choices = choices;
end

function c = bounds(interval)
  parts = regexp(interval, '^([\[(])([^,]+), *([^\])]+)([\])])$', 'tokens', 'once');
  c = struct('interval', interval, 'lo', str2double(parts{2}), 'hi', str2double(parts{3}), ...
             'open_lo', parts{1} == '(', 'open_hi', parts{4} == ')');
end

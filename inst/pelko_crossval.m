function result = pelko_crossval(X, y, varargin)
%PELKO_CROSSVAL K-fold cross-validation over a grid of C and Gamma.
%   RESULT = PELKO_CROSSVAL(X, Y, NAME, VALUE, ...) splits the observations
%   (rows of X, labels or values Y as for PELKO_TRAIN) into K folds, trains
%   on all folds but one with PELKO_TRAIN and predicts the one left out,
%   for every fold and every grid point, and reports the score of each
%   grid point and the best.
%
%   Options of its own (numbers in the intervals shown, as for
%   PELKO_TRAIN):
%   'C'          vector of box constraints, each in (0, Inf) (default 1).
%                One-class and nu-classification problems have no C: for
%                them 'C' is an error and RESULT.C is NaN ('Nu' is one
%                value for the whole grid).
%   'Gamma'      vector of kernel widths, each in (0, Inf), or 'scale' /
%                'auto' (default 'scale'), computed once from the whole X
%                as PELKO_TRAIN does; not used by the linear kernel, a
%                precomputed one or a function handle.
%   'KFold'      number of folds, a whole number in [2, Inf), at most n,
%                default 5. Classification folds are stratified: each
%                holds every class to within one observation.
%   'Seed'       seed of the shuffle before the folds are dealt, a whole
%                number in (-Inf, Inf), default 0: the same seed gives the
%                same folds on any host, and the host's random state is not
%                touched.
%   'WarmStart'  true (default): along the C values of one fold and Gamma,
%                each solve starts from the previous solution, as
%                PELKO_TRAIN's 'Start' does (so give C in order). false
%                solves every point from scratch. The scores agree either
%                way to within the solver's tolerance.
%   'Parallel'   false (default); true to run the (Gamma, fold) chains in
%                octave-cli processes started on this machine for the
%                call, each taking the next chain as it ends its last; or
%                a cluster connection from PCONNECT of Octave's parallel
%                package, to run them on its servers with NETCELLFUN. Each
%                server must find this toolbox on its path (e.g.
%                reval('pkg load pelko', conns)). Without 'Threads', each
%                local process gets an equal share of the cores. The
%                results are the same as in serial. Ctrl-C brings the
%                prompt back at once and ends the local processes with
%                the call (Octave gives no error to catch there). An error
%                inside a process or on a server is raised here with its
%                own identifier.
%   Every option of PELKO_TRAIN but 'Start' and 'Seed' (here the seed of
%   the outer folds) passes through to it
%   ('Type', 'Kernel', 'Epsilon', 'Nu', 'Weights', 'Standardize', ...);
%   'Weights' are split with the observations. Their values are checked
%   before any fold is trained, as PELKO_TRAIN checks them, and the same
%   rule holds: what the user gives is passed on, and an option that does
%   not apply to the Type (e.g. 'Nu' for classification) is an error.
%   'ClassWeights' 'balanced' is computed from each training fold's own
%   class counts, n/(k n_c) over the fold's observations, as PELKO_TRAIN
%   computes it on that fold alone; a vector of weights follows the
%   classes. 'Coding' 'onevsall' (classification only) trains one
%   classifier per class of the training fold, each against the rest, and
%   predicts the class of the largest decision value. 'Probability' true
%   (classification only) fits each fold's model's sigmoids by its own
%   internal folds, dealt with PELKO_TRAIN's default 'Seed' (the 'Seed'
%   here deals the outer folds), for RESULT.probabilities; the score is
%   still the accuracy of the decision values' labels.
%   Unlike PELKO_TRAIN's options, an empty 'C' or 'Gamma' is an error.
%   With 'Verbose' 1 or more, a line is printed as each grid point ends,
%   e.g.
%     C 4, Gamma 0.25: accuracy 0.9333 (point 3 of 12)
%   ('mse' for regression; no Gamma for the linear kernel). In serial the
%   points of one C end together, when every fold has solved it; in
%   parallel those of one Gamma, when its last fold's chain ends.
%
%   For 'oneclass', Y may be [] (every observation counts as inside) or
%   +1/-1 for inside/outside: the score is the accuracy of PELKO_PREDICT's
%   labels against it.
%
%   RESULT is a struct:
%     C, Gamma     the grid, as row vectors (C NaN for 'oneclass', Gamma
%                  NaN for 'linear')
%     measure      'accuracy' (classification, nu-classification, oneclass;
%                  higher is better) or 'mse' (regression, nu-regression,
%                  mean squared error; lower is better)
%     score        numel(C)-by-numel(Gamma), over all held-out predictions
%     best         struct: C, Gamma, score, and index [iC, iGamma], the
%                  first best in the order of the grid
%     predictions  the held-out predictions at the best point, one per
%                  observation (labels in the type of Y)
%     probabilities  with 'Probability' true, the held-out class
%                  probabilities at the best point, n-by-k, columns in the
%                  order of the sorted classes (PELKO_PREDICT's PROB of
%                  each fold's model; 0 for a class a training fold
%                  lacks); [] otherwise
%     folds        n-by-1 fold of each observation
%     iterations   numel(C)-by-numel(Gamma), solver steps summed over folds
%                  and pairs
%     seconds      wall-clock time of the whole run
%
%   Errors: those of PELKO_TRAIN (a wrong-length 'Weights' or
%   'ClassWeights' is 'pelko:sizeMismatch' before any fold is made), and
%   'pelko:noParallel' when a local process cannot be started or ends
%   without its result (the message holds its output).
%
%   Example: 5-fold accuracy over a 3-by-2 grid.
%     X = [randn(60, 2) - 1; randn(60, 2) + 1];
%     y = [zeros(60, 1); ones(60, 1)];
%     result = pelko_crossval(X, y, 'C', [0.1 1 10], 'Gamma', [0.1 1]);
%     result.score                        % accuracy per (C, Gamma)
%     best = result.best
%     model = pelko_train(X, y, 'C', best.C, 'Gamma', best.Gamma);
%
%   Example: nu-regression, 3-fold mean squared error over C and Gamma.
%     t = linspace(0, 6, 90)';
%     s = sin(t) + 0.1 * randn(90, 1);
%     result = pelko_crossval(t, s, 'Type', 'nu-regression', 'Nu', 0.4, ...
%                             'C', [1 10], 'Gamma', [0.3 3], 'KFold', 3);
%     result.score                        % mse per (C, Gamma)
%
%   See also PELKO_TRAIN, PELKO_PREDICT, NETCELLFUN.

  started = tic();
  if nargin < 2
    fail('nargin', 'X and y are required');
  end
  own = {'C', 'Gamma', 'KFold', 'Seed', 'WarmStart', 'Parallel'};
  train_names = setdiff(train_option_names(), [own, {'Start'}], 'stable');
  opts = parse_options(varargin, [own, train_names]);
  train_given = rmfield(opts, intersect(fieldnames(opts), own));
  for f = fieldnames(train_given)'
    if isempty(train_given.(f{1}))      % [] selects the default
      train_given = rmfield(train_given, f{1});
    end
  end
  probe = train_options(train_given);      % checks the options PELKO_TRAIN gets
  if probe.Probability
    train_given.Probability = true;        % normalised: the chains look at it
  end
  cv = crossval_options(opts, probe.Type);
  kind = type_kind(probe.Type);            % the nu forms score as the others

  X = check_data(X, 'X');
  n = size(X, 1);
  if n == 0 || size(X, 2) == 0
    fail('badData', 'X must have at least one row and one column');
  end
  if cv.KFold > n
    fail('badOption', '''KFold'' must not exceed the %d observations', n);
  end
  [truth, groups, classes] = targets(kind, y, n);
  check_weight_counts(train_given, n, size(classes, 1));
  gammas = grid_gammas(cv.Gamma, probe, X);
  folds = fold_assignment(groups, cv.KFold, cv.Seed);
  if strcmp(kind, 'classification')
    for f = 1:cv.KFold
      if numel(unique(truth(folds ~= f))) < 2
        fail('oneClass', 'without fold %d a single class is left to train on', f);
      end
    end
  end

  [tasks, task_fold, task_gamma] = chain_tasks(folds, gammas, cv.KFold);
  grid = struct('type', kind, 'truth', truth, 'folds', folds, 'task_fold', task_fold, ...
                'task_gamma', task_gamma, 'C', cv.C, 'Gamma', gammas, ...
                'verbose', probe.Verbose >= 1);
  if islogical(cv.Parallel) && ~cv.Parallel
    % Every (Gamma, fold) task takes its next C at the same time, so the
    % grid points of one C end together.
    nG = numel(gammas);
    report = @(c, outputs) report_points(grid, outputs, [c + zeros(nG, 1), (1:nG)'], (c - 1) * nG);
    outputs = run_task_chains_together(X, truth, train_given, cv.C, cv.WarmStart, tasks, report);
  else
    % What the worker processes or the cluster's servers get.
    job = struct('X', X, 'truth', truth, 'given', train_given, 'C', cv.C, ...
                 'warm', cv.WarmStart);
    % A chain hands back its C values all at once: the points of one Gamma
    % end when its last fold does.
    report = @(t, outputs) report_gamma_if_done(grid, outputs, t);
    outputs = run_parallel(job, tasks, cv.Parallel, isfield(train_given, 'Threads'), report);
  end

  nC = numel(cv.C);
  nG = numel(gammas);
  iterations = zeros(nC, nG);
  for t = 1:numel(tasks)
    g = task_gamma(t);
    iterations(:, g) = iterations(:, g) + outputs{t}.iterations(:);
  end

  score = zeros(nC, nG);
  for g = 1:nG
    for c = 1:nC
      score(c, g) = point_score(grid, outputs, c, g);
    end
  end
  if strcmp(kind, 'regression')
    [best_score, at] = min(score(:));
    measure = 'mse';
  else
    [best_score, at] = max(score(:));
    measure = 'accuracy';
  end
  [ic, ig] = ind2sub([nC, nG], at);
  predictions = point_predictions(grid, outputs, ic, ig);
  if strcmp(kind, 'classification')
    if ischar(classes)
      predictions = classes(predictions, :);
    else
      predictions = classes(predictions);
      predictions = predictions(:);
    end
  end
  probabilities = [];
  if probe.Probability
    probabilities = point_probabilities(grid, outputs, ic, ig, size(classes, 1));
  end
  result = struct('C', cv.C, 'Gamma', gammas, 'measure', measure, 'score', score, ...
                  'best', struct('C', cv.C(ic), 'Gamma', gammas(ig), ...
                                 'score', best_score, 'index', [ic, ig]), ...
                  'predictions', {predictions}, 'probabilities', probabilities, ...
                  'folds', folds, ...
                  'iterations', iterations, 'seconds', toc(started));
end

% ---- options ----

function cv = crossval_options(opts, type)
  % The options of PELKO_CROSSVAL's own from the struct OPTS, with their
  % defaults: C and Gamma are grids, each value checked as PELKO_TRAIN
  % checks it. One-class problems have no C: their grid is C = NaN.
  table = option_table();
  table = table(ismember({table.name}, {'C', 'Gamma', 'KFold', 'Seed', 'WarmStart', 'Parallel'}));
  % Unlike PELKO_TRAIN's options, an empty grid is an error, not the default.
  given = rmfield(opts, setdiff(fieldnames(opts), {table.name}));
  check_applies(given, type, table);
  cv = struct();
  for r = table'
    if ~isfield(given, r.name)
      cv.(r.name) = r.default;
    elseif any(strcmp(r.name, {'C', 'Gamma'}))
      cv.(r.name) = check_grid(given.(r.name), r);
    else
      cv.(r.name) = check_option(given.(r.name), r);
    end
  end
  if ~any(strcmp(type, table(strcmp({table.name}, 'C')).types))
    cv.C = NaN;
  end
end

function v = check_grid(v, option)
  % A vector of values of OPTION, or one of its names (Gamma 'scale').
  if ischar(v)
    v = check_option(v, option);
    return;
  end
  if ~(isnumeric(v) || islogical(v)) || ~isvector(v)
    fail('badOption', '''%s'' must be a vector of values', option.name);
  end
  v = double(v(:)');
  for k = 1:numel(v)
    v(k) = check_option(v(k), option);
  end
end

function check_weight_counts(given, n, classes)
  % Before any fold is made: the folds index the weights by observation
  % and class.
  if isfield(given, 'Weights')
    check_weights(given.Weights, n);
  end
  % 'balanced' is computed from each training fold's own counts.
  if isfield(given, 'ClassWeights') && ~ischar(given.ClassWeights) ...
     && numel(given.ClassWeights) ~= classes
    fail('sizeMismatch', '''ClassWeights'' has %d elements for %d classes', ...
         numel(given.ClassWeights), classes);
  end
end

% ---- data ----

function [truth, groups, classes] = targets(type, y, n)
  % What the held-out predictions are scored against, and the groups the
  % folds are stratified by.
  classes = [];
  groups = ones(n, 1);
  switch type
    case 'classification'
      [classes, truth] = encode_labels(y, n);
      if size(classes, 1) < 2
        fail('oneClass', 'y holds a single class: two or more are needed');
      end
      groups = truth;
    case 'regression'
      truth = regression_targets(y, n);
    otherwise
      if isempty(y)
        truth = ones(n, 1);
      elseif (isnumeric(y) || islogical(y)) && numel(y) == n && all(abs(y(:)) == 1)
        truth = double(y(:));
      else
        fail('badLabels', 'one-class y must be [] or +1/-1 per observation');
      end
  end
end

function gammas = grid_gammas(gamma, probe, X)
  % Named widths become numbers from the whole data set, as every fold
  % then uses the same one.
  if ~ischar(probe.Kernel) || any(strcmp(probe.Kernel, {'linear', 'precomputed'}))
    gammas = NaN;                      % no Gamma to vary
    return;
  end
  if ischar(gamma)
    if probe.Standardize
      X = standardize_columns(X);
    end
    [~, ~, gammas] = kernel_parameters(probe.Kernel, gamma, probe.Coef0, ...
                                       probe.Degree, X);
  else
    gammas = gamma;
  end
end

function [tasks, task_fold, task_gamma] = chain_tasks(folds, gammas, k)
  % One task per (Gamma, fold): the chain of C values runs inside it.
  [task_fold, task_gamma] = ndgrid(1:k, 1:numel(gammas));
  task_fold = task_fold(:);
  task_gamma = task_gamma(:);
  tasks = cell(numel(task_fold), 1);
  for t = 1:numel(tasks)
    held = folds == task_fold(t);
    tasks{t} = struct('train', find(~held), 'test', find(held), ...
                      'gamma', gammas(task_gamma(t)), 'threads', []);
  end
end

function predicted = point_predictions(grid, outputs, c, g)
  % The held-out predictions of grid point (C(c), Gamma(g)), one per
  % observation, gathered from the folds' tasks.
  predicted = zeros(numel(grid.folds), 1);
  for t = find(grid.task_gamma(:)' == g)
    predicted(grid.folds == grid.task_fold(t)) = outputs{t}.predicted(:, c);
  end
end

function prob = point_probabilities(grid, outputs, c, g, k)
  % The held-out class probabilities of grid point (C(c), Gamma(g)), n-by-k.
  prob = zeros(numel(grid.folds), k);
  for t = find(grid.task_gamma(:)' == g)
    prob(grid.folds == grid.task_fold(t), :) = outputs{t}.probability(:, :, c);
  end
end

function s = point_score(grid, outputs, c, g)
  predicted = point_predictions(grid, outputs, c, g);
  if strcmp(grid.type, 'regression')
    s = mean((predicted - grid.truth) .^ 2);
  else
    s = mean(predicted == grid.truth);
  end
end

function report_gamma_if_done(grid, outputs, t)
  % Reports the points of task t's Gamma once every fold of it has ended.
  g = grid.task_gamma(t);
  ended = ~cellfun(@isempty, outputs(:));
  if ~all(ended(grid.task_gamma == g))
    return;
  end
  done = 0;                              % Gammas ended before this one
  for other = [1:g - 1, g + 1:numel(grid.Gamma)]
    done = done + all(ended(grid.task_gamma == other));
  end
  nC = numel(grid.C);
  report_points(grid, outputs, [(1:nC)', g + zeros(nC, 1)], done * nC);
end

function report_points(grid, outputs, points, before)
  % At 'Verbose' >= 1, a line for each grid point [c, g] of POINTS, in
  % their order, numbered on from BEFORE points that ended before them.
  if ~grid.verbose
    return;
  end
  measure = 'accuracy';
  if strcmp(grid.type, 'regression')
    measure = 'mse';
  end
  total = numel(grid.C) * numel(grid.Gamma);
  for k = 1:size(points, 1)
    [c, g] = deal(points(k, 1), points(k, 2));
    if isnan(grid.Gamma(g))
      where = sprintf('C %g', grid.C(c));
    else
      where = sprintf('C %g, Gamma %g', grid.C(c), grid.Gamma(g));
    end
    fprintf('%s: %s %.4g (point %d of %d)\n', where, measure, ...
            point_score(grid, outputs, c, g), before + k, total);
  end
  if exist('OCTAVE_VERSION', 'builtin')
    fflush(stdout);
  end
end

% ---- parallel runs ----

function outputs = run_parallel(job, tasks, target, threads_given, report)
  % REPORT(t, OUTPUTS) as task t ends (all at the end on a cluster).
  if isa(target, 'pconnections')
    run = @(task) __pelko_crossval_chain__(job, task);
    outputs = netcellfun(target, run, tasks, 'UniformOutput', false);
    for t = 1:numel(outputs)
      report(t, outputs);
    end
  else
    processes = min(nproc(), numel(tasks));
    if ~threads_given
      for t = 1:numel(tasks)
        tasks{t}.threads = max(1, floor(nproc() / processes));
      end
    end
    outputs = run_worker_processes(job, tasks, processes, report);
  end
  for t = 1:numel(outputs)
    if isfield(outputs{t}, 'error')
      error(outputs{t}.error);          % its identifier may be empty
    end
  end
end

%!test  # 'Verbose' >= 1: a line per grid point as it ends, with its score
%! randn('state', 31);
%! X = [randn(30, 2) - 1; randn(30, 2) + 1];
%! y = [ones(30, 1); 2 * ones(30, 1)];
%! % {type, target, kernel, measure}
%! cases = {'classification', y, 'rbf', 'accuracy';
%!          'regression', X(:, 1) - X(:, 2) .^ 2, 'rbf', 'mse';
%!          'classification', y, 'linear', 'accuracy'};
%! runs = {{}, {'Parallel', true}};
%! Cs = [0.5 2 8];
%! for c = 1:rows(cases)
%!   [type, target, kernel, measure] = deal(cases{c, :});
%!   for r = 1:numel(runs)
%!     args = {'Type', type, 'Kernel', kernel, 'C', Cs, 'Gamma', [0.3 3], 'KFold', 3, runs{r}{:}};
%!     quiet = evalc('pelko_crossval(X, target, args{:});');
%!     assert(isempty(strfind(quiet, '(point')), quiet);
%!     text = evalc('result = pelko_crossval(X, target, args{:}, ''Verbose'', 1);');
%!     if strcmp(kernel, 'linear')
%!       found = regexp(text, ['C (\S+): ' measure ' (\S+) \(point (\d+) of (\d+)\)'], 'tokens');
%!       found = cellfun(@(t) [t(1), {'NaN'}, t(2:end)], found, 'UniformOutput', false);
%!     else
%!       found = regexp(text, ['C (\S+), Gamma (\S+): ' measure ' (\S+) \(point (\d+) of (\d+)\)'], ...
%!                      'tokens');
%!     end
%!     values = str2double(vertcat(found{:}));
%!     points = numel(result.score);
%!     assert(size(values, 1), points, text);
%!     assert(values(:, 4:5), [(1:points)', repmat(points, points, 1)]);
%!     for k = 1:points
%!       i = find(Cs == values(k, 1));
%!       j = max([1, find(result.Gamma == values(k, 2))]);    % the linear kernel: NaN
%!       assert(values(k, 3), result.score(i, j), 5e-4 * max(1, abs(result.score(i, j))));
%!     end
%!     nG = numel(result.Gamma);
%!     if isempty(runs{r})
%!       % Every C ends before the next one, with all its Gammas.
%!       assert(values(:, 1), kron(Cs', ones(nG, 1)));
%!     else
%!       % Every Gamma ends with all its C values, in order.
%!       assert(values(:, 1), repmat(Cs', nG, 1));
%!       G = reshape(values(:, 2), numel(Cs), nG);
%!       G(isnan(G)) = 0;                         % the linear kernel
%!       assert(G, repmat(G(1, :), numel(Cs), 1));
%!       assert(numel(unique(G(1, :))), nG);
%!     end
%!   end
%! end

%!test  # 'Parallel', true leaves no process behind
%! if ! exist('/proc/self/stat', 'file')
%!   printf('skipped: no /proc to list child processes in\n');
%!   return;
%! end
%! randn('state', 32);
%! X = [randn(20, 2) - 1; randn(20, 2) + 1];
%! y = [ones(20, 1); -ones(20, 1)];
%! pelko_crossval(X, y, 'C', [1 2], 'Gamma', [0.5 1], 'KFold', 4, 'Parallel', true);
%! children = 0;
%! for name = readdir('/proc')'               % dir() would warn of processes gone
%!   fid = fopen(['/proc/' name{1} '/stat']);
%!   if all(isstrprop(name{1}, 'digit')) && fid >= 0
%!     stat = fgetl(fid);
%!     fields = strsplit(strtrim(stat(find(stat == ')', 1, 'last') + 1:end)));
%!     children += str2double(fields{2}) == getpid();
%!   end
%!   if fid >= 0
%!     fclose(fid);
%!   end
%! end
%! assert(children, 0);

%!shared X, y
%! X = [-1 -1; -1 0; 0 -1; -2 -1; -1 -2; -2 -2; 1 1; 1 0; 0 1; 2 1; 1 2; 2 2];
%! y = [-ones(6, 1); ones(6, 1)];

%!test  # options that do not apply to the Type are refused, as by pelko_train; one-class has no C grid
%! % {Type, option, value}
%! cases = {'classification', 'Nu', 0.3;
%!          'classification', 'Epsilon', 0.2;
%!          'regression', 'ClassWeights', [1 2];
%!          'regression', 'Nu', 0.3;
%!          'oneclass', 'C', [1 2];
%!          'oneclass', 'Epsilon', 0.2;
%!          'oneclass', 'ClassWeights', [1 2];
%!          'oneclass', 'ClassWeights', 'balanced';
%!          'regression', 'Coding', 'onevsall';
%!          'oneclass', 'Coding', 'onevsone';
%!          'regression', 'Probability', true};
%! for c = 1:rows(cases)
%!   [type, name, value] = deal(cases{c, :});
%!   try
%!     pelko_crossval(X, y, 'Type', type, 'KFold', 2, name, value);
%!     error('test:accepted', '%s accepted for %s', name, type);
%!   catch err
%!     assert(err.identifier, 'pelko:badOption');
%!     assert(! isempty(strfind(err.message, 'does not apply')), err.message);
%!   end
%! end
%! r = pelko_crossval(X, [], 'Type', 'oneclass', 'Gamma', [0.5 2], 'KFold', 3);
%! assert(isnan(r.C) && isnan(r.best.C));
%! assert(size(r.score), [1 2]);

%!test  # grid values are checked one by one, as pelko_train checks a single value
%! % {option, refused value, interval in the help and the message ('' for none)}
%! cases = {'C', [1 Inf], '(0, Inf)';  'C', [NaN 1], '(0, Inf)';  'C', [1 0], '(0, Inf)';
%!          'Gamma', [0.5 Inf], '(0, Inf)';  'Gamma', [NaN 1], '(0, Inf)';
%!          'KFold', 2.5, '[2, Inf)';  'KFold', 1, '[2, Inf)';
%!          'Seed', Inf, '(-Inf, Inf)';  'Seed', 0.5, '(-Inf, Inf)';
%!          'WarmStart', NaN, '';  'Parallel', 2, ''};
%! text = help('pelko_crossval');
%! for c = 1:rows(cases)
%!   [name, value, interval] = deal(cases{c, :});
%!   entry = regexp(text, ['\n\s*''' name '''\s.*?(?=\n\s*''\w+''\s|\n\s*\n)'], ...
%!                  'match', 'once');
%!   assert(isempty(interval) || ! isempty(strfind(entry, interval)), ...
%!          'help of %s lacks %s', name, interval);
%!   try
%!     pelko_crossval(X, y, name, value);
%!     error('test:accepted', '%s accepted', name);
%!   catch err
%!     assert(err.identifier, 'pelko:badOption');
%!     assert(isempty(interval) || ! isempty(strfind(err.message, interval)), err.message);
%!   end
%! end

%!error id=pelko:sizeMismatch pelko_crossval(X, y, 'Weights', ones(11, 1))
%!error id=pelko:sizeMismatch pelko_crossval(X, y, 'Weights', ones(13, 1))
%!error id=pelko:sizeMismatch pelko_crossval(X, y, 'ClassWeights', [1 2 3])
%!error id=pelko:sizeMismatch pelko_crossval(X, y, 'ClassWeights', 1)
%!error id=pelko:notFinite pelko_crossval(X, [y(1:11); Inf])
%!error id=pelko:badOption pelko_crossval(X, y, 'Weights', zeros(12, 1))
%!error id=pelko:badOption pelko_crossval(X, y, 'Threads', 1e9)
%!error id=pelko:badOption pelko_crossval(X, y, 'MaxIterations', 1.5)
%!error id=pelko:badOption pelko_crossval(X, y, 'Kernel', 'polynomial', 'Degree', 2.5)
%!error id=pelko:badOption pelko_crossval(X, y, 'Verbose', NaN)
%!error id=pelko:badData pelko_crossval(X * 1e300, y)
%!error id=pelko:nargin pelko_crossval()
%!error id=pelko:nargin pelko_crossval(X, y, 'KFold')

%!test  # 'Solver' reaches every fold's solve: 'auto' is 'pairs' here, 'batch' steps otherwise
%! auto = pelko_crossval(X, y, 'C', [1 10], 'KFold', 3);
%! pairs = pelko_crossval(X, y, 'C', [1 10], 'KFold', 3, 'Solver', 'pairs');
%! batch = pelko_crossval(X, y, 'C', [1 10], 'KFold', 3, 'Solver', 'batch', 'Tolerance', 1e-6);
%! assert(rmfield(auto, 'seconds'), rmfield(pairs, 'seconds'));
%! assert(any(batch.iterations(:) != pairs.iterations(:)));
%! assert(batch.folds, pairs.folds);
%!error id=pelko:badOption pelko_crossval(X, y, 'Solver', 'fast')

%!demo
%! % Two noisy rings: 5-fold accuracy over a grid of C and Gamma, then
%! % the model at the best point.
%! r = [ones(200, 1); 2 * ones(200, 1)] + 0.25 * randn(400, 1);
%! t = 2 * pi * rand(400, 1);
%! X = [r .* cos(t), r .* sin(t)];
%! y = [ones(200, 1); 2 * ones(200, 1)];
%! result = pelko_crossval(X, y, 'C', 2 .^ (-2:2:8), 'Gamma', 2 .^ (-4:2:2));
%! disp('accuracy, one row per C, one column per Gamma:');
%! disp(result.score);
%! best = result.best
%! model = pelko_train(X, y, 'C', best.C, 'Gamma', best.Gamma);
%! printf('%d support vectors; %.2f s for the whole grid\n', numel(model.sv_index), ...
%!        result.seconds);

%!function [X, y] = three_classes(n, seed)
%!  randn('state', seed);
%!  X = [randn(n, 2); randn(n, 2) + [2.5 0]; randn(n, 2) + [0 2.5]];
%!  y = kron([10; 20; 30], ones(n, 1));
%!endfunction

%!function [score, predicted] = fold_loop(X, y, folds, type, args, w)
%!  % Train on all folds but one, predict that one, score all predictions;
%!  % the weights W (or []) split with the observations.
%!  predicted = zeros(size(X, 1), 1);
%!  for f = unique(folds)'
%!    test = folds == f;
%!    ytrain = [];
%!    if ~strcmp(type, 'oneclass')
%!      ytrain = y(~test);
%!    end
%!    weights = {};
%!    if ~isempty(w)
%!      weights = {'Weights', w(~test)};
%!    end
%!    model = pelko_train(X(~test, :), ytrain, 'Type', type, args{:}, weights{:});
%!    predicted(test) = pelko_predict(model, X(test, :));
%!  end
%!  if any(strcmp(type, {'regression', 'nu-regression'}))
%!    score = mean((predicted - y) .^ 2);
%!  else
%!    score = mean(predicted == y);
%!  end
%!endfunction

%!test  # stratified folds, reproducible by seed, the host's random state kept
%! % {class sizes, KFold}
%! cases = {[20 20], 5;  [7 13 30], 4;  [3 3 4], 3;  [50 1 9], 10;  [12], 2};
%! for c = 1:rows(cases)
%!   [sizes, k] = deal(cases{c, :});
%!   y = repelem((1:numel(sizes))', sizes)(:);
%!   X = randn(numel(y), 2);
%!   type = 'classification';
%!   if numel(sizes) == 1
%!     type = 'oneclass';
%!   end
%!   state = rand('state');
%!   r1 = pelko_crossval(X, y, 'KFold', k, 'Seed', 7, 'Type', type);
%!   assert(rand('state'), state);
%!   r2 = pelko_crossval(X, y, 'KFold', k, 'Seed', 7, 'Type', type);
%!   r3 = pelko_crossval(X, y, 'KFold', k, 'Seed', 8, 'Type', type);
%!   assert(r1.folds, r2.folds);
%!   assert(~isequal(r1.folds, r3.folds));
%!   counts = accumarray([y, r1.folds], 1, [numel(sizes), k]);
%!   assert(max(counts, [], 2) - min(counts, [], 2) <= 1);
%!   assert(max(sum(counts)) - min(sum(counts)) <= 1);
%! end

%!test  # scores of every grid point against fold loops written out
%! [X, y] = three_classes(20, 1);
%! % {type, target, options, weights, C grid (NaN: one-class has no C)}
%! cases = {'classification', y, {'ClassWeights', [1 2 1]}, 0.5 + mod((1:60)', 3), [0.5 4];
%!          'regression', X(:, 1) .^ 2 - X(:, 2), {'Epsilon', 0.2, 'Standardize', true}, [], [0.5 4];
%!          'oneclass', 2 * (X(:, 1) < 2) - 1, {'Nu', 0.3}, [], NaN;
%!          'nu-classification', y, {'Nu', 0.4}, [], NaN;
%!          'nu-regression', X(:, 1) .^ 2 - X(:, 2), {'Nu', 0.4, 'Standardize', true}, [], [0.5 4]};
%! gammas = [0.2 1 3];
%! for c = 1:rows(cases)
%!   [type, target, opts, w, Cs] = deal(cases{c, :});
%!   nC = numel(Cs);
%!   grid = {'C', Cs};
%!   pair = @(i) {'C', Cs(i)};
%!   if isnan(Cs)
%!     grid = {};
%!     pair = @(i) {};
%!   end
%!   r = pelko_crossval(X, target, 'Type', type, grid{:}, 'Gamma', gammas, 'KFold', 4, ...
%!                      'Seed', c, 'WarmStart', false, 'Weights', w, opts{:});
%!   assert(r.C, Cs);
%!   assert(r.Gamma, gammas);
%!   expected = zeros(nC, 3);
%!   for i = 1:nC
%!     for j = 1:3
%!       args = [opts, pair(i), {'Gamma', gammas(j)}];
%!       expected(i, j) = fold_loop(X, target, r.folds, type, args, w);
%!     end
%!   end
%!   assert(r.score, expected, 1e-12);
%!   if any(strcmp(type, {'regression', 'nu-regression'}))
%!     assert(r.measure, 'mse');
%!     [best, at] = min(expected(:));
%!   else
%!     assert(r.measure, 'accuracy');
%!     [best, at] = max(expected(:));
%!   end
%!   [i, j] = ind2sub([nC 3], at);
%!   assert(r.best.index, [i, j]);
%!   assert([r.best.C, r.best.Gamma, r.best.score], [Cs(i), gammas(j), best], 1e-12);
%!   [~, predicted] = fold_loop(X, target, r.folds, type, ...
%!                              [opts, pair(i), {'Gamma', gammas(j)}], w);
%!   assert(r.predictions, predicted);
%! end

%!test  # labels of their own type come back as such; linear kernel has no Gamma
%! [X, y] = three_classes(15, 2);
%! names = {'ten'; 'twenty'; 'thirty'};
%! labels = names(y / 10);
%! r = pelko_crossval(X, labels, 'Kernel', 'linear', 'C', [0.1 1], 'KFold', 3);
%! assert(isnan(r.Gamma));
%! assert(size(r.score), [2 1]);
%! assert(iscellstr(r.predictions));
%! assert(r.score(r.best.index(1)), mean(strcmp(r.predictions, labels)));
%! rn = pelko_crossval(X, y, 'Kernel', 'linear', 'C', [0.1 1], 'KFold', 3);
%! assert(rn.score, r.score);

%!test  # warm start along C: the same scores as cold starts, fewer steps
%! randn('state', 3);
%! X = randn(300, 2);
%! y = sign(X(:, 1) .* X(:, 2) + 0.3 * randn(300, 1));
%! Cs = [8 9 10 11];
%! cold = pelko_crossval(X, y, 'C', Cs, 'Gamma', [1 2], 'WarmStart', false);
%! warm = pelko_crossval(X, y, 'C', Cs, 'Gamma', [1 2]);
%! assert(warm.folds, cold.folds);
%! % Solutions within the tolerance may differ in a point near a boundary.
%! assert(abs(warm.score - cold.score) <= 2 / 300);
%! assert(warm.iterations(1, :), cold.iterations(1, :));
%! assert(sum(warm.iterations(2:end, :)(:)) < sum(cold.iterations(2:end, :)(:)));

%!test  # nu-regression along C: warm starts as cold ones, in processes as in serial
%! randn('state', 8);
%! X = randn(120, 2);
%! target = sin(2 * X(:, 1)) + 0.1 * randn(120, 1);
%! args = {'Type', 'nu-regression', 'Nu', 0.3, 'C', [1 2 4], 'Gamma', [0.5 2], 'KFold', 3};
%! cold = pelko_crossval(X, target, args{:}, 'WarmStart', false);
%! warm = pelko_crossval(X, target, args{:});
%! assert(warm.measure, 'mse');
%! assert(warm.score, cold.score, 0.05 * max(cold.score(:)));
%! apart = pelko_crossval(X, target, args{:}, 'Parallel', true);
%! assert(rmfield(apart, 'seconds'), rmfield(warm, 'seconds'));

%!shared X, y
%! X = [randn(10, 2); randn(10, 2) + 2];
%! y = [ones(10, 1); 2 * ones(10, 1)];

%!error id=pelko:nargin pelko_crossval(X)
%!error id=pelko:unknownOption pelko_crossval(X, y, 'Start', [])
%!error id=pelko:unknownOption pelko_crossval(X, y, 'Folds', 3)
%!error id=pelko:badOption pelko_crossval(X, y, 'KFold', 1)
%!error id=pelko:badOption pelko_crossval(X, y, 'KFold', 21)
%!error id=pelko:badOption pelko_crossval(X, y, 'KFold', 2.5)
%!error id=pelko:badOption pelko_crossval(X, y, 'C', [1 -1])
%!error id=pelko:badOption pelko_crossval(X, y, 'C', [])
%!error id=pelko:badOption pelko_crossval(X, y, 'Gamma', 'wide')
%!error id=pelko:badOption pelko_crossval(X, y, 'Parallel', 'yes')
%!error id=pelko:badOption pelko_crossval(X, y, 'Kernel', 'laplacian')
%!error id=pelko:badLabels pelko_crossval(X, 3 * y, 'Type', 'oneclass')
%!error id=pelko:notFinite pelko_crossval([X(1:19, :); NaN 0], y)
%!error id=pelko:sizeMismatch pelko_crossval(X, y(1:19))
%!error id=pelko:oneClass pelko_crossval(X, ones(20, 1))
%!error id=pelko:oneClass pelko_crossval(X, [ones(19, 1); 2], 'KFold', 2)
%!error id=pelko:badOption pelko_crossval(X, y, 'Type', 'nu-classification', 'C', [1 2])
%!error id=pelko:badOption pelko_crossval(X, y, 'Type', 'nu-regression', 'Epsilon', 0.1)

%!test  # 'balanced' from each training fold's counts, and one-vs-all, against fold loops by hand
%! randn('state', 51);
%! X = [randn(12, 2); randn(30, 2) + [2.5 0]; randn(18, 2) + [0 2.5]];
%! y = [ones(12, 1); 2 * ones(30, 1); 3 * ones(18, 1)];
%! % {options of the call, options of each fold's pelko_train but 'ClassWeights'}
%! cases = {{'ClassWeights', 'balanced'}, {};
%!          {'ClassWeights', 'Balanced', 'Coding', 'onevsall'}, {'Coding', 'onevsall'};
%!          {'Coding', 'onevsall', 'Kernel', 'poly', 'Degree', 2}, {'Coding', 'onevsall', 'Kernel', 'polynomial', 'Degree', 2}};
%! Cs = [0.5 4];
%! gammas = [0.3 2];
%! for c = 1:rows(cases)
%!   [opts, fold_opts] = deal(cases{c, :});
%!   balanced = any(strcmpi(opts, 'balanced'));
%!   for warm = [false true]
%!     r = pelko_crossval(X, y, 'C', Cs, 'Gamma', gammas, 'KFold', 4, 'Seed', 3, ...
%!                        'WarmStart', warm, opts{:});
%!     expected = zeros(2, 2);
%!     for i = 1:2
%!       for j = 1:2
%!         predicted = zeros(60, 1);
%!         for f = 1:4
%!           train = r.folds ~= f;
%!           weights = {};
%!           if balanced
%!             sizes = accumarray(y(train), 1);
%!             weights = {'ClassWeights', nnz(train) ./ (3 * sizes)};
%!           end
%!           model = pelko_train(X(train, :), y(train), 'C', Cs(i), 'Gamma', gammas(j), ...
%!                               fold_opts{:}, weights{:});
%!           predicted(~train) = pelko_predict(model, X(~train, :));
%!         end
%!         expected(i, j) = mean(predicted == y);
%!         if ~warm && isequal(r.best.index, [i j])
%!           assert(r.predictions, predicted);
%!         end
%!       end
%!     end
%!     % Warm starts end within the tolerance of the cold solves.
%!     assert(r.score, expected, 2 / 60 * warm);
%!   end
%!   % Processes of their own compute the weights of their folds alike.
%!   p = pelko_crossval(X, y, 'C', Cs, 'Gamma', gammas, 'KFold', 4, 'Seed', 3, opts{:}, ...
%!                      'Parallel', true);
%!   assert(p.score, r.score);
%!   assert(p.predictions, r.predictions);
%! end


%!test  # 'Probability': held-out probabilities at the best point against fold loops by hand, serial and in processes
%! randn('state', 52);
%! X = [randn(20, 2); randn(25, 2) + [2 0]; randn(15, 2) + [0 2]];
%! y = [ones(20, 1); 2 * ones(25, 1); 3 * ones(15, 1)];
%! Cs = [0.5 4];
%! % {labels, options}
%! cases = {y, {};
%!          y, {'Coding', 'onevsall'};
%!          y(1:45), {'Kernel', 'linear'}};
%! for c = 1:rows(cases)
%!   [labels, opts] = deal(cases{c, :});
%!   n = numel(labels);
%!   args = {'C', Cs, 'Gamma', 0.5, 'KFold', 4, 'Seed', 2, 'Probability', true, opts{:}};
%!   r = pelko_crossval(X(1:n, :), labels, args{:});
%!   plain = pelko_crossval(X(1:n, :), labels, args{1:end - numel(opts) - 2}, opts{:});
%!   assert(isempty(plain.probabilities));
%!   % The score stays that of the decision values' labels.
%!   assert(r.score, plain.score);
%!   expected = zeros(n, max(labels));
%!   for f = 1:4
%!     train = r.folds ~= f;
%!     model = pelko_train(X(train, :), labels(train), 'C', r.best.C, 'Gamma', 0.5, ...
%!                         'Probability', true, opts{:});
%!     [~, ~, expected(~train, :)] = pelko_predict(model, X(~train, :));
%!   end
%!   assert(r.probabilities, expected, 1e-12);
%!   p = pelko_crossval(X(1:n, :), labels, args{:}, 'Parallel', true);
%!   assert(p.probabilities, r.probabilities, 1e-12);
%! end

%!test  # the folds of a seed: the minimal standard generator, one step at a time, dealt round by class
%! % {n, seed}: sequences of several blocks of sqrt(n), and a seed past 2^31
%! cases = {7, 0;  1000, 3;  2003, -12;  1500, 2 ^ 40};
%! for c = 1:rows(cases)
%!   [n, seed] = deal(cases{c, :});
%!   y = 1 + mod((1:n)', 3);
%!   X = [y, mod((1:n)', 7)];
%!   r = pelko_crossval(X, y, 'Kernel', 'linear', 'KFold', 5, 'Seed', seed);
%!   s = mod(floor(abs(seed)), 2147483646) + 1;
%!   keys = zeros(n, 1);
%!   for i = 1:n
%!     s = mod(16807 * s, 2147483647);
%!     keys(i) = s;
%!   end
%!   [~, order] = sortrows([y, keys]);
%!   expected = zeros(n, 1);
%!   expected(order) = mod(0:n - 1, 5)' + 1;
%!   assert(r.folds, expected);
%! end

%!test  # 'precomputed' folds: the scores of the kernel by name; a function handle likewise
%! randn('state', 71);
%! X = [randn(30, 2); randn(30, 2) + 1.5];
%! y = [ones(30, 1); 2 * ones(30, 1)];
%! Xs = sparse(X');
%! K = full(ravelin(Xs, Xs, 2, 0.5));
%! named = pelko_crossval(X, y, 'Gamma', 0.5, 'C', [0.5 2], 'KFold', 4, 'Solver', 'pairs');
%! given = pelko_crossval(K, y, 'Kernel', 'precomputed', 'C', [0.5 2], 'KFold', 4);
%! assert(isnan(given.Gamma));
%! assert(given.score, named.score);
%! assert(given.predictions, named.predictions);
%! gauss = @(U, V) exp(-0.5 * max(0, sum(U .^ 2, 2) + sum(V .^ 2, 2)' - 2 * U * V'));
%! own = pelko_crossval(X, y, 'Kernel', gauss, 'C', [0.5 2], 'KFold', 4);
%! batch = pelko_crossval(X, y, 'Gamma', 0.5, 'C', [0.5 2], 'KFold', 4, 'Solver', 'batch');
%! assert(own.score, batch.score, 1 / 60 + eps);

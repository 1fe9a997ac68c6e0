function outputs = run_task_chains_together(X, truth, train_given, Cs, warm, tasks, report)
% RUN_TASK_CHAIN for every task at once: for each C in turn, the problems
% of all (Gamma, fold) tasks are solved in one call, one per thread, each
% task starting from its own model of the previous C when WARM. The same
% outputs as RUN_TASK_CHAIN task by task, bit for bit. After each C(c),
% REPORT(c, OUTPUTS) when given.
  T = numel(tasks);
  args = cell(T, 1);
  Xtrain = cell(T, 1);
  Xtest = cell(T, 1);
  ytrain = cell(T, 1);
  outputs = cell(T, 1);
  for t = 1:T
    [args{t}, Xtrain{t}, Xtest{t}, ytrain{t}] = chain_setup(X, truth, train_given, tasks{t});
    outputs{t} = struct('predicted', zeros(numel(tasks{t}.test), numel(Cs)), ...
                        'iterations', zeros(1, numel(Cs)), 'probability', []);
    if isfield(train_given, 'Probability') && train_given.Probability
      outputs{t}.probability = zeros(numel(tasks{t}.test), max(truth), numel(Cs));
    end
  end
  models = cell(T, 1);
  for c = 1:numel(Cs)
    plans = cell(T, 1);
    for t = 1:T
      start = {};
      if warm && ~isempty(models{t})
        start = {'Start', models{t}};
      end
      plans{t} = train_plan(Xtrain{t}, ytrain{t}, [args{t}, c_option(Cs(c)), start]);
    end
    [x, bias, info, owner] = solve_plans(plans, X, tasks);
    for t = 1:T
      mine = owner == t;
      models{t} = train_finish(plans{t}, x(mine), bias(mine), info(mine));
      outputs{t}.predicted(:, c) = pelko_predict(models{t}, Xtest{t});
      if ~isempty(outputs{t}.probability)
        outputs{t}.probability(:, :, c) = held_out_probabilities(models{t}, Xtest{t}, max(truth));
      end
      outputs{t}.iterations(c) = sum([models{t}.info.iterations]);
    end
    if nargin > 6
      report(c, outputs);
    end
  end
end

function [x, bias, info, owner] = solve_plans(plans, X, tasks)
  % One call over one matrix of points: without standardisation a task's
  % training points are columns TRAIN of X', else each fold's standardised
  % training set is appended once (the tasks of one fold share it).
  T = numel(plans);
  shared = X';
  columns = cell(T, 1);
  appended = {};
  fold_of = zeros(T, 1);
  width = size(shared, 2);
  for t = 1:T
    if isempty(plans{t}.model.standardize)
      columns{t} = tasks{t}.train(:);
      continue;
    end
    same = [];
    for u = find(fold_of(1:t - 1) > 0)'
      if isequal(tasks{u}.train, tasks{t}.train)
        same = u;
        break;
      end
    end
    if isempty(same)
      if isfield(plans{t}.settings.options, 'points_in_rows')
        plans{t}.Xt = plans{t}.Xt';      % the folds' points side by side, in columns
      end
      appended{end + 1} = plans{t}.Xt;
      columns{t} = width + (1:size(plans{t}.Xt, 2))';
      width = width + size(plans{t}.Xt, 2);
      fold_of(t) = numel(appended);
    else
      columns{t} = columns{same};
      fold_of(t) = fold_of(same);
    end
  end
  if ~isempty(appended)
    shared = [shared, appended{:}];
  end
  % Each task's cells, joined once at the end: tens of thousands of
  % problems grow no cell array step by step.
  [index, b, cmin, cmax, x0, group, p, owner] = deal(cell(T, 1));
  for t = 1:T
    q = plans{t}.problems;
    k = numel(q.b);
    % The task's points as columns of the shared matrix, all problems at once.
    sizes = cellfun('numel', q.index(:));
    index{t} = mat2cell(reshape(columns{t}(vertcat(q.index{:})), [], 1), sizes, 1);
    b{t} = q.b(:);
    cmin{t} = q.cmin(:);
    cmax{t} = q.cmax(:);
    x0{t} = q.x0(:);
    if isfield(q, 'group')
      group{t} = q.group(:);
    end
    p{t} = repmat(plans{t}.kernel(2), k, 1);
    owner{t} = t + zeros(k, 1);
  end
  [index, b, cmin, cmax, x0, group, p] = deal(vertcat(index{:}), vertcat(b{:}), ...
      vertcat(cmin{:}), vertcat(cmax{:}), vertcat(x0{:}), vertcat(group{:}), vertcat(p{:}));
  owner = vertcat(owner{:});
  settings = plans{1}.settings;
  if isfield(settings.options, 'points_in_rows')
    settings.options = rmfield(settings.options, 'points_in_rows');
  end
  if ~isempty(group)
    settings.options.group = group;      % the nu forms: two sums per problem
  end
  [x, bias, info] = solve_dual_batch(shared, index, plans{1}.kernel{1}, p, b, cmin, cmax, x0, ...
                                settings);
end

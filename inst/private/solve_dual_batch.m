function [x, bias, info] = solve_dual_batch(Xt, index, code, p, b, cmin, cmax, x0, settings, label)
% SOLVE_ONE_DUAL for many problems over the columns of Xt and one kernel code:
% INDEX, B, CMIN, CMAX and X0 are cells of one vector per problem, P one
% parameter vector for all or a cell of one per problem. Several problems
% are solved concurrently, one per thread (fewer problems than threads share
% them out); a single one alone, on all the threads. Either way each result is the one SOLVE_ONE_DUAL gives. Returns
% cells of solutions and biases, one per problem in a column, and the
% reports as a struct array of the same shape. LABEL, when given, names
% the problems in the line printed as each ends at verbosity 1 or more
% ("pair 3 of 45: ...").
  if nargin < 10
    label = 'problem';
  end
  if isa(code, 'function_handle') || isequal(code, 4)
    [x, bias, info] = solve_each_dual(Xt, index, code, b, cmin, cmax, x0, settings, label);
    return;
  end
  if numel(b) == 1
    if iscell(p)
      p = p{1};
    end
    if isfield(settings.options, 'group')
      settings.options.group = settings.options.group{1};
    end
    [x, bias, info] = solve_one_dual(Xt, index{1}, code, p, b{1}, cmin{1}, cmax{1}, x0{1}, settings);
    x = {x};
    bias = {bias};
    return;
  end
  options = settings.options;
  % The model keeps the report, but a true gap recomputed from the data
  % costs about as much as the solve: its true_gap is left NaN.
  options.true_gap = false;
  options.index = index;
  if nargin > 9
    options.progress_label = label;
  end
  starts = cellfun(@any, x0);
  if any(starts)
    x0(~starts) = {[]};                % none: x = 0, as SOLVE_ONE_DUAL leaves it
    options.x0 = x0;
  end
  % The outputs as arrays: a cell element or struct field per problem costs
  % the module's host more than a small problem's solve.
  options.packed_outputs = true;
  [x, bias, ~, ~, info] = pelkodata(Xt, code, p, b, cmin, cmax, settings.verbosity, options);
  groups = ones(numel(b), 1);
  if isfield(options, 'group')
    groups = group_counts(options.group);
  end
  [x, bias, info] = unpacked(x, bias, info, cellfun('numel', index(:)), groups);
end

function [x, bias, info] = unpacked(x, bias, columns, sizes, groups)
  % What the module returns without packed outputs: cells of each problem's
  % solution and bias, one per problem in a column, and a struct array of
  % the reports, each field's value as the module makes it.
  x = mat2cell(x, sizes, 1);
  bias = mat2cell(bias, groups, 1);
  names = fieldnames(columns);
  values = struct2cell(columns);
  for i = 1:numel(values)
    if ~iscell(values{i})
      values{i} = num2cell(values{i});
    end
  end
  fields = [names(:)'; values(:)'];
  info = struct(fields{:});
end

function counts = group_counts(group)
  % The number of distinct groups of each problem: its bias has one entry
  % per group, and one for a problem without variables.
  sizes = cellfun('numel', group(:));
  if isempty(sizes)
    counts = zeros(0, 1);
    return;
  end
  g = vertcat(group{:});
  owner = entry_parts(sizes);
  present = accumarray([owner, g(:)], 1, [numel(sizes), max([g(:); 1])]) > 0;
  counts = max(sum(present, 2), 1);
end

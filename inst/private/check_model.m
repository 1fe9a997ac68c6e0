function check_model(model)
% Refuses, with 'pelko:badModel' naming the first field at fault, a MODEL
% that PELKO_PREDICT could not apply as PELKO_TRAIN made it: fields
% missing, of the wrong kind, not finite, or not fitting together.
  fields = {'type', 'kernel_code', 'kernel_params', 'classes', 'pairs', ...
            'n_features', 'sv_index', 'support_vectors', 'coefficients', ...
            'bias', 'standardize'};
  if ~isstruct(model) || ~isscalar(model)
    fail('badModel', 'the model must be a struct from pelko_train');
  end
  missing = fields(~isfield(model, fields));
  if ~isempty(missing)
    fail('badModel', 'the model has no field ''%s''', missing{1});
  end
  if ~ischar(model.type) || ~any(strcmp(model.type, {'classification', 'regression', 'oneclass'}))
    bad('type', 'must be ''classification'', ''regression'' or ''oneclass''');
  end
  check_kernel(model);
  d = model.n_features;
  if ~is_real_number(d) || ~isscalar(d) || d < 1 || d ~= fix(d)
    bad('n_features', 'must be a positive whole number');
  end
  nsv = numel(model.sv_index);
  if ~is_real_number(model.sv_index) || ~all(model.sv_index >= 1 & model.sv_index == fix(model.sv_index))
    bad('sv_index', 'must hold positive whole numbers');
  end
  sv_columns = d;
  if isequal(model.kernel_code, 4)
    % Precomputed: the support vectors are columns of the kernel of Z.
    if any(model.sv_index > d)
      bad('sv_index', 'must hold columns of the kernel, 1 to n_features = %d', d);
    end
    sv_columns = 0;
  end
  if ~is_real_number(model.support_vectors) || ~isequal(size(model.support_vectors), [nsv, sv_columns])
    bad('support_vectors', 'must be a real %d-by-%d matrix (one row per sv_index, one column per feature)', ...
        nsv, sv_columns);
  end
  if ~all(isfinite(nonzeros(model.support_vectors)))
    bad('support_vectors', 'holds NaN or Inf');
  end
  P = pair_count(model);
  check_values(model.coefficients, 'coefficients', [nsv, P]);
  check_values(model.bias, 'bias', [1, P]);
  check_sigmoids(model, P);
  check_transform(model.standardize, d);
end

function P = pair_count(model)
  % The number of decision functions the model must have.
  if ~strcmp(model.type, 'classification')
    P = 1;
    return;
  end
  classes = model.classes;
  k = size(classes, 1);
  if ~(ischar(classes) || iscellstr(classes) || is_real_number(classes)) ...
     || k < 2 || (~ischar(classes) && ~iscolumn(classes))
    bad('classes', 'must be a column of two or more labels');
  end
  % A model without the field is one-vs-one, as models were before it.
  if isfield(model, 'coding')
    if ~ischar(model.coding) || ~any(strcmp(model.coding, {'onevsone', 'onevsall'}))
      bad('coding', 'must be ''onevsone'' or ''onevsall''');
    end
    if strcmp(model.coding, 'onevsall')
      % One classifier per class, each against the rest: no pairs.
      if ~isempty(model.pairs)
        bad('pairs', 'must be empty for a one-vs-all model');
      end
      P = k;
      return;
    end
  end
  pairs = model.pairs;
  if ~is_real_number(pairs) || isempty(pairs) || size(pairs, 2) ~= 2 ...
     || ~all(pairs(:) >= 1 & pairs(:) <= k & pairs(:) == fix(pairs(:)))
    bad('pairs', 'must be rows of two indices into classes');
  end
  P = size(pairs, 1);
end

function check_kernel(model)
  code = model.kernel_code;
  p = model.kernel_params;
  if isempty(code) && isfield(model, 'kernel') && isa(model.kernel, 'function_handle')
    return;                       % the user's function: no parameters
  end
  if ~is_real_number(code) || ~isscalar(code) || ~any(code == [0 1 2 3 4])
    bad('kernel_code', ['must be 0 (linear), 1 (polynomial), 2 (Gaussian), 3 (sigmoid) or ' ...
                        '4 (precomputed), or [] with a function handle in model.kernel']);
  end
  needed = [0 3 1 2 0];
  if ~(isempty(p) || is_real_number(p) && isvector(p)) || numel(p) < needed(code + 1) ...
     || ~all(isfinite(p(:)))
    bad('kernel_params', 'must be a finite real vector of %d or more values for kernel_code %d', ...
        needed(code + 1), code);
  end
end

function check_values(v, name, shape)
  if ~is_real_number(v) || ~isequal(size(v), shape)
    bad(name, 'must be a real %d-by-%d matrix', shape(1), shape(2));
  end
  if ~all(isfinite(v(:)))
    bad(name, 'holds NaN or Inf');
  end
end

function check_transform(t, d)
  if isempty(t)
    return;
  end
  if ~isstruct(t) || ~isscalar(t) || ~all(isfield(t, {'mean', 'scale'}))
    bad('standardize', 'must be [] or a struct with fields mean and scale');
  end
  if ~is_real_number(t.mean) || ~isequal(size(t.mean), [1, d]) || ~all(isfinite(t.mean)) ...
     || ~is_real_number(t.scale) || ~isequal(size(t.scale), [1, d]) ...
     || ~all(isfinite(t.scale) & t.scale > 0)
    bad('standardize', 'mean and scale must be finite 1-by-%d rows, scale positive', d);
  end
end

function ok = is_real_number(v)
  ok = (isnumeric(v) || islogical(v)) && isreal(v);
end

function bad(field, varargin)
  fail('badModel', ['model.' field ' ' varargin{1}], varargin{2:end});
end

function [args, Xtrain, Xtest, ytrain] = chain_setup(X, truth, train_given, task)
% The training options (a name-value list for PELKO_TRAIN, C aside) and
% the data of one (Gamma, fold) task of PELKO_CROSSVAL.
  given = train_given;
  type = 'classification';
  if isfield(given, 'Type')
    type = lower(given.Type);
  end
  if isfield(given, 'Weights')
    given.Weights = given.Weights(task.train);
  end
  if isfield(given, 'ClassWeights') && ~ischar(given.ClassWeights) ...
     && strcmp(type, 'classification')
    % A fold may lack a class; the weights follow the classes present.
    given.ClassWeights = given.ClassWeights(unique(truth(task.train)));
  end
  if ~isnan(task.gamma)
    given.Gamma = task.gamma;
  end
  if ~isempty(task.threads)
    given.Threads = task.threads;
  end
  args = [fieldnames(given)'; struct2cell(given)'];
  args = args(:)';

  if isfield(given, 'Kernel') && ischar(given.Kernel) && strcmpi(given.Kernel, 'precomputed')
    % The kernel among the training observations, and of the held-out
    % ones against them.
    Xtrain = X(task.train, task.train);
    Xtest = X(task.test, task.train);
  else
    Xtrain = X(task.train, :);
    Xtest = X(task.test, :);
  end
  ytrain = [];
  if ~strcmp(type, 'oneclass')
    ytrain = truth(task.train);
  end
end

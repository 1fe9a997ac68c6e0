function out = crossval_chain(X, truth, train_given, Cs, warm, task)
% Trains on TASK.train for each C of CS in turn (each solve starting from
% the previous model when WARM) and predicts TASK.test: the held-out
% predictions (one column per C; class codes for classification) and the
% solver steps of each C.
  given = train_given;
  type = 'classification';
  if isfield(given, 'Type')
    type = lower(given.Type);
  end
  if isfield(given, 'Weights')
    given.Weights = given.Weights(task.train);
  end
  if isfield(given, 'ClassWeights') && strcmp(type, 'classification')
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

  Xtrain = X(task.train, :);
  Xtest = X(task.test, :);
  ytrain = [];
  if ~strcmp(type, 'oneclass')
    ytrain = truth(task.train);
  end
  out.predicted = zeros(numel(task.test), numel(Cs));
  out.iterations = zeros(1, numel(Cs));
  model = [];
  for c = 1:numel(Cs)
    start = {};
    if warm && ~isempty(model)
      start = {'Start', model};
    end
    model = pelko_train(Xtrain, ytrain, args{:}, 'C', Cs(c), start{:});
    out.predicted(:, c) = pelko_predict(model, Xtest);
    out.iterations(c) = sum([model.info.iterations]);
  end
end

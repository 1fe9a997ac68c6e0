function out = run_task_chain(X, truth, train_given, Cs, warm, task)
% Trains on TASK.train for each C of CS in turn (each solve starting from
% the previous model when WARM) and predicts TASK.test: the held-out
% predictions (one column per C; class codes for classification), the
% solver steps of each C, and with 'Probability' the held-out class
% probabilities (n_test-by-k-by-numel(CS)).
  [args, Xtrain, Xtest, ytrain] = chain_setup(X, truth, train_given, task);
  out.predicted = zeros(numel(task.test), numel(Cs));
  out.iterations = zeros(1, numel(Cs));
  % With 'Probability', the held-out class probabilities of each C.
  out.probability = [];
  if isfield(train_given, 'Probability') && train_given.Probability
    classes = max(truth);
    out.probability = zeros(numel(task.test), classes, numel(Cs));
  end
  model = [];
  for c = 1:numel(Cs)
    start = {};
    if warm && ~isempty(model)
      start = {'Start', model};
    end
    box = c_option(Cs(c));
    model = pelko_train(Xtrain, ytrain, args{:}, box{:}, start{:});
    out.predicted(:, c) = pelko_predict(model, Xtest);
    if ~isempty(out.probability)
      out.probability(:, :, c) = held_out_probabilities(model, Xtest, classes);
    end
    out.iterations(c) = sum([model.info.iterations]);
  end
end

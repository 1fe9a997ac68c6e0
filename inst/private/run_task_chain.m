function out = run_task_chain(X, truth, train_given, Cs, warm, task)
% Trains on TASK.train for each C of CS in turn (each solve starting from
% the previous model when WARM) and predicts TASK.test: the held-out
% predictions (one column per C; class codes for classification) and the
% solver steps of each C.
  [args, Xtrain, Xtest, ytrain] = chain_setup(X, truth, train_given, task);
  out.predicted = zeros(numel(task.test), numel(Cs));
  out.iterations = zeros(1, numel(Cs));
  model = [];
  for c = 1:numel(Cs)
    start = {};
    if warm && ~isempty(model)
      start = {'Start', model};
    end
    box = c_option(Cs(c));
    model = pelko_train(Xtrain, ytrain, args{:}, box{:}, start{:});
    out.predicted(:, c) = pelko_predict(model, Xtest);
    out.iterations(c) = sum([model.info.iterations]);
  end
end

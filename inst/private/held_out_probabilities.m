function prob = held_out_probabilities(model, Xtest, k)
% The class probabilities of MODEL (trained on a fold of PELKO_CROSSVAL,
% its classes codes into the K classes of all the data) for the rows of
% XTEST, one column per class of the data: 0 for a class the fold lacks.
  prob = zeros(size(Xtest, 1), k);
  [~, ~, prob(:, model.classes)] = pelko_predict(model, Xtest);
end

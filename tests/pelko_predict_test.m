% Tests of pelko_predict: voting, blocks, labels and errors.
function pelko_predict_test()
end

%!function model = fixed_scores(k, bias)
%!  % A k-class model whose pair scores are the constants BIAS, whatever
%!  % the point: every coefficient is 0.
%!  randn('state', 1);
%!  X = randn(10 * k, 2) + kron((1:k)', ones(10, 1));
%!  model = pelko_train(X, kron((1:k)', ones(10, 1)), 'Gamma', 1);
%!  model.coefficients(:) = 0;
%!  model.bias = bias;
%!endfunction

%!test  # one-vs-one votes counted by hand, ties to the class listed first
%! % {classes, pair scores for (1,2) (1,3) ... , winner}
%! cases = {3, [1 -1 1], 1;       % votes 2, 1, 3: a three-way tie
%!          3, [1 1 -1], 2;       % votes 2, 3, 2
%!          3, [-1 1 1], 3;       % votes 1, 3, 3
%!          3, [1 1 1], 3;        % votes 2, 3, 3
%!          3, [0 0 0], 1;        % 0 votes for the first class of a pair
%!          4, [1 1 1 -1 -1 1], 2;    % votes 2 3 4 2 2 4: 2 has three
%!          4, [1 -1 -1 1 -1 -1], 1;  % votes 2 1 1 3 2 3: 1, 2, 3 tie at two
%!          4, [1 1 1 1 -1 1], 2};    % votes 2 3 4 3 2 4: 2, 3, 4 tie
%! for c = 1:rows(cases)
%!   [k, bias, winner] = deal(cases{c, :});
%!   model = fixed_scores(k, bias);
%!   [labels, scores] = pelko_predict(model, zeros(2, 2));
%!   assert(model.pairs, nchoosek(1:k, 2));
%!   assert(scores, repmat(bias, 2, 1));
%!   assert(labels, [winner; winner]);
%! end

%!test  # decision values against kernels written out, across row blocks
%! randn('state', 2);
%! X = randn(40, 3);
%! y = kron([1; 2; 3; 4], ones(10, 1));
%! model = pelko_train(X, y, 'Gamma', 0.5, 'C', 3);
%! % More rows than one block of 2^23 kernel values holds.
%! m = ceil(2 ^ 23 / numel(model.sv_index)) + 7;
%! Z = randn(m, 3);
%! [~, scores] = pelko_predict(model, Z);
%! Kz = pelko_ref_kernel(Z, model.support_vectors, 'rbf', 0.5, 0, 1);
%! assert(size(scores), [m 6]);
%! assert(scores, Kz * model.coefficients + model.bias, 1e-12);
%! [~, sparse_scores] = pelko_predict(model, sparse(Z(1:50, :)));
%! assert(sparse_scores, scores(1:50, :), 1e-12);
%! [labels, scores] = pelko_predict(model, zeros(0, 3));
%! assert(size(labels), [0 1]);
%! assert(size(scores), [0 6]);

%!test  # one-class labels +1/-1 from the sign of the score
%! randn('state', 3);
%! % A tight cluster and a few points far off.
%! X = [0.5 * randn(45, 2); 4 + randn(5, 2)];
%! model = pelko_train(X, [], 'Type', 'oneclass', 'Nu', 0.2, 'Gamma', 0.5);
%! [labels, scores] = pelko_predict(model, [0 0; 0.2 -0.2; 8 8; 4 4]);
%! assert(labels, [1; 1; -1; -1]);
%! assert(all(abs(scores) > 0.01));
%! assert(labels, 2 * (scores > 0) - 1);

%!test  # the help example: linear scores are Z * w + bias
%! randn('state', 4);
%! evalc(strjoin(help_example('pelko_predict'), "\n"));
%! Z = [-2 -2; 2 2];
%! assert(scores, Z * w + model.bias, 1e-10);
%! assert(labels, [-1; 1]);
%! % w, bias against the linear-kernel dual solved by qp.
%! [coef, bias] = pelko_ref_qp('classification', X * X', y, ones(100, 1));
%! assert(w, X' * coef, 0.01 * norm(X' * coef));
%! assert(model.bias, bias, 0.01 * max(1, abs(bias)));

%!shared model
%! model = pelko_train([randn(10, 2); randn(10, 2) + 2], [ones(10, 1); 2 * ones(10, 1)]);
%!error id=pelko:nargin pelko_predict(model)
%!error id=pelko:badModel pelko_predict(struct('type', 'classification'), [0 0])
%!error id=pelko:badModel pelko_predict(setfield(model, 'bias', [1 2]), [0 0])
%!error id=pelko:badModel pelko_predict(setfield(model, 'type', 'ranking'), [0 0])
%!error id=pelko:badData pelko_predict(model, 'ab')
%!error id=pelko:notFinite pelko_predict(model, [NaN 0])
%!error id=pelko:sizeMismatch pelko_predict(model, [0 0 0])

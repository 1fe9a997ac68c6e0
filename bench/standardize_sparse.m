% 'Standardize' on sparse data: trains a Gaussian-kernel classifier on an
% 8000-by-5000 sparse X, 0.2 % filled, with and without 'Standardize', and
% predicts the training set; prints seconds, the model's size and whether
% its support vectors are sparse. Run it under /usr/bin/time -v for the
% peak memory.
%
%   octave-cli bench/standardize_sparse.m <mex folder> [threads]

args = argv();
here = fileparts(mfilename('fullpath'));
addpath(fullfile(here, '..', 'inst'));
addpath(args{1});
threads = {};
if numel(args) > 1
  threads = {'Threads', str2double(args{2})};
end
rand('state', 3);
randn('state', 3);
n = 8000;
d = 5000;
X = sprand(n, d, 0.002);
y = sign(X * randn(d, 1) + 0.01 * randn(n, 1));
y(y == 0) = 1;
for standardize = [false true]
  tic;
  model = pelko_train(X, y, 'Standardize', standardize, threads{:});
  train_seconds = toc;
  tic;
  labels = pelko_predict(model, X);
  predict_seconds = toc;
  about = whos('model');
  printf(['Standardize %d: train %.1f s, predict %.1f s, model %.1f MB, ' ...
          'sparse support vectors %d, %d of them, training accuracy %.3f\n'], ...
         standardize, train_seconds, predict_seconds, about.bytes / 2 ^ 20, ...
         issparse(model.support_vectors), numel(model.sv_index), mean(labels == y));
end

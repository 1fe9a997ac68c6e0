% host_blas: what the host's BLAS costs the package, one line per case:
% a matrix product of 2000 x 784 by 784 x 6000 in double, pelkodata's
% batch solve with block_product 'blas' and with 'exact' (6000 points of
% 784 features, Gaussian, C = 1, all threads), and pelko_train then
% pelko_predict on the same points through the toolbox (rows).
%
%   octave-cli bench/host_blas.m MEXDIR
%
% Run it once per BLAS, e.g. the reference BLAS for one process with
%   LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/blas:/usr/lib/x86_64-linux-gnu/lapack
% and compare the lines.
args = argv();
addpath(args{1});
addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'inst'), '-end');
printf('BLAS: %s\n', version('-blas'));
n = 6000; d = 784;
rand('state', 1); randn('state', 1);
centres = rand(d, 10);
cluster = mod(0:n - 1, 10) + 1;
X = min(1, max(0, centres(:, cluster) + 0.35 * randn(d, n)));
y = 2 * mod(cluster', 2) - 1;
gamma = 1 / (d * var(X(:)));
A = X(:, 1:2000);
tic; P = A' * X; printf('product 2000x784x6000: %.2f s\n', toc);
for product = {'blas', 'exact'}
  tic;
  pelkodata(X, 2, gamma, y, min(0, y), max(0, y), 0, ...
            struct('solver', 'batch', 'block_product', product{1}, 'true_gap', false));
  printf('pelkodata batch %s: %.2f s\n', product{1}, toc);
end
tic;
model = pelko_train(X', y, 'Gamma', gamma);
labels = pelko_predict(model, X');
printf('pelko_train + pelko_predict: %.2f s\n', toc);

% block_product: pelkodata's batch method with block_product 'exact' and
% 'blas' against the pair method, on one RBF problem of n points in d
% dimensions (ten clusters in [0, 1]^d with noise, labels by cluster
% parity, gamma = 1 / (d var), C = 1), on 1 thread and on T.
%
%   octave-cli bench/block_product.m MEXDIR [n [d [T [batch_size]]]]
%                                             defaults 12000 784 15 (solver's default)
%
% The runs alternate in one process, three timed rounds without the true
% gap (its recomputation in double costs more than these solves) and a
% fourth, untimed, that measures it; the table gives each one's median
% seconds, objective and true gap. uptime is printed before and after.
args = argv();
addpath(args{1});
value = @(k, default) ifelse_arg(args, k, default);
function v = ifelse_arg(args, k, default)
  if numel(args) >= k
    v = str2double(args{k});
  else
    v = default;
  end
end
n = value(2, 12000); d = value(3, 784); T = value(4, 15); q = value(5, 0);
system('uptime');
rand('state', 1); randn('state', 1);
centres = rand(d, 10);
cluster = mod(0:n - 1, 10) + 1;
X = min(1, max(0, centres(:, cluster) + 0.35 * randn(d, n)));
y = 2 * mod(cluster', 2) - 1;
gamma = 1 / (d * var(X(:)));
lo = min(0, y); hi = max(0, y);
runs = {'pairs', 'exact', 1; 'batch', 'exact', 1; 'batch', 'blas', 1;
        'pairs', 'exact', T; 'batch', 'exact', T; 'batch', 'blas', T};
seconds = zeros(rows(runs), 4); w = zeros(rows(runs), 1); gap = w;
for round = 1:4
  for r = 1:rows(runs)
    o = struct('solver', runs{r, 1}, 'block_product', runs{r, 2}, 'threads', runs{r, 3}, ...
               'true_gap', round == 4);
    if (q > 0 && strcmp(runs{r, 1}, 'batch'))
      o.batch_size = q;
    end
    tic;
    [~, ~, ~, ~, info] = pelkodata(X, 2, gamma, y, lo, hi, 0, o);
    seconds(r, round) = toc;
    if (round == 4)
      gap(r) = info.true_gap;
    else
      w(r) = info.objective;
    end
  end
end
printf('n %d d %d gamma %.5g batch_size %d\n', n, d, gamma, q);
ref = w(1);
for r = 1:rows(runs)
  printf('%-6s %-6s threads %2d: %7.2f s  objective %.9g (rel. to pairs %+.1e)  true gap %.2e\n', ...
         runs{r, :}, median(seconds(r, 1:3)), w(r), (w(r) - ref) / abs(ref), gap(r));
end
system('uptime');

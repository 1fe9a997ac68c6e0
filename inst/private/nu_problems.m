function [problems, pairs] = nu_problems(type, codes_or_y, nu, C, start)
% The duals of the nu forms, each with two sums held (the option group of
% PELKODATA), started feasible.
%   'nu-classification' (CODES, one per observation): one problem per pair
%     of classes, x = alpha .* y with y = -1 for the pair's first class and
%     +1 for its second, 0 <= alpha <= 1, b = 0, group 1 the first class
%     and group 2 the second, each summing alpha to nu l / 2 over the
%     pair's l observations; the start fills each class in order, at 1
%     until the sum is reached. A pair with nu l / 2 above its smaller
%     class's count has no feasible point: 'pelko:badOption', naming the
%     pair and the largest nu it admits.
%   'nu-regression' (Y): 2n variables over the n points, x = [alpha;
%     -alpha*] in [0, C] and [-C, 0], b = [y; y] (no tube: nu sets it),
%     group 1 the first half summing to C nu n / 2 and group 2 the second
%     to -C nu n / 2; started from START (a previous model, as for the
%     other forms) or filled in order.
  pairs = [];
  if strcmp(type, 'nu-classification')
    [problems, pairs] = classification_problems(codes_or_y, nu);
  else
    problems = regression_problem(codes_or_y, nu, C, start);
  end
end

function [problems, pairs] = classification_problems(codes, nu)
  k = max(codes);
  [first, second] = find(triu(true(k), 1));
  pairs = sortrows([first, second]);
  P = size(pairs, 1);
  problems = struct('index', {cell(P, 1)}, 'b', {cell(P, 1)}, 'cmin', {cell(P, 1)}, ...
                    'cmax', {cell(P, 1)}, 'x0', {cell(P, 1)}, 'group', {cell(P, 1)});
  counts = accumarray(codes(:), 1, [k, 1]);
  sizes = reshape(counts(pairs), [], 2);    % a column even for one pair
  largest = 2 * min(sizes, [], 2) ./ sum(sizes, 2);
  for p = 1:P
    members = find(codes == pairs(p, 1) | codes == pairs(p, 2));
    l = numel(members);
    smaller = min(counts(pairs(p, :)));
    % LIBSVM's test, in the same terms: nu l / 2 against the smaller class,
    % but for the rounding of the largest value that the message states.
    total = nu * l / 2;
    if total > smaller * (1 + 4 * eps)
      if P == 1
        fail('badOption', '''Nu'' %g is infeasible: at most %.6g for these classes (2 min(n1, n2) / n)', ...
             nu, largest(p));
      end
      fail('badOption', ['''Nu'' %g is infeasible for the pair of classes %d and %d (of ' ...
                         'MODEL.classes): at most %.6g there, %.6g for every pair'], ...
           nu, pairs(p, 1), pairs(p, 2), largest(p), min(largest));
    end
    y = 2 * (codes(members) == pairs(p, 2)) - 1;
    alpha = zeros(l, 1);
    for side = [-1, 1]
      in = find(y == side);
      alpha(in) = greedy_fill(numel(in), min(total, smaller), 1);
    end
    problems.index{p} = members;
    problems.b{p} = zeros(l, 1);
    problems.cmin{p} = min(0, y);
    problems.cmax{p} = max(0, y);
    problems.x0{p} = alpha .* y;
    problems.group{p} = 1 + (y > 0);
  end
end

function problems = regression_problem(y, nu, C, start)
  n = numel(y);
  total = C * nu * n / 2;
  cmin = [zeros(n, 1); -C * ones(n, 1)];
  cmax = [C * ones(n, 1); zeros(n, 1)];
  if isempty(start)
    up = greedy_fill(n, total, C);
    x0 = [up; -up];
  else
    beta = start.x;
    x0 = [start_point(max(beta, 0), start.scale, cmin(1:n), cmax(1:n), total);
          start_point(min(beta, 0), start.scale, cmin(n + 1:end), cmax(n + 1:end), -total)];
  end
  problems = struct('index', {{[1:n, 1:n]'}}, 'b', {{[y; y]}}, 'cmin', {{cmin}}, ...
                    'cmax', {{cmax}}, 'x0', {{x0}}, 'group', {{[ones(n, 1); 2 * ones(n, 1)]}});
end

function a = greedy_fill(m, total, top)
  % m values in [0, top] summing to TOTAL (at most m top), in order: top
  % until the rest is less, then the rest, then 0.
  a = min(top, max(0, total - top * (0:m - 1)'));
end

function write_rows(fid, leading, X)
% Writes one line per row of X to the open file FID: the numbers of the
% row of LEADING, then index:value for every nonzero of the row, indices
% ascending from 1, all with 17 significant digits (enough to read the
% same doubles back).
  [n, m] = size(leading);
  % X' keeps each row's entries together and in index order.
  [index, row, value] = find(sparse(X'));
  % Columns even for one feature, whose X' is a row and find's results rows.
  index = index(:);
  row = row(:);
  value = value(:);
  keep = value ~= 0;
  pairs = [index(keep), value(keep)]';
  ends = cumsum(accumarray(row(keep), ones(nnz(keep), 1), [n, 1]));
  lead_format = [repmat('%.17g ', 1, m - 1), '%.17g'];
  first = 1;
  for r = 1:n
    fprintf(fid, lead_format, leading(r, :));
    if ends(r) >= first          % an empty argument would print the format once
      fprintf(fid, ' %d:%.17g', pairs(:, first:ends(r)));
    end
    fprintf(fid, '\n');
    first = ends(r) + 1;
  end
end

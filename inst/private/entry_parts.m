function part = entry_parts(sizes)
% For parts of SIZES entries laid end to end, the number of the part that
% each entry belongs to, as a column: REPELEM((1:numel(SIZES))', SIZES)
% without its cost, which over hundreds of parts outweighs their solves.
  sizes = sizes(:);
  kept = find(sizes > 0);
  part = zeros(sum(sizes), 1);
  starts = cumsum([1; sizes(1:end - 1)]);
  % Each nonempty part's first entry steps the count up to its number.
  part(starts(kept)) = diff([0; kept]);
  part = cumsum(part);
end

%!assert(entry_parts([2 0 3 1]), [1; 1; 3; 3; 3; 4])
%!assert(entry_parts([0 0 2]), [3; 3])
%!assert(entry_parts(zeros(3, 1)), zeros(0, 1))
%!test
%! sizes = [5 0 0 7 1 0 3];
%! assert(entry_parts(sizes), repelem((1:7)', sizes))

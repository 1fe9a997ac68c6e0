## -*- texinfo -*-
## @deftypefn {} {[@var{itrain}, @var{itest}] =} stratified_split (@var{y}, @var{fraction})
## Row numbers of a random split that keeps @var{fraction} of every class of
## @var{y} (a numeric column) for training and the rest for testing, both
## sorted.  The caller seeds @code{rand}.
## @end deftypefn

function [itrain, itest] = stratified_split (y, fraction)
  itrain = [];
  itest = [];
  for label = unique (y)'
    members = find (y == label);
    members = members(randperm (numel (members)));
    ntrain = round (fraction * numel (members));
    itrain = [itrain; members(1:ntrain)];
    itest = [itest; members(ntrain+1:end)];
  endfor
  itrain = sort (itrain);
  itest = sort (itest);
endfunction

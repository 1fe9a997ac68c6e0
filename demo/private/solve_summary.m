## -*- texinfo -*-
## @deftypefn {} {[@var{seconds}, @var{iterations}] =} solve_summary (@var{model})
## Total solve time and steps over the solves behind a model of
## @code{pelko_train} (one per pair of classes, or one).
## @end deftypefn

function [seconds, iterations] = solve_summary (model)
  seconds = sum ([model.info.seconds]);
  iterations = sum ([model.info.iterations]);
endfunction

## train_ours: one training job of ours in this Octave process, for
## train_bench.py, which reads the peak memory of the whole process.
##
##   octave-cli bench/train_ours.m MEXDIR METHOD X.f64 y.f64 n d gamma C x.f64
##
## METHOD: baseline (load the data only: the host's own memory), pelkodata
## (all threads), pelkodata1 (threads = 1), matrix (ravelin, then pelkomex).
## X.f64 holds n points of d doubles each, point after point, so that it
## reads as the d-by-n matrix of points in columns the modules take; y.f64
## holds n labels of +-1. Only the calls of the modules are timed, from the
## data in memory to x. Writes x followed by the bias to x.f64 and prints one
## JSON object on the last line of its output.
1;

function v = read_doubles (path, shape)
  fid = fopen (path, "r");
  if (fid < 0)
    error ("cannot open %s", path);
  endif
  v = fread (fid, shape, "double");
  fclose (fid);
  if (numel (v) != prod (shape))
    error ("short file %s", path);
  endif
endfunction

function write_doubles (path, v)
  fid = fopen (path, "w");
  fwrite (fid, v, "double");
  fclose (fid);
endfunction

## Whether ravelin takes full matrices; where it takes sparse ones only, the
## conversion is part of the user's job and so of the time.
function yes = ravelin_takes_full ()
  yes = true;
  try
    ravelin (ones (1, 2), ones (1, 2), 2, 1);
  catch
    yes = false;
  end_try_catch
endfunction

args = argv ();
if (numel (args) != 9)
  error ("usage: octave-cli train_ours.m MEXDIR METHOD X.f64 y.f64 n d gamma C x.f64");
endif
[mexdir, method, xpath, ypath] = deal (args{1:4});
n = str2double (args{5});
d = str2double (args{6});
gamma = str2double (args{7});
C = str2double (args{8});
outpath = args{9};

X = read_doubles (xpath, [d, n]);
y = read_doubles (ypath, [n, 1]);
cmin = min (0, C * y);
cmax = max (0, C * y);
## The modules' help files sit next to them; working there keeps a file of
## the same name elsewhere on the path from shadowing a module.
cd (make_absolute_filename (mexdir));

result = struct ("method", method, "seconds", 0, "kernel_seconds", 0,
                 "solve_seconds", 0, "iterations", -1, "status", 0);
switch (method)
  case "baseline"
    x = zeros (n, 1);
    bias = 0;
  case {"pelkodata", "pelkodata1"}
    options = struct ("cache_size", 1024);
    if (strcmp (method, "pelkodata1"))
      options.threads = 1;
    endif
    ## No INFO output: its recomputed gap costs a kernel pass over the
    ## support, which is no part of training.
    t0 = tic ();
    [x, bias, ~, status] = pelkodata (X, 2, gamma, y, cmin, cmax, 0, options);
    result.seconds = toc (t0);
    result.solve_seconds = result.seconds;
    result.status = status;
    result.iterations = status;
  case "matrix"
    full_ok = ravelin_takes_full ();
    t0 = tic ();
    if (full_ok)
      K = ravelin (X, X, 2, gamma);
    else
      Xs = sparse (X);
      K = ravelin (Xs, Xs, 2, gamma);
      clear Xs;
    endif
    result.kernel_seconds = toc (t0);
    [x, bias, ~, status] = pelkomex (K, y, cmin, cmax, 0);
    result.seconds = toc (t0);
    result.solve_seconds = result.seconds - result.kernel_seconds;
    result.status = status;
    result.iterations = status;
  otherwise
    error ("unknown method %s", method);
endswitch
write_doubles (outpath, [x(:); bias]);
printf ("\n{\"method\": \"%s\", \"seconds\": %.9g, \"kernel_seconds\": %.9g, \"solve_seconds\": %.9g, \"iterations\": %d, \"status\": %d}\n",
        result.method, result.seconds, result.kernel_seconds, result.solve_seconds,
        result.iterations, result.status);

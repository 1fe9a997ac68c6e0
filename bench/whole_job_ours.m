## whole_job_ours: one training job of ours in this Octave process, for
## whole_job_bench.py.
##
##   octave-cli bench/whole_job_ours.m TOOLBOX MEXDIR train X.f64 y.f64 n d Z.f64 m C gamma threads solver out.f64
##   octave-cli bench/whole_job_ours.m TOOLBOX MEXDIR pelkodata X.f64 y.f64 n d C gamma threads solver
##   octave-cli bench/whole_job_ours.m TOOLBOX MEXDIR crossval X.f64 y.f64 n d Cs gammas kfold threads
##   octave-cli bench/whole_job_ours.m TOOLBOX MEXDIR hold X.f64 y.f64 n d
##
## train: pelko_train (one-vs-one for more than two labels), then, when m
## > 0, pelko_predict on the m points of Z.f64, predictions written to
## out.f64. pelkodata: the two-class dual (labels +-1) straight through
## pelkodata, with its solver option. crossval: 5-fold pelko_crossval over
## the grid Cs x gammas (comma-separated). A solver "batch:512" sets
## pelkodata's batch_size too. hold: only reads the data (the
## host's memory with the data, for the peak-memory columns). threads 0
## leaves the default (all cores); solver "default" leaves it too. Files
## hold one point of d doubles after another. Prints one JSON object on the
## last line of its output.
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

function v = numbers (text)
  v = str2double (strsplit (text, ","));
endfunction

function options = thread_solver_options (threads, solver)
  options = {};
  if (threads > 0)
    options(end+1:end+2) = {"Threads", threads};
  endif
  if (! strcmp (solver, "default"))
    options(end+1:end+2) = {"Solver", solver};
  endif
endfunction

args = argv ();
[toolbox, mexdir, mode, xpath, ypath] = deal (args{1:5});
n = str2double (args{6});
d = str2double (args{7});
## The modules first, so that their help files in the toolbox folder do not
## stand in for them.
addpath (make_absolute_filename (toolbox));
addpath (make_absolute_filename (mexdir));
Xt = read_doubles (xpath, [d, n]);
y = read_doubles (ypath, [n, 1]);

switch (mode)
  case "hold"
    X = Xt';
    clear Xt;
    printf ("\n{\"seconds\": 0}\n");
  case "train"
    zpath = args{8};
    m = str2double (args{9});
    C = str2double (args{10});
    gamma = str2double (args{11});
    threads = str2double (args{12});
    solver = args{13};
    outpath = args{14};
    ## Observations in rows, as the toolbox takes them: the transpose is
    ## the user's data, not part of the job.
    X = Xt';
    clear Xt;
    options = [{"C", C, "Gamma", gamma, "Tolerance", 1e-3, "CacheSize", 1024}, ...
               thread_solver_options(threads, solver)];
    t0 = tic ();
    model = pelko_train (X, y, options{:});
    train_seconds = toc (t0);
    predict_seconds = 0;
    if (m > 0)
      Z = read_doubles (zpath, [d, m])';
      t0 = tic ();
      predicted = pelko_predict (model, Z);
      predict_seconds = toc (t0);
      fid = fopen (outpath, "w");
      fwrite (fid, double (predicted), "double");
      fclose (fid);
    endif
    printf ("\n{\"seconds\": %.9g, \"predict_seconds\": %.9g, \"iterations\": %d, \"support\": %d, \"solves\": %d, \"objective\": %.12g, \"converged\": %d}\n",
            train_seconds, predict_seconds, sum ([model.info.iterations]), numel (model.sv_index),
            numel (model.info), sum ([model.info.objective]), all ([model.info.converged]));
  case "pelkodata"
    C = str2double (args{8});
    gamma = str2double (args{9});
    threads = str2double (args{10});
    solver = args{11};
    ## No true gap: recomputing it costs a kernel pass over the support,
    ## which is no part of training; the objective is the solver's own.
    options = struct ("cache_size", 1024, "true_gap", false);
    if (threads > 0)
      options.threads = threads;
    endif
    ## "batch:512" is the batch method with sets of 512.
    parts = strsplit (solver, ":");
    if (! strcmp (parts{1}, "default"))
      options.solver = parts{1};
    endif
    if (numel (parts) > 1)
      options.batch_size = str2double (parts{2});
    endif
    t0 = tic ();
    [x, bias, f, status, info] = pelkodata (Xt, 2, gamma, y, min (0, C * y), max (0, C * y), 0, options);
    seconds = toc (t0);
    printf ("\n{\"seconds\": %.9g, \"iterations\": %d, \"support\": %d, \"objective\": %.12g, \"converged\": %d}\n",
            seconds, info.iterations, nnz (x), info.objective, info.converged);
  case "crossval"
    Cs = numbers (args{8});
    gammas = numbers (args{9});
    kfold = str2double (args{10});
    threads = str2double (args{11});
    X = Xt';
    clear Xt;
    options = [{"C", Cs, "Gamma", gammas, "KFold", kfold, "Tolerance", 1e-3, "CacheSize", 1024}, ...
               thread_solver_options(threads, "default")];
    t0 = tic ();
    result = pelko_crossval (X, y, options{:});
    seconds = toc (t0);
    printf ("\n{\"seconds\": %.9g, \"best_score\": %.9g, \"iterations\": %d}\n",
            seconds, result.best.score, sum (result.iterations(:)));
  otherwise
    error ("unknown mode %s", mode);
endswitch

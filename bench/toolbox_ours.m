## toolbox_ours: one job of the toolbox in this Octave process, for
## toolbox_bench.py.
##
##   octave-cli bench/toolbox_ours.m TOOLBOX MEXDIR fit TYPE X.f64 y.f64 n Z.f64 m d C gamma epsilon out.f64
##   octave-cli bench/toolbox_ours.m TOOLBOX MEXDIR crossval WARM X.f64 y.f64 n d Cs gammas kfold
##
## fit: pelko_train on the n training points (TYPE classification or
## regression), then pelko_predict on the m points of Z.f64; writes the
## predictions to out.f64. crossval: pelko_crossval over the grid Cs x gammas
## (comma-separated) with 'WarmStart' WARM (1 or 0). Files hold one point
## of d doubles after another (observations in rows, as the toolbox takes
## them). Each step is timed with tic/toc; prints one JSON object on the last
## line of its output.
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

args = argv ();
[toolbox, mexdir, mode] = deal (args{1:3});
## The modules first, so that their help files in the toolbox folder do not
## stand in for them.
addpath (make_absolute_filename (toolbox));
addpath (make_absolute_filename (mexdir));

switch (mode)
  case "fit"
    [type, xpath, ypath] = deal (args{4:6});
    n = str2double (args{7});
    zpath = args{8};
    m = str2double (args{9});
    d = str2double (args{10});
    C = str2double (args{11});
    gamma = str2double (args{12});
    epsilon = str2double (args{13});
    outpath = args{14};
    X = read_doubles (xpath, [d, n])';
    y = read_doubles (ypath, [n, 1]);
    Z = read_doubles (zpath, [d, m])';
    options = {"Type", type, "C", C, "Gamma", gamma, "Tolerance", 1e-3, "CacheSize", 1024};
    if (strcmp (type, "regression"))
      options(end+1:end+2) = {"Epsilon", epsilon};
    endif
    t0 = tic ();
    model = pelko_train (X, y, options{:});
    train_seconds = toc (t0);
    t0 = tic ();
    predicted = pelko_predict (model, Z);
    predict_seconds = toc (t0);
    fid = fopen (outpath, "w");
    fwrite (fid, double (predicted), "double");
    fclose (fid);
    iterations = sum ([model.info.iterations]);
    printf ("\n{\"train_seconds\": %.9g, \"predict_seconds\": %.9g, \"iterations\": %d, \"support\": %d, \"solves\": %d}\n",
            train_seconds, predict_seconds, iterations, numel (model.sv_index), numel (model.info));
  case "crossval"
    warm = str2double (args{4}) != 0;
    [xpath, ypath] = deal (args{5:6});
    n = str2double (args{7});
    d = str2double (args{8});
    Cs = numbers (args{9});
    gammas = numbers (args{10});
    kfold = str2double (args{11});
    X = read_doubles (xpath, [d, n])';
    y = read_doubles (ypath, [n, 1]);
    t0 = tic ();
    result = pelko_crossval (X, y, "C", Cs, "Gamma", gammas, "KFold", kfold,
                             "WarmStart", warm, "Tolerance", 1e-3, "CacheSize", 1024);
    seconds = toc (t0);
    printf ("\n{\"seconds\": %.9g, \"best_score\": %.9g, \"best_C\": %.9g, \"best_gamma\": %.9g, \"iterations\": %d, \"scores\": [%s]}\n",
            seconds, result.best.score, result.best.C, result.best.Gamma,
            sum (result.iterations(:)), strjoin (arrayfun (@(v) sprintf ("%.9g", v), result.score(:)', "UniformOutput", false), ", "));
  otherwise
    error ("unknown mode %s", mode);
endswitch

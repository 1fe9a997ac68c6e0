## -*- texinfo -*-
## @deftypefn {} {} run_demo ()
## Run the demos through the toolbox of the loaded package @code{pelko}
## (@code{pkg load pelko} first; demo.sh installs it): the breast cancer
## classifier, the two-moons picture, the ten-class digits with their
## confusion matrix and the diabetes regression, pictures in demo/output/.
## Works headless: figures stay invisible and are printed with the gnuplot
## toolkit when it is available.
## @end deftypefn

function run_demo ()
  here = fileparts (mfilename ("fullpath"));
  data = fullfile (fileparts (here), "data");
  output = fullfile (here, "output");
  report_functions ();

  set (0, "defaultfigurevisible", "off");
  if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
    warning ("off", "Octave:gnuplot-graphics");
    graphics_toolkit ("gnuplot");
  endif

  cancer = demo_breast_cancer (fullfile (data, "breast_cancer.csv"));
  moons = demo_2d (fullfile (output, "svm_2d.png"));
  digits = demo_digits (fullfile (data, "digits.csv.gz"),
                        fullfile (output, "digits_confusion.png"));
  diabetes = demo_regression (fullfile (data, "diabetes_data_raw.csv.gz"),
                              fullfile (data, "diabetes_target.csv.gz"),
                              fullfile (output, "diabetes_regression.png"));

  printf ("\n== Summary ==\n");
  printf ("breast cancer: test accuracy %.2f %%, %d support vectors, solve %.4f s\n",
          100 * cancer.accuracy, cancer.nsv, cancer.seconds);
  printf ("two moons:     %d support vectors, picture %s\n",
          moons.nsv, moons.png);
  printf ("digits:        test accuracy %.2f %%, %d support vectors, solve %.4f s, picture %s\n",
          100 * digits.accuracy, digits.nsv, digits.seconds, digits.png);
  printf ("diabetes:      test R^2 %.3f (least squares %.3f), RMSE %.1f, picture %s\n",
          diabetes.r2, diabetes.r2_linear, diabetes.rmse, diabetes.png);
endfunction

## Where the toolbox and the modules come from. The help files of the modules
## are comment-only .m files of the same names: a module must resolve to its
## .mex, or its calls would reach the comment.
function report_functions ()
  for name = {"pelko_train", "pelko_predict", "pelko_crossval", "pelkodata", ...
              "pelkomex", "ravelin"}
    found = which (name{1});
    if (isempty (found))
      error ("run_demo: %s is not on the path; run pkg load pelko first",
             name{1});
    endif
    printf ("%-15s %s\n", [name{1} ":"], found);
  endfor
  for name = {"pelkodata", "pelkomex", "ravelin"}
    [~, ~, ext] = fileparts (which (name{1}));
    if (! strcmp (ext, ".mex"))
      error ("run_demo: %s resolves to '%s', not to the module",
             name{1}, which (name{1}));
    endif
  endfor
endfunction

## -*- texinfo -*-
## @deftypefn  {} {} run_demo ()
## @deftypefnx {} {} run_demo (@var{mexdir})
## Run both demos: the breast cancer classifier and the two-moons picture.
##
## @var{mexdir} is the directory holding @code{ravelin.mex} and
## @code{pelkomex.mex}; by default the first of build-demo/mex and build/mex
## under the repository root that holds both.  It runs from that folder, so
## that the help files of the same names in the repository root cannot shadow
## the modules; add the demo folder to the path by its absolute name.  Works
## headless: figures stay
## invisible and are printed with the gnuplot toolkit when it is available.
## @end deftypefn

function run_demo (mexdir)
  here = fileparts (mfilename ("fullpath"));
  root = fileparts (here);
  if (nargin < 1)
    mexdir = find_modules (root);
  endif
  ## The repository root holds help files named like the modules; Octave
  ## searches the current folder first, so work from the module folder.
  mexdir = make_absolute_filename (mexdir);
  addpath (mexdir);
  addpath (here);
  previous = pwd ();
  restore = onCleanup (@() cd (previous));
  cd (mexdir);
  for name = {"pelkomex", "ravelin"}
    found = which (name{1});
    if (! strcmp (found, fullfile (mexdir, [name{1} ".mex"])))
      error ("run_demo: %s resolves to '%s', not the module in %s",
             name{1}, found, mexdir);
    endif
    printf ("module: %s\n", found);
  endfor

  set (0, "defaultfigurevisible", "off");
  if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
    warning ("off", "Octave:gnuplot-graphics");
    graphics_toolkit ("gnuplot");
  endif

  cancer = demo_breast_cancer (fullfile (root, "data", "breast_cancer.csv"));
  moons = demo_2d (fullfile (here, "output", "svm_2d.png"));

  printf ("\n== Summary ==\n");
  printf ("breast cancer: test accuracy %.2f %%, %d support vectors, solve %.4f s\n",
          100 * cancer.accuracy, cancer.nsv, cancer.seconds);
  printf ("two moons:     %d support vectors, picture %s\n",
          moons.nsv, moons.png);
endfunction

function mexdir = find_modules (root)
  for candidate = {"build-demo", "build"}
    mexdir = fullfile (root, candidate{1}, "mex");
    if (exist (fullfile (mexdir, "pelkomex.mex"), "file")
        && exist (fullfile (mexdir, "ravelin.mex"), "file"))
      return;
    endif
  endfor
  error ("run_demo: no pelkomex.mex and ravelin.mex under build-demo/mex or build/mex; build them first (see demo.sh)");
endfunction

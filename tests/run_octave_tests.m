% Runs the Octave tests (tests/*_test.m and the %! blocks of the toolbox's
% .m files), prints "<n> passed, <m> failed" and
% exits non-zero on any failure.
%
%   octave-cli tests/run_octave_tests.m --installed
%   octave-cli tests/run_octave_tests.m <mex folder>
%
% --installed: against the installed package, as a user has it after
% `pkg load pelko`, from an empty folder so that nothing of the checkout but
% the tests themselves is on the path.
% Otherwise against the modules of a build: the folder holding pelkomex.mex,
% pelkodata.mex and ravelin.mex is the last command-line argument, or else
% the environment variable PELKO_MEX_DIR, or else build/mex next to this
% folder; the toolbox functions come from inst/, behind the modules.

1;

function names = module_names()
  names = {'pelkomex', 'pelkodata', 'ravelin'};
end

function folder = mex_folder(args)
  if (! isempty(args) && isfolder(args{end}))
    folder = args{end};
  elseif (! isempty(getenv('PELKO_MEX_DIR')))
    folder = getenv('PELKO_MEX_DIR');
  else
    folder = fullfile(fileparts(mfilename('fullpath')), '..', 'build', 'mex');
  end
end

% The help files in inst/ are comment-only .m files named like the modules:
% a module must be found first, or the call would reach the comment.
function check_modules_in(folder)
  for name = module_names()
    found = which(name{1});
    if (! strcmp(found, fullfile(folder, [name{1} '.mex'])))
      fprintf(2, '%s resolves to "%s", not the module in %s\n', name{1}, found, folder);
      exit(2);
    end
  end
  printf('modules: %s\n', folder);
end

function use_installed_package()
  pkg('load', 'pelko');
  installed = pkg('list', 'pelko');
  check_modules_in(fileparts(which('pelkomex')));
  if (! strncmp(which('pelkomex'), installed{1}.dir, numel(installed{1}.dir)))
    fprintf(2, 'pelkomex is not the installed package''s (%s)\n', installed{1}.dir);
    exit(2);
  end
  printf('package: pelko %s in %s\n', installed{1}.version, installed{1}.dir);
end

function use_build(modules, tests_dir)
  for name = module_names()
    if (! exist(fullfile(modules, [name{1} '.mex']), 'file'))
      fprintf(2, 'no %s.mex in %s\n', name{1}, modules);
      exit(2);
    end
  end
  modules = make_absolute_filename(modules);
  cd(modules);
  addpath(fullfile(tests_dir, '..', 'inst'));
  addpath(modules);
  check_modules_in(modules);
end

tests_dir = make_absolute_filename(fileparts(mfilename('fullpath')));
args = argv();
if (! isempty(args) && strcmp(args{end}, '--installed'))
  scratch = tempname();
  mkdir(scratch);
  cd(scratch);
  use_installed_package();
else
  use_build(mex_folder(args), tests_dir);
end
addpath(tests_dir);

passed = 0;
total = 0;
files = dir(fullfile(tests_dir, '*_test.m'));
for k = 1:numel(files)
  [~, name] = fileparts(files(k).name);
  [n, nmax] = test(name, 'quiet', stdout);
  passed += n;
  total += nmax;
end
% The toolbox's own %! blocks, in the files the path resolves to, and in
% the help files of the modules (the names resolve to the modules).
toolbox_dir = fileparts(which('pelko_train'));
files = dir(fullfile(toolbox_dir, '*.m'));
for k = 1:numel(files)
  file = fullfile(toolbox_dir, files(k).name);
  [~, name] = fileparts(file);
  ours = strcmp(which(name), file) || any(strcmp(name, module_names()));
  if (ours && any(strfind(fileread(file), "\n%!")))
    [n, nmax] = test(file, 'quiet', stdout);
    passed += n;
    total += nmax;
  end
end
printf('%d passed, %d failed\n', passed, total - passed);
if (exist('scratch', 'var'))
  cd(tests_dir);
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end
exit(double(passed != total || total == 0));

% Runs the Octave tests, prints "<n> passed, <m> failed" and exits non-zero
% on any failure: first the built-in tests (%!test, %!error, ... blocks) of
% every function the package's INDEX lists, modules included, as
% `test NAME` runs them, and of the toolbox's private functions, then the
% cross-checks tests/*_test.m.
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

% The function names of an INDEX file: its indented lines.
function names = index_functions(index_file)
  names = {};
  for line = strsplit(fileread(index_file), "\n")
    if (! isempty(line{1}) && isspace(line{1}(1)) && ! isempty(strtrim(line{1})))
      names = [names, strsplit(strtrim(line{1}))];
    end
  end
end

function index_file = use_installed_package()
  pkg('load', 'pelko');
  installed = pkg('list', 'pelko');
  check_modules_in(fileparts(which('pelkomex')));
  if (! strncmp(which('pelkomex'), installed{1}.dir, numel(installed{1}.dir)))
    fprintf(2, 'pelkomex is not the installed package''s (%s)\n', installed{1}.dir);
    exit(2);
  end
  printf('package: pelko %s in %s\n', installed{1}.version, installed{1}.dir);
  index_file = fullfile(installed{1}.dir, 'packinfo', 'INDEX');
end

function index_file = use_build(modules, tests_dir)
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
  index_file = fullfile(tests_dir, '..', 'INDEX');
end

% Functions of the toolbox's folder that the index leaves out (internal
% ones) but that carry tests of their own.
function names = internal_with_tests(listed)
  folder = fileparts(which('pelko_train'));
  names = {};
  for file = dir(fullfile(folder, '*.m'))'
    [~, name] = fileparts(file.name);
    if (! any(strcmp(name, listed)) && strcmp(which(name), fullfile(folder, file.name))
        && ! isempty(regexp(fileread(fullfile(folder, file.name)), '^%!', 'once', 'lineanchors')))
      names{end + 1} = name;
    end
  end
end

% The toolbox's private functions that carry tests of their own; test
% finds them only from their own folder.
function names = private_with_tests()
  folder = private_folder();
  names = {};
  for file = dir(fullfile(folder, '*.m'))'
    if (! isempty(regexp(fileread(fullfile(folder, file.name)), '^%!', 'once', 'lineanchors')))
      [~, names{end + 1}] = fileparts(file.name);
    end
  end
end

function folder = private_folder()
  folder = fullfile(fileparts(which('pelko_train')), 'private');
end

function [passed, total] = run_private_tests(names, passed, total)
  here = pwd();
  cd(private_folder());
  unwind_protect
    [passed, total] = run_tests(names, passed, total);
  unwind_protect_cleanup
    cd(here);
  end_unwind_protect
end

% The tests to run: every package function's own (built_in), the private
% functions' (internal), then every tests/*_test.m (cross_checks), or of
% those the ones PELKO_TESTS names.
function [built_in, internal, cross_checks] = tests_to_run(index_file, tests_dir)
  files = dir(fullfile(tests_dir, '*_test.m'));
  [~, cross_checks] = cellfun(@fileparts, {files.name}, 'UniformOutput', false);
  listed = index_functions(index_file);
  built_in = [listed, internal_with_tests(listed)];
  internal = private_with_tests();
  chosen = getenv('PELKO_TESTS');
  if (! isempty(chosen))
    chosen = strtrim(strsplit(chosen, ','));
    unknown = setdiff(chosen, [built_in, internal, cross_checks]);
    if (! isempty(unknown))
      fprintf(2, 'PELKO_TESTS: no tests named %s\n', strjoin(unknown, ', '));
      exit(2);
    end
    built_in = intersect(built_in, chosen, 'stable');
    internal = intersect(internal, chosen, 'stable');
    cross_checks = intersect(cross_checks, chosen, 'stable');
  end
end

function [passed, total] = run_tests(names, passed, total)
  for name = names
    [n, nmax] = test(name{1}, 'quiet', stdout);
    passed += n;
    total += nmax;
  end
end

tests_dir = make_absolute_filename(fileparts(mfilename('fullpath')));
args = argv();
if (! isempty(args) && strcmp(args{end}, '--installed'))
  scratch = tempname();
  mkdir(scratch);
  cd(scratch);
  index_file = use_installed_package();
else
  index_file = use_build(mex_folder(args), tests_dir);
end

% The built-in tests first, without tests/ on the path: installed, they
% have nothing else.
[built_in, internal, cross_checks] = tests_to_run(index_file, tests_dir);
[passed, total] = run_tests(built_in, 0, 0);
[passed, total] = run_private_tests(internal, passed, total);
addpath(tests_dir);
[passed, total] = run_tests(cross_checks, passed, total);
printf('%d passed, %d failed\n', passed, total - passed);
if (exist('scratch', 'var'))
  cd(tests_dir);
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end
exit(double(passed != total || total == 0));

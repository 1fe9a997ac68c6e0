% Runs the Octave tests of the modules and exits non-zero on any failure.
%
%   octave-cli tests/run_octave_tests.m <mex folder>
%
% The folder holding pelkomex.mex, pelkodata.mex and ravelin.mex is the last
% command-line argument, or else the environment variable PELKO_MEX_DIR, or
% else build/mex next to this folder.

1;

function folder = mex_folder()
  folder = '';
  args = argv();
  if (! isempty(args) && isfolder(args{end}))
    folder = args{end};
  elseif (! isempty(getenv('PELKO_MEX_DIR')))
    folder = getenv('PELKO_MEX_DIR');
  else
    folder = fullfile(fileparts(mfilename('fullpath')), '..', 'build', 'mex');
  end
end

tests_dir = fileparts(mfilename('fullpath'));
modules = mex_folder();
if (! exist(fullfile(modules, 'pelkomex.mex'), 'file')
    || ! exist(fullfile(modules, 'ravelin.mex'), 'file')
    || ! exist(fullfile(modules, 'pelkodata.mex'), 'file'))
  fprintf(2, 'no pelkomex.mex, pelkodata.mex and ravelin.mex in %s\n', modules);
  exit(2);
end
% From the module folder, so that the comment-only help files at the
% repository root cannot shadow the modules when run from there.
modules = make_absolute_filename(modules);
cd(modules);
% The toolbox behind the modules, so that its comment-only help files of
% the modules stay shadowed by them.
addpath(fullfile(tests_dir, '..', 'inst'));
addpath(modules);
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
printf('%d passed, %d failed\n', passed, total - passed);
exit(double(passed != total || total == 0));

function make(outdir)
%MAKE Build the pelkomex, pelkodata, ravelin and pelkoread modules from inside Octave or MATLAB.
%   MAKE builds the modules into inst/, next to their help files and the
%   toolbox functions: add that folder to the path to use them.
%   MAKE(OUTDIR) puts them into the folder OUTDIR (created if missing) and
%   copies the help files there too, so that HELP finds them.
%
%   pelkomex and pelkodata are compiled from src/pelkomex.cpp and
%   src/pelkodata.cpp with the front end they share (src/solve_front.cpp)
%   and the sources of src/pelko/ (the solver, the kernel unit and the
%   thread pool), ravelin from src/ravelin.cpp with the kernel unit and the
%   thread pool, pelkoread from src/pelkoread.cpp and src/svmlight_text.cpp.
%   Octave builds with mkoctfile, MATLAB with mex; both need a C++17
%   compiler.

  root = fileparts(mfilename('fullpath'));
  inst = fullfile(root, 'inst');
  if nargin < 1
    outdir = inst;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  src = fullfile(root, 'src');
  solver = dir(fullfile(src, 'pelko', '*.cpp'));
  solver_sources = [{fullfile(src, 'solve_front.cpp')}, ...
                    cellfun(@(name) fullfile(src, 'pelko', name), ...
                            {solver.name}, 'UniformOutput', false)];
  includes = {['-I' fullfile(src, 'pelko')], ['-I' src]};

  build('pelkomex', [{fullfile(src, 'pelkomex.cpp')}, solver_sources], ...
        includes, outdir);
  build('pelkodata', [{fullfile(src, 'pelkodata.cpp')}, solver_sources], ...
        includes, outdir);
  ravelin_sources = [{fullfile(src, 'ravelin.cpp')}, ...
                     cellfun(@(name) fullfile(src, 'pelko', name), ...
                             {'kernel_matrix.cpp', 'kernel_rows.cpp', 'thread_pool.cpp'}, ...
                             'UniformOutput', false)];
  build('ravelin', ravelin_sources, {['-I' fullfile(src, 'pelko')]}, outdir);
  build('pelkoread', {fullfile(src, 'pelkoread.cpp'), fullfile(src, 'svmlight_text.cpp')}, ...
        {['-I' src]}, outdir);
  copy_help({'pelkomex', 'pelkodata', 'ravelin', 'pelkoread'}, inst, outdir);
  % A folder already on the path is cached; without this the comment-only
  % help files would still shadow the new modules.
  rehash;
end

% A module's help text is the comment of the .m file of its name in the
% module's own folder.
function copy_help(names, from, outdir)
  if strcmp(canonical(from), canonical(outdir))
    return;
  end
  for k = 1:numel(names)
    copyfile(fullfile(from, [names{k} '.m']), outdir);
  end
end

function p = canonical(folder)
  [~, attributes] = fileattrib(folder);
  p = attributes.Name;
end

function build(name, sources, includes, outdir)
  fprintf('building %s\n', name);
  % The solver's hot loops vectorise only with these, and they change no result.
  optim = '-O3 -fno-trapping-math -ffp-contract=off';
  if exist('OCTAVE_VERSION', 'builtin')
    saved = getenv('CXXFLAGS');
    setenv('CXXFLAGS', optim);
    [output, status] = mkoctfile('--mex', '-Wall', '-Wextra', ...
                                 '-Wpedantic', '-std=c++17', includes{:}, ...
                                 '-o', fullfile(outdir, [name '.mex']), ...
                                 sources{:});
    setenv('CXXFLAGS', saved);
    if ~isempty(output)
      disp(output);
    end
    if status ~= 0
      error('make:failed', 'building %s failed', name);
    end
  else
    % The flags are those of gcc and clang, MATLAB's compilers on Linux
    % and macOS; elsewhere its defaults apply (the sources set the
    % floating-point rules themselves).
    if isunix
      flags = {['CXXOPTIMFLAGS=' optim], 'CXXFLAGS=$CXXFLAGS -std=c++17 -Wall -Wextra'};
    else
      flags = {'-O', 'COMPFLAGS=$COMPFLAGS /std:c++17'};
    end
    % libut holds utIsInterruptPending, the modules' Ctrl-C query.
    mex('-R2017b', flags{:}, includes{:}, '-lut', '-outdir', outdir, '-output', name, ...
        sources{:});
  end
end

function make(outdir)
%MAKE Build the pelkomex and ravelin modules from inside Octave or MATLAB.
%   MAKE builds both modules next to this file, where their help files are.
%   MAKE(OUTDIR) puts them into the folder OUTDIR (created if missing).
%
%   pelkomex is compiled from pelkomex.cpp and the solver sources in
%   pelko/, ravelin from ravelin.cpp alone. Octave builds with mkoctfile,
%   MATLAB with mex; both need a C++17 compiler.

  root = fileparts(mfilename('fullpath'));
  if nargin < 1
    outdir = root;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  solver = dir(fullfile(root, 'pelko', '*.cpp'));
  pelkomex_sources = [{fullfile(root, 'pelkomex.cpp')}, ...
                      cellfun(@(name) fullfile(root, 'pelko', name), ...
                              {solver.name}, 'UniformOutput', false)];
  includes = {['-I' fullfile(root, 'pelko')], ['-I' root]};

  build('pelkomex', pelkomex_sources, includes, outdir);
  build('ravelin', {fullfile(root, 'ravelin.cpp')}, {}, outdir);
  % A folder already on the path is cached; without this the comment-only
  % help files would still shadow the new modules.
  rehash;
end

function build(name, sources, includes, outdir)
  fprintf('building %s\n', name);
  if exist('OCTAVE_VERSION', 'builtin')
    [output, status] = mkoctfile('--mex', '-O2', '-Wall', '-Wextra', ...
                                 '-Wpedantic', '-std=c++17', includes{:}, ...
                                 '-o', fullfile(outdir, [name '.mex']), ...
                                 sources{:});
    if ~isempty(output)
      disp(output);
    end
    if status ~= 0
      error('make:failed', 'building %s failed', name);
    end
  else
    mex('-R2017b', '-O', 'CXXFLAGS=$CXXFLAGS -std=c++17 -Wall -Wextra', ...
        includes{:}, '-outdir', outdir, '-output', name, sources{:});
  end
end

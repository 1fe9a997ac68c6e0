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
      flags = {'-O'};
    end
    mex('-R2017b', flags{:}, includes{:}, '-outdir', outdir, '-output', name, ...
        sources{:});
  end
end

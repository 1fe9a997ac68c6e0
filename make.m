function make(outdir)
%MAKE Build the pelkomex, pelkodata, ravelin and pelkoread modules from inside Octave or MATLAB.
%   MAKE builds the modules into inst/, next to their help files and the
%   toolbox functions: add that folder to the path to use them.
%   MAKE(OUTDIR) puts them into the folder OUTDIR (created if missing) and
%   copies the help files there too, so that HELP finds them.
%
%   Each module is compiled from its units as src/sources.mk lists them
%   (the list the package's Makefile includes). Octave builds with
%   mkoctfile, MATLAB with mex; both need a C++17 compiler.

  root = fileparts(mfilename('fullpath'));
  inst = fullfile(root, 'inst');
  if nargin < 1
    outdir = inst;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  src = fullfile(root, 'src');
  lists = read_lists(fullfile(src, 'sources.mk'));
  includes = {['-I' fullfile(src, 'pelko')], ['-I' src]};
  modules = lists.MODULES;
  for k = 1:numel(modules)
    units = cellfun(@(unit) fullfile(src, unit), lists.([modules{k} '_SOURCES']), ...
                    'UniformOutput', false);
    build(modules{k}, units, includes, outdir);
  end
  copy_help(modules, inst, outdir);
  % A folder already on the path is cached; without this the comment-only
  % help files would still shadow the new modules.
  rehash;
end

% The lists of src/sources.mk: NAME = words, a word $(NAME) standing for
% the words of a list above, a line going on after a backslash.
function lists = read_lists(file)
  text = fileread(file);
  text = regexprep(text, '\\\r?\n', ' ');
  lists = struct();
  for line = strsplit(text, sprintf('\n'))
    parts = regexp(line{1}, '^([A-Za-z_]\w*)\s*=(.*)$', 'tokens', 'once');
    if isempty(parts)
      continue;
    end
    words = {};
    for word = strsplit(strtrim(parts{2}))
      name = regexp(word{1}, '^\$\((\w+)\)$', 'tokens', 'once');
      if ~isempty(name)
        words = [words, lists.(name{1})];
      elseif ~isempty(word{1})
        words{end + 1} = word{1};
      end
    end
    lists.(parts{1}) = words;
  end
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
    % pelkodata's 'blas' block products call sgemm_ of Octave's own BLAS.
    blas = strsplit(strtrim(mkoctfile('-p', 'BLAS_LIBS')));
    [output, status] = mkoctfile('--mex', '-Wall', '-Wextra', ...
                                 '-Wpedantic', '-std=c++17', includes{:}, ...
                                 '-o', fullfile(outdir, [name '.mex']), ...
                                 sources{:}, blas{:});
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
    % libut holds utIsInterruptPending, the modules' Ctrl-C query. libmwblas
    % is MATLAB's BLAS, whose sgemm takes ptrdiff_t integers; it exports
    % sgemm_ on Linux and macOS and sgemm on Windows.
    blas = {'-lmwblas', '-DPELKO_BLAS_INT64'};
    if ispc
      blas{end + 1} = '-DPELKO_BLAS_NO_UNDERSCORE';
    end
    mex('-R2017b', flags{:}, includes{:}, blas{:}, '-lut', '-outdir', outdir, ...
        '-output', name, sources{:});
  end
end

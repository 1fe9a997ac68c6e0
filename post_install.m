function post_install(desc)
% POST_INSTALL Run by `pkg install` once the package is in place.
%   pkg copies every file of inst/ into the package folder, so the help
%   file of each module lands there as well as beside the module, where
%   src/Makefile stages it. The copy in the package folder is only trouble:
%   in that folder as the current one, the comment-only file shadows the
%   module, and `pkg test` would run its tests a second time, from there.
%   The help, demos and tests of a module live in the file beside it.
  arch = fullfile(desc.archprefix, ...
                  [__octave_config_info__('canonical_host_type') '-' ...
                   __octave_config_info__('api_version')]);
  modules = dir(fullfile(arch, '*.mex'));
  for k = 1:numel(modules)
    [~, name] = fileparts(modules(k).name);
    copy = fullfile(desc.dir, [name '.m']);
    if (exist(fullfile(arch, [name '.m']), 'file') && exist(copy, 'file'))
      delete(copy);
    end
  end
end

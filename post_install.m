function post_install(desc)
% POST_INSTALL Run by `pkg install` once the package is in place, before it
%   indexes the files for lookfor. pkg copies every file of inst/ into the
%   package folder, so the help file of each module lands there as well as
%   beside the module, where src/Makefile stages it and where help finds
%   it. The copy in the package folder is only trouble: lookfor and the
%   folder's index list the module a second time, `pkg test` would run its
%   tests a second time, and with that folder as the current one the
%   comment-only file shadows the module. The copy beside the module stays,
%   with the module's help, demos and tests.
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

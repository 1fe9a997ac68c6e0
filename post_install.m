function post_install(desc)
% Run by pkg install after the files are in place, before it indexes them
% for lookfor. Each module's help file came in twice: staged beside the
% module (src/Makefile), where help finds it, and as shipped in the package
% folder, where lookfor and the index of the folder then list the module a
% second time. The copy beside the module stays.
  for name = {'pelkomex', 'pelkodata', 'ravelin'}
    shipped = fullfile(desc.dir, [name{1} '.m']);
    staged = dir(fullfile(desc.archprefix, '*', [name{1} '.m']));
    if exist(shipped, 'file') && ~isempty(staged)
      delete(shipped);
    end
  end
end

## The package as a user loads it: its index names exactly the functions it
## ships, each resolves, and each module is the compiled one with its help.
## Run by run_octave_tests.m, on the installed package (the index as pkg
## installed it) or on a build with inst/ behind its modules (the checkout's).

%!function [index_file, function_dirs] = package_files ()
%!  ## The installed package keeps its modules, with their help files, in
%!  ## its architecture folder and the toolbox in its own folder.
%!  installed = pkg ("list", "pelko");
%!  if (! isempty (installed) && installed{1}.loaded)
%!    index_file = fullfile (installed{1}.dir, "packinfo", "INDEX");
%!    arch = [__octave_config_info__("canonical_host_type"), "-", ...
%!            __octave_config_info__("api_version")];
%!    function_dirs = {installed{1}.dir, fullfile(installed{1}.archprefix, arch)};
%!  else
%!    root = fileparts (fileparts (which ("package_test")));
%!    index_file = fullfile (root, "INDEX");
%!    function_dirs = {fullfile(root, "inst")};
%!  endif
%!endfunction

## INDEX: a "name >> title" line, then category lines, each followed by
## the names of its functions on indented lines. Returns every name and
## those of the category "Modules".
%!function [names, modules] = index_functions (index_file)
%!  names = modules = {};
%!  category = "";
%!  for line = strsplit (fileread (index_file), "\n")
%!    if (isempty (strtrim (line{1})) || any (strfind (line{1}, ">>")))
%!      continue;
%!    elseif (! isspace (line{1}(1)))
%!      category = strtrim (line{1});
%!    else
%!      listed = strsplit (strtrim (line{1}));
%!      names = [names, listed];
%!      if (strcmp (category, "Modules"))
%!        modules = [modules, listed];
%!      endif
%!    endif
%!  endfor
%!  names = sort (names);
%!endfunction

%!test
%! ## Each name once: installed, a module's help file is beside the module
%! ## only (post_install.m), as a copy in the package folder would shadow
%! ## the module there and have its tests run twice by `pkg test`.
%! [index_file, function_dirs] = package_files ();
%! shipped = {};
%! for folder = function_dirs
%!   files = dir (fullfile (folder{1}, "*.m"));
%!   shipped = [shipped, regexprep({files.name}, '\.m$', '')];
%! endfor
%! ## Internal functions (__name__) are on the path for the toolbox's own
%! ## worker processes, not for users: the index leaves them out.
%! internal = ! cellfun (@isempty, regexp (shipped, '^__\w+__$'));
%! assert (index_functions (index_file), sort (shipped(! internal)));

%!test
%! ## A module's help file has the module's name: beside the .mex it is the
%! ## help text, anywhere before it on the path it would shadow the module.
%! [index_file, ~] = package_files ();
%! [names, modules] = index_functions (index_file);
%! assert (! isempty (modules));
%! for name = names
%!   assert (! isempty (which (name{1})), "%s is not on the path", name{1});
%! endfor
%! for name = modules
%!   [folder, ~, ext] = fileparts (which (name{1}));
%!   assert (ext, ".mex");
%!   assert (exist (fullfile (folder, [name{1} ".m"]), "file") == 2,
%!           "no help file beside %s", which (name{1}));
%!   assert (! isempty (strtrim (get_help_text (name{1}))),
%!           "help %s is empty", name{1});
%! endfor

%!test
%! ## lookfor names every function of the installed package once: a module's
%! ## help file shipped both beside the module and in the package folder
%! ## listed the module twice. (A build's layout has inst/ and the modules'
%! ## folder, each with the help files, on the path: not what users get.)
%! installed = pkg ("list", "pelko");
%! if (! isempty (installed) && installed{1}.loaded)
%!   [index_file, ~] = package_files ();
%!   for name = index_functions (index_file)
%!     times = sum (strcmp (lookfor (name{1}), name{1}));
%!     assert (times == 1, "lookfor lists %s %d times", name{1}, times);
%!   endfor
%! endif

%!test
%! ## `demo NAME` catches a failing demo and prints the error, so a broken
%! ## demo would pass unseen: each is run here as demo runs it, in a
%! ## function of its own, and must end without error.
%! [index_file, ~] = package_files ();
%! for name = index_functions (index_file)
%!   [code, idx] = test (name{1}, "grabdemo");
%!   assert (numel (idx) > 1, "%s has no demo", name{1});
%!   for k = 1:numel (idx) - 1
%!     block = code(idx(k):idx(k+1)-1);
%!     eval (["function __package_demo__ ()\n" block "\nendfunction"]);
%!     try
%!       evalc ("__package_demo__ ();");
%!     catch err
%!       error ("demo %d of %s: %s", k, name{1}, err.message);
%!     end_try_catch
%!     clear __package_demo__;
%!   endfor
%! endfor

## The package as a user loads it: its index names exactly the functions it
## ships, each resolves, and each module is the compiled one with its help.
## Run by run_octave_tests.m, on the installed package (the index as pkg
## installed it) or on a build with inst/ behind its modules (the checkout's).

%!function [index_file, function_dir] = package_files ()
%!  installed = pkg ("list", "pelko");
%!  if (! isempty (installed) && installed{1}.loaded)
%!    index_file = fullfile (installed{1}.dir, "packinfo", "INDEX");
%!    function_dir = installed{1}.dir;
%!  else
%!    root = fileparts (fileparts (which ("package_test")));
%!    index_file = fullfile (root, "INDEX");
%!    function_dir = fullfile (root, "inst");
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
%! ## The modules sit in their own folder (the installed package's
%! ## architecture folder), their help files beside them.
%! [index_file, function_dir] = package_files ();
%! [~, modules] = index_functions (index_file);
%! files = dir (fullfile (function_dir, "*.m"));
%! for name = modules
%!   files = [files; dir(fullfile (fileparts (which (name{1})), "*.mex"))];
%! endfor
%! shipped = unique (regexprep ({files.name}, '\.(m|mex)$', ''));
%! ## Internal functions (__name__) are on the path for the toolbox's own
%! ## worker processes, not for users: the index leaves them out.
%! internal = ! cellfun (@isempty, regexp (shipped, '^__\w+__$'));
%! assert (index_functions (index_file), shipped(! internal));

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
%!   [index_file, function_dir] = package_files ();
%!   for name = index_functions (index_file)
%!     times = sum (strcmp (lookfor (name{1}), name{1}));
%!     assert (times == 1, "lookfor lists %s %d times", name{1}, times);
%!   endfor
%! endif

## The examples of README.md, as a reader would run them: every ```octave
## block, in order, in one workspace (later blocks use what earlier ones
## made), with the package's functions on the path.

%!function blocks = readme_examples ()
%!  readme = fullfile (fileparts (fileparts (which ("readme_test"))), "README.md");
%!  blocks = regexp (fileread (readme), '```octave\n(.*?)```', "tokens");
%!  blocks = cellfun (@(b) b{1}, blocks, "UniformOutput", false);
%!endfunction

%!function run_in_order (readme_blocks)
%!  for readme_k = 1:numel (readme_blocks)
%!    try
%!      evalc (readme_blocks{readme_k});
%!    catch readme_err
%!      error ("README example %d: %s", readme_k, readme_err.message);
%!    end_try_catch
%!  endfor
%!endfunction

%!test
%! blocks = readme_examples ();
%! assert (! isempty (blocks));
%! run_in_order (blocks);

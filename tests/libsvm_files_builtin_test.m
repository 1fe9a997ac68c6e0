% The built-in tests of the file functions (the %! blocks at the end of
% inst/pelkoread.m,
% pelko_read.m, pelko_write.m, pelko_save.m and pelko_load.m), for a
% runner that only runs tests/*_test.m; a runner that runs every INDEX
% function's own tests makes this file redundant.
function libsvm_files_builtin_test()
end

%!test
%! for name = {'pelkoread', 'pelko_read', 'pelko_write', 'pelko_save', 'pelko_load'}
%!   [n, nmax] = test(name{1}, 'quiet', stdout);
%!   assert(n == nmax && nmax > 0, '%s: %d of %d built-in tests passed', name{1}, n, nmax);
%! end

% What the three modules share: one bound on threads, the verbosity input,
% and help examples that run one after another in one workspace.

%!shared calls
%! % Each module called with a well-formed problem and the options given.
%! X = [0 1 2 0; 1 0 1 2];
%! y = [-1; 1; 1; -1];
%! K = ravelin(sparse(X), sparse(X), 2, 0.5);
%! calls = {
%!   'ravelin',          @(o) ravelin(sparse(X), sparse(X), 2, 0.5, o);
%!   'pelkomex',         @(o) pelkomex(K, y, -abs(y), abs(y), 0, o);
%!   'pelkodata',        @(o) pelkodata(X, 2, 0.5, y, -abs(y), abs(y), 0, o);
%!   'pelkodata (many)', @(o) pelkodata(X, 2, 0.5, {y, y}, {-abs(y), -abs(y)}, ...
%!                                      {abs(y), abs(y)}, 0, o)};

%!test  # threads: a whole number from 1 to 1024 in every module, else badOption
%! % {threads, taken}
%! cases = {1, true; 2, true; 1024, true; int32(3), true;
%!          0, false; 1025, false; 2000, false; 1e6, false; Inf, false; 2.5, false; NaN, false};
%! for m = 1:rows(calls)
%!   [name, call] = deal(calls{m, :});
%!   module = strtok(name);
%!   alone = call(struct());
%!   for c = 1:rows(cases)
%!     [threads, taken] = deal(cases{c, :});
%!     err = [];
%!     try
%!       got = call(struct('threads', threads));
%!     catch err
%!     end
%!     if (taken)
%!       assert(isempty(err), sprintf('%s refused threads = %g', name, threads));
%!       assert(isequal(got, alone), sprintf('%s with threads = %g', name, threads));
%!     else
%!       assert(! isempty(err), sprintf('%s took threads = %g', name, threads));
%!       assert(err.identifier, [module ':badOption']);
%!       assert(! isempty(strfind(err.message, 'threads')));
%!     end
%!   end
%! end
%! clear ravelin pelkomex pelkodata  % their pools of 1024 threads

%!test  # a NaN verbosity is refused as any NaN input is: notFinite, nothing solved
%! X = [0 1 2 0; 1 0 1 2];
%! y = [-1; 1; 1; -1];
%! K = ravelin(sparse(X), sparse(X), 2, 0.5);
%! verbose_calls = {
%!   'pelkomex',  @(v) pelkomex(K, y, -abs(y), abs(y), v);
%!   'pelkodata', @(v) pelkodata(X, 2, 0.5, y, -abs(y), abs(y), v);
%!   'pelkodata', @(v) pelkodata(X, 2, 0.5, {y}, {-abs(y)}, {abs(y)}, v)};
%! for m = 1:rows(verbose_calls)
%!   [module, call] = deal(verbose_calls{m, :});
%!   err = [];
%!   try
%!     call(NaN);
%!   catch err
%!   end
%!   assert(! isempty(err), sprintf('%s took a NaN verbosity', module));
%!   assert(err.identifier, [module ':notFinite']);
%!   assert(! isempty(strfind(err.message, 'verbosity')));
%!   % Any number is a verbosity: the sign and size only choose the text.
%!   assert(isempty(evalc('call(-Inf);')));
%!   assert(isempty(evalc('call(0.9);')));
%!   assert(! isempty(evalc('call(Inf);')));
%! end

%!test  # the help examples of the modules, one after another in one workspace
%! randn('state', 5);
%! rand('state', 5);
%! % Names no example uses, so that the examples cannot change the loops.
%! for module_name_ = {'pelkomex', 'ravelin', 'pelkodata', 'pelkomex'}
%!   examples_ = help_example(module_name_{1});
%!   for example_ = 1:numel(examples_)
%!     evalc(examples_{example_});
%!   end
%! end

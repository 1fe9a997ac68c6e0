%PELKOREAD Read a LIBSVM/svmlight text file (the module under PELKO_READ).
%   [V, X] = PELKOREAD(FILE) reads the text file FILE, one observation a
%   line:
%
%     <number> <index>:<value> <index>:<value> ...   # a comment
%
%   into the column V of the leading numbers and the sparse matrix X with
%   one row per observation, X(i, index) = value. Indices are whole numbers
%   from 1, in any order, each at most once a line; entries of value 0 are
%   not stored. Empty lines and lines of only a comment are skipped.
%   Fields are separated by spaces or tabs; a carriage return before the
%   line end is ignored. Numbers are decimal (C locale, any sign, exponent,
%   inf, nan); those beyond the range of double are refused. X has as many
%   columns as the largest index.
%
%   [V, X] = PELKOREAD(FILE, OPTIONS) takes a struct of options ([] or any
%   empty array, and a struct without fields, are the same as none; a
%   field set to [] is as absent):
%     features  columns of X; 0 (default): the largest index. A larger
%               index in the file is refused.
%     values    leading numbers per line, default 1; V then has that many
%               columns (the coefficients before a model's support vector).
%     offset    bytes of the file to skip first (a header), default 0.
%     line      the number of the first line read, for messages (default 1).
%     model     true: FILE is a LIBSVM model file (default false), below.
%
%   [V, X, H] = PELKOREAD(FILE, struct('model', true)) reads a LIBSVM model
%   file: its header into the struct H, then its support vectors, V their
%   nr_class - 1 coefficients (1 for regression and one-class), X the
%   vectors (of a precomputed kernel: index 0, the serial number, in column
%   1). H has a field for each key a model file may hold, its numbers as
%   written, [] when absent: svm_type, kernel_type (text), degree, gamma,
%   coef0, nr_class, total_sv, and the rows rho, label, probA, probB,
%   prob_density_marks, nr_sv; H.lines holds the line of each key given
%   and of "SV". Every count is checked before it sizes anything: nr_class
%   and total_sv against the file's size and the memory, each list's
%   length (nr_class comes before the lists it sets), nr_sv adding up to
%   total_sv, labels distinct, numbers finite, and as many support vectors
%   as total_sv. The header is read word by word: a line of any length
%   costs only its numbers.
%
%   The file is read in pieces, never whole: memory is that of V and X and
%   about 1 MB more. Ctrl-C stops a call within a few hundredths of a
%   second, with nothing returned and all memory released. Use
%   PELKO_READ, which also reads gzip-compressed files and raises the
%   toolbox's identifiers.
%
%   Errors: 'pelkoread:nargin', 'pelkoread:nargout', 'pelkoread:badOption',
%   'pelkoread:fileError' (FILE cannot be opened or read),
%   'pelkoread:badFile' (malformed text: the message names the line and the
%   column, the byte of the line from 1, where reading stopped; a model
%   file's fault that no one word makes names the line only),
%   'pelkoread:outOfMemory' (V and X, with the host's copy of them, larger
%   than the memory still available, or columns beyond it, refused before
%   they are allocated),
%   'pelkoread:interrupted' (MATLAB builds).
%
%   Example: two observations of four features.
%     file = [tempname() '.txt'];
%     fid = fopen(file, 'w');
%     fprintf(fid, '1 1:0.5 4:2\n# a comment\n-1 2:1.25\n');
%     fclose(fid);
%     [y, X] = pelkoread(file);
%     full(X)              % [0.5 0 0 2; 0 1.25 0 0]
%     delete(file);
%
%   See also PELKO_READ, PELKO_LOAD.

%!function file = text_file(text)
%!  file = [tempname() '.txt'];
%!  fid = fopen(file, 'w');
%!  fwrite(fid, text);
%!  fclose(fid);
%!endfunction

%!test  # leading numbers, a skipped header, line numbers in messages
%! file = text_file(sprintf('header line\nSV\n0.5 -1 2:3\n1 2 1:1 3:-2\n'));
%! [V, X] = pelkoread(file, struct('values', 2, 'offset', 15, 'line', 3));
%! assert(V, [0.5 -1; 1 2]);
%! assert(full(X), [0 3 0; 1 0 -2]);
%! try
%!   pelkoread(file, struct('values', 3, 'offset', 15, 'line', 3));
%!   error('no error');
%! catch err
%!   assert(err.identifier, 'pelkoread:badFile');
%!   assert(! isempty(strfind(err.message, 'line 3, column 8:')), err.message);
%! end
%! delete(file);

%!test  # indices beyond the machine's memory are refused, not allocated
%! file = text_file(sprintf('1 1:1\n2 1000000000000000:1\n'));
%! try
%!   pelkoread(file);
%!   error('no error');
%! catch err
%!   assert(err.identifier, 'pelkoread:badFile');
%!   assert(! isempty(strfind(err.message, 'line 2, column 3:')), err.message);
%! end
%! delete(file);
%!error id=pelkoread:outOfMemory pelkoread('x', struct('features', 2 ^ 52))

%!test  # a model file: the header as written, the lines of its keys
%! file = text_file(sprintf(['svm_type nu_svr\nkernel_type polynomial\ndegree 3\n', ...
%!                           'gamma 0.25\ncoef0 -1\nnr_class 2\ntotal_sv 2\n', ...
%!                           'rho -0.125\nprobA 0.5\nSV\n0.75 1:2\n-0.75 3:1\n']));
%! [V, X, H] = pelkoread(file, struct('model', true));
%! assert(V, [0.75; -0.75]);
%! assert(full(X), [2 0 0; 0 0 1]);
%! assert({H.svm_type, H.kernel_type, H.degree, H.gamma, H.coef0, H.nr_class, H.total_sv, ...
%!         H.rho, H.probA}, {'nu_svr', 'polynomial', 3, 0.25, -1, 2, 2, -0.125, 0.5});
%! assert(isempty(H.label) && isempty(H.nr_sv) && isempty(H.probB));
%! assert(H.lines, struct('svm_type', 1, 'kernel_type', 2, 'degree', 3, 'gamma', 4, ...
%!                        'coef0', 5, 'nr_class', 6, 'total_sv', 7, 'rho', 8, 'probA', 9, ...
%!                        'SV', 10));
%! delete(file);
%!error id=pelkoread:badOption pelkoread('x', struct('model', true, 'values', 2))
%!error id=pelkoread:nargout [a, b, c] = pelkoread('x', struct('model', false))

%!error id=pelkoread:nargin pelkoread()
%!error id=pelkoread:nargout [a, b, c] = pelkoread('x')
%!error id=pelkoread:badOption pelkoread(3)
%!error id=pelkoread:badOption pelkoread(['ab'; 'cd'])
%!error id=pelkoread:badOption pelkoread('x', struct('colour', 1))
%!error id=pelkoread:badOption pelkoread('x', struct('values', 0))
%!error id=pelkoread:badOption pelkoread('x', struct('offset', -1))
%!error id=pelkoread:badOption pelkoread('x', 5)
%!error id=pelkoread:fileError pelkoread(tempname())
%!error id=pelkoread:fileError pelkoread(tempdir())

%!demo
%! % A data file in LIBSVM's text format: label, then index:value pairs.
%! file = [tempname() '.txt'];
%! fid = fopen(file, 'w');
%! fprintf(fid, '+1 1:0.5 3:2\n-1 2:1.25 # a comment\n+1 1:-1 2:0.75 3:4\n');
%! fclose(fid);
%! [y, X] = pelkoread(file)
%! full(X)
%! delete(file);

function pelko_write(file, y, X)
%PELKO_WRITE Write a data file in the LIBSVM/svmlight text format.
%   PELKO_WRITE(FILE, Y, X) writes the observations in the rows of X (full
%   or sparse, numeric or logical) with their labels Y (a numeric or
%   logical vector, one per row) to the text file FILE, one line each:
%
%     <label> <index>:<value> <index>:<value> ...
%
%   with the 1-based column index of every nonzero of the row, ascending;
%   zeros are not written. Numbers have 17 significant digits, enough for
%   PELKO_READ (and LIBSVM's tools, and scikit-learn) to read the same
%   doubles back; NaN and Inf are written as such. A row of zeros is its
%   label alone. FILE is replaced if it exists.
%
%   Errors: 'pelko:nargin', 'pelko:badData' (X not a real numeric or
%   logical matrix), 'pelko:badLabels' (Y not real numeric or logical),
%   'pelko:sizeMismatch' (a label count other than the rows of X),
%   'pelko:fileError' (FILE cannot be written).
%
%   Example: a file that LIBSVM's svm-train also reads.
%     file = [tempname() '.txt'];
%     pelko_write(file, [1; 2], [0.1 0 3; 0 0 0]);
%     type(file)             % 1 1:0.10000000000000001 3:3
%                            % 2
%     delete(file);
%
%   See also PELKO_READ, PELKO_SAVE.

  if nargin ~= 3
    fail('nargin', 'the file, the labels y and the data X are required');
  end
  if ~(isnumeric(X) || islogical(X)) || ndims(X) ~= 2 || ~isreal(X)
    fail('badData', 'X must be a real numeric or logical matrix');
  end
  if ~(isnumeric(y) || islogical(y)) || ~isreal(y) || ~(isvector(y) || isempty(y))
    fail('badLabels', 'y must be a real numeric or logical vector');
  end
  if numel(y) ~= size(X, 1)
    fail('sizeMismatch', 'y has %d labels for %d rows of X', numel(y), size(X, 1));
  end
  fid = open_file(file, 'w');
  closer = onCleanup(@() fclose(fid));
  write_rows(fid, double(y(:)), double(X));
end

%!test  # written and read back exactly: awkward doubles, empty rows, NaN and Inf
%! randn('state', 5);
%! rand('state', 5);
%! X = sprandn(200, 30, 0.2);
%! X(1, 1:6) = [1/3, 5e-324, -1e308, pi * 1e-200, NaN, -Inf];
%! X(17, :) = 0;                              % a row of zeros
%! y = [randn(199, 1); -0.1];
%! file = [tempname() '.txt'];
%! pelko_write(file, y, X);
%! [y2, X2] = pelko_read(file, 'NumFeatures', 30);
%! delete(file);
%! assert(isequaln(y2, y) && isequaln(X2, X));

%!test  # what a line holds: no zeros, indices ascending, full and logical data alike
%! file = [tempname() '.txt'];
%! pelko_write(file, [2; -1; 0.5], [0 3 0 1; 0 0 0 0; 1 0 0 0]);
%! assert(fileread(file), sprintf('2 2:3 4:1\n-1\n0.5 1:1\n'));
%! pelko_write(file, true(2, 1), logical([1 0; 0 1]));
%! assert(fileread(file), sprintf('1 1:1\n1 2:1\n'));
%! pelko_write(file, zeros(0, 1), zeros(0, 3));
%! assert(isempty(fileread(file)));
%! % One feature: a column of values, full or sparse, zeros left out.
%! pelko_write(file, [1; 2; 3], [0.5; 0; -2]);
%! assert(fileread(file), sprintf('1 1:0.5\n2\n3 1:-2\n'));
%! pelko_write(file, [1; 2], sparse([0; 4]));
%! assert(fileread(file), sprintf('1\n2 1:4\n'));
%! delete(file);

%!error id=pelko:nargin pelko_write('x', 1)
%!error id=pelko:sizeMismatch pelko_write(tempname(), [1; 2], ones(3, 2))
%!error id=pelko:badData pelko_write(tempname(), 1, {1})
%!error id=pelko:badData pelko_write(tempname(), 1, 1i)
%!error id=pelko:badLabels pelko_write(tempname(), {'a'}, 1)
%!error id=pelko:fileError pelko_write(fullfile(tempname(), 'no', 'such'), 1, 1)

%!demo
%! % Labels and sparse data as the text that LIBSVM's svm-train reads.
%! file = [tempname() '.txt'];
%! pelko_write(file, [1; -1; 1], [0.5 0 2; 0 1.25 0; 0 0 0]);
%! type(file);
%! delete(file);

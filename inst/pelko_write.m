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

function [y, X] = pelko_read(file, varargin)
%PELKO_READ Read a data file in the LIBSVM/svmlight text format.
%   [Y, X] = PELKO_READ(FILE) reads FILE, one observation a line:
%
%     <label> <index>:<value> <index>:<value> ...   # a comment
%
%   into the column Y of labels and the sparse matrix X with the
%   observations in its rows, X(i, index) = value, as PELKO_TRAIN takes
%   them. Indices are whole numbers from 1, in any order, each at most once
%   a line; a line may hold a label alone (a row of zeros). Entries of value
%   0 are not stored. Empty lines and lines of only a comment are skipped.
%   Fields are separated by spaces or tabs; Windows line ends are read too.
%   Numbers are decimal (C locale: a point, an optional sign and exponent,
%   inf, nan); values beyond the range of double are refused. X has as
%   many columns as the largest index. Lines of several labels (1,3) and
%   svmlight's qid: fields are refused.
%
%   A gzip-compressed FILE (found by its first bytes, whatever its name) is
%   decompressed with GUNZIP into a temporary folder first, removed after.
%
%   [Y, X] = PELKO_READ(FILE, 'NumFeatures', D) gives X D columns, as when
%   a test file lacks the training file's last features; a file with an
%   index larger than D is refused.
%
%   The text is parsed in pieces by the module PELKOREAD, never held whole:
%   memory is that of Y and X and about 1 MB more.
%
%   Errors: 'pelko:nargin', 'pelko:unknownOption', 'pelko:badOption',
%   'pelko:fileError' (FILE not the name of a file that can be read),
%   'pelko:badFile' (malformed text: the message names the line and the
%   column, in bytes of the line from 1, where reading stopped; or a
%   damaged gzip file), 'pelko:outOfMemory' (more data than the memory
%   still available, refused before it is allocated).
%
%   Example: write a small data set, read it back.
%     file = [tempname() '.txt'];
%     X = sparse([0.5 0 0 2; 0 1.25 0 0]);
%     pelko_write(file, [1; -1], X);
%     [y, Z] = pelko_read(file);
%     isequal(y, [1; -1]) && isequal(Z, X)       % true
%     [~, Z] = pelko_read(file, 'NumFeatures', 6);
%     size(Z)                                    % 2 6
%     delete(file);
%
%   See also PELKO_WRITE, PELKO_LOAD, PELKO_TRAIN.

  if nargin < 1
    fail('nargin', 'the name of the file is required');
  end
  opts = parse_options(varargin, {'NumFeatures'});
  options = struct();
  if isfield(opts, 'NumFeatures') && ~isempty(opts.NumFeatures)
    options.features = check_named_option(opts.NumFeatures, 'NumFeatures');
  end
  if is_gzip(file)
    folder = tempname();
    mkdir(folder);
    cleanup = onCleanup(@() remove_folder(folder));
    file = gunzip_into(file, folder);
  end
  [y, X] = call_pelkoread(file, options);
end

function yes = is_gzip(file)
  fid = open_file(file, 'r');
  magic = fread(fid, 2, 'uint8=>double')';
  fclose(fid);
  yes = isequal(magic, [31 139]);
end

% GUNZIP writes beside its input: the copy keeps the user's folder clean.
function text_file = gunzip_into(file, folder)
  copy = fullfile(folder, 'data.gz');
  if ~copyfile(file, copy)
    fail('fileError', 'cannot copy ''%s'' to a temporary folder', file);
  end
  try
    gunzip(copy, folder);
  catch err
    fail('badFile', 'cannot decompress ''%s'': %s', file, err.message);
  end
  text_file = fullfile(folder, 'data');
  if ~exist(text_file, 'file')
    fail('badFile', 'cannot decompress ''%s''', file);
  end
end

function remove_folder(folder)
  if exist(folder, 'dir')
    if exist('confirm_recursive_rmdir')     % Octave asks before rmdir(..., 's')
      confirm_recursive_rmdir(false, 'local');
    end
    rmdir(folder, 's');
  end
end

%!function file = text_file(text)
%!  file = [tempname() '.txt'];
%!  fid = fopen(file, 'w');
%!  fwrite(fid, text);
%!  fclose(fid);
%!endfunction

%!test  # the forms of a data file, against matrices written by hand
%! text = sprintf(['# header\n\n1 3:0.5 1:2\r\n-1\t2:1e-3 # note\n', ...
%!                 '  \n2\n+3 4:0 5:-inf 2:+.25\n']);
%! file = text_file(text);
%! [y, X] = pelko_read(file);
%! delete(file);
%! assert(y, [1; -1; 2; 3]);
%! assert(issparse(X));
%! assert(full(X), [2 0 0.5 0 0; 0 1e-3 0 0 0; 0 0 0 0 0; 0 0.25 0 0 -Inf]);
%! assert(nnz(X), 5);                % the stored 0 is dropped

%!test  # an empty file, and one of comments only
%! for text = {'', sprintf('# a\n\n')}
%!   file = text_file(text{1});
%!   [y, X] = pelko_read(file, 'NumFeatures', 4);
%!   delete(file);
%!   assert(size(y), [0 1]);
%!   assert(size(X), [0 4]);
%! end

%!test  # malformed lines: pelko:badFile naming the line and the column
%! % {text, line, column}
%! cases = {sprintf('1 1:1\nx 1:1\n'), 2, 1;
%!          sprintf('1 2:1 2:3\n'), 1, 7;
%!          sprintf('\n1 1:1\n2 0:1\n'), 3, 3;
%!          sprintf('1 1:1 2\n'), 1, 7;
%!          sprintf('1 4:x\n'), 1, 5};
%! for c = 1:rows(cases)
%!   file = text_file(cases{c, 1});
%!   try
%!     pelko_read(file);
%!     error('no error for case %d', c);
%!   catch err
%!     delete(file);
%!     assert(err.identifier, 'pelko:badFile');
%!     assert(! isempty(strfind(err.message, sprintf('line %d, column %d:', cases{c, 2:3}))), ...
%!            err.message);
%!   end
%! end

%!test  # NumFeatures widens X and refuses a larger index
%! file = text_file(sprintf('1 2:1\n-1 5:2\n'));
%! [~, X] = pelko_read(file, 'NumFeatures', 7);
%! assert(size(X), [2 7]);
%! [~, X] = pelko_read(file, 'NumFeatures', 5);
%! assert(size(X), [2 5]);
%! try
%!   pelko_read(file, 'numfeatures', 4);
%!   error('no error');
%! catch err
%!   assert(err.identifier, 'pelko:badFile');
%!   assert(! isempty(strfind(err.message, 'line 2, column 4:')), err.message);
%! end
%! delete(file);

%!test  # gzip files, by content whatever the name, and a damaged one
%! file = text_file(sprintf('1 3:0.5\n-1 1:2\n'));
%! [y, X] = pelko_read(file);
%! gzip(file);
%! [y2, X2] = pelko_read([file '.gz']);
%! assert(isequal(y2, y) && isequal(X2, X));
%! movefile([file '.gz'], [file '.bin']);
%! [y3, X3] = pelko_read([file '.bin']);
%! assert(isequal(y3, y) && isequal(X3, X));
%! fid = fopen([file '.bin'], 'r+');
%! fseek(fid, -8, 'eof');                    % the checksum and the length
%! fwrite(fid, uint8(255 * ones(1, 8)));
%! fclose(fid);
%! try
%!   pelko_read([file '.bin']);
%!   error('no error');
%! catch err
%!   assert(err.identifier, 'pelko:badFile');
%! end
%! delete(file);
%! delete([file '.bin']);

%!error <required> pelko_read()
%!error id=pelko:fileError pelko_read(tempname())
%!error id=pelko:fileError pelko_read(3)
%!error id=pelko:unknownOption pelko_read('x', 'Features', 3)
%!error id=pelko:badOption pelko_read('x', 'NumFeatures', -1)
%!error id=pelko:badOption pelko_read('x', 'NumFeatures', 2.5)

%!demo
%! % Write a data set in LIBSVM's format, read it back, train on it.
%! file = [tempname() '.txt'];
%! X = [randn(50, 3) - 1; randn(50, 3) + 1];
%! y = [ones(50, 1); -ones(50, 1)];
%! pelko_write(file, y, sparse(X));
%! [labels, Z] = pelko_read(file);
%! printf('%d observations of %d features, largest change %.1e\n', rows(Z), ...
%!        columns(Z), full(max(abs(Z(:) - X(:)))));
%! model = pelko_train(Z, labels);
%! printf('training accuracy %.1f %%\n', 100 * mean(pelko_predict(model, Z) == labels));
%! delete(file);

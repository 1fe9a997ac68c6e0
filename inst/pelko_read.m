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
%   inf, nan); X has as many columns as the largest index.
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
%   column, the character of the line from 1, where reading stopped; or a
%   damaged gzip file), 'pelko:outOfMemory' (more data than the machine's
%   memory, refused before it is allocated).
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
    options.features = check_number(opts.NumFeatures, 'NumFeatures', 0, 2 ^ 53, false, true);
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
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end
end

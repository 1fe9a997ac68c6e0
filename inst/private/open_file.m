function fid = open_file(file, mode)
% fopen(FILE, MODE) after checking that FILE is a name; 'pelko:fileError'
% when it is not or the file cannot be opened.
  if ~ischar(file) || size(file, 1) ~= 1 || isempty(file)
    fail('fileError', 'the file must be given by its name (a character row)');
  end
  [fid, message] = fopen(file, mode);
  if fid < 0
    fail('fileError', 'cannot open ''%s'': %s', file, message);
  end
end

function [coef, index] = read_precomputed_rows(file, offset, first_line, values)
% The support vectors of a LIBSVM model of a precomputed kernel, from byte
% OFFSET of FILE (line FIRST_LINE) to its end: per line VALUES coefficients
% and "0:<i>", i the support vector's number among the training
% observations (from 1). 'pelko:badFile' naming the line otherwise.
  fid = open_file(file, 'r');
  closer = onCleanup(@() fclose(fid));
  fseek(fid, offset, 'bof');
  text = fread(fid, Inf, 'char=>char')';
  lines = regexp(text, '[^\n]*', 'match');
  coef = zeros(0, values);
  index = zeros(0, 1);
  for k = 1:numel(lines)
    words = regexp(lines{k}, '\S+', 'match');
    if isempty(words)
      continue;
    end
    line = first_line + k - 1;
    serial = regexp(words{end}, '^0:(\d+)$', 'tokens', 'once');
    if numel(words) ~= values + 1 || isempty(serial)
      fail('badFile', ['line %d: a precomputed kernel''s support vector takes %d ' ...
                       'coefficient values and 0:<index>'], line, values);
    end
    c = str2double(words(1:values));
    i = str2double(serial{1});
    if ~all(isfinite(c)) || ~(i >= 1 && i <= 2 ^ 53)
      fail('badFile', 'line %d: coefficients must be finite numbers and the index at least 1', ...
           line);
    end
    coef(end + 1, :) = c;
    index(end + 1, 1) = i;
  end
end

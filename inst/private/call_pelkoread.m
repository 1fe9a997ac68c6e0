function varargout = call_pelkoread(file, options)
% PELKOREAD(FILE, OPTIONS), with the module's errors raised again as the
% toolbox's: 'pelkoread:<reason>' becomes 'pelko:<reason>'.
  try
    varargout = cell(1, max(nargout, 1));
    [varargout{:}] = pelkoread(file, options);
  catch err
    prefix = 'pelkoread:';
    if strncmp(err.identifier, prefix, numel(prefix))
      message = regexprep(err.message, '^pelkoread: ', '');
      fail(err.identifier(numel(prefix) + 1:end), '%s', message);
    end
    rethrow(err);
  end
end

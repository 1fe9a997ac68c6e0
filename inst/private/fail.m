function fail(reason, varargin)
% Raises the error 'pelko:<reason>' with a printf-style message.
  error(['pelko:' reason], varargin{:});
end

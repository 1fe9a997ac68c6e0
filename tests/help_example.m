function blocks = help_example(name)
% HELP_EXAMPLE The code of the examples in the help text of NAME.
%   BLOCKS = HELP_EXAMPLE(NAME) returns a cell array with one string per
%   example: the indented lines that follow a line starting with "Example",
%   up to the first blank line, as a test runs them (eval) in order. The
%   help text is the one `help NAME` shows, so a test runs what users read.
  [text, format] = get_help_text(name);
  if (! strcmp(format, 'plain text'))
    error('help_example:format', 'help of %s is %s, not plain text', name, format);
  end
  lines = strsplit(text, "\n");
  blocks = {};
  k = 1;
  while (k <= numel(lines))
    if (isempty(regexp(lines{k}, '^\s*Example', 'once')))
      k += 1;
      continue;
    end
    % The heading may run over several lines; the code is indented deeper.
    indent = numel(regexp(lines{k}, '^\s*', 'match', 'once'));
    k += 1;
    while (k <= numel(lines) && ! is_code(lines{k}, indent))
      if (isempty(strtrim(lines{k})))
        error('help_example:empty', 'an example of %s has no code', name);
      end
      k += 1;
    end
    code = {};
    while (k <= numel(lines) && is_code(lines{k}, indent))
      code{end + 1} = strtrim(lines{k});
      k += 1;
    end
    blocks{end + 1} = strjoin(code, "\n");
  end
  if (isempty(blocks))
    error('help_example:none', 'the help of %s has no example', name);
  end
end

function yes = is_code(line, indent)
  yes = ! isempty(strtrim(line)) ...
        && numel(regexp(line, "^\\s*", "match", "once")) > indent;
end

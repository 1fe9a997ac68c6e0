function code = pelko_help_example(name)
% The example of NAME's help text as code: the indented lines after
% "Example" up to "See also".
  text = get_help_text(name);
  first = strfind(text, 'Example');
  last = strfind(text, 'See also');
  assert(numel(first) == 1 && numel(last) == 1 && first < last);
  lines = strsplit(text(first:last - 1), "\n");
  code = strjoin(strtrim(lines(2:end)), "\n");
end

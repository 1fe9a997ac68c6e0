function opts = parse_options(args, names)
% Name-value pairs ARGS into a struct whose fields are the canonical NAMES
% (a cellstr) of the options given; names match without regard to case.
% Values are checked by the caller.
  opts = struct();
  if mod(numel(args), 2) ~= 0
    fail('nargin', 'options must come in name-value pairs');
  end
  lower_names = lower(names);
  for k = 1:2:numel(args)
    name = args{k};
    if ~ischar(name) || size(name, 1) ~= 1
      fail('unknownOption', 'option names must be character strings');
    end
    hit = find(strcmp(lower(name), lower_names), 1);
    if isempty(hit)
      fail('unknownOption', 'unknown option ''%s''', name);
    end
    opts.(names{hit}) = args{k + 1};
  end
end

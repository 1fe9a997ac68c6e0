function check_applies(given, type, table)
% 'pelko:badOption' for the first option given in the struct GIVEN (a
% nonempty value) that the rows TABLE of OPTION_TABLE say does not apply
% to problems of TYPE.
  for r = table'
    if isfield(given, r.name) && ~isempty(given.(r.name)) && ~any(strcmp(type, r.types))
      fail('badOption', '''%s'' does not apply to ''%s'' (only to %s)', r.name, type, ...
           strjoin(strcat('''', r.types, ''''), ', '));
    end
  end
end

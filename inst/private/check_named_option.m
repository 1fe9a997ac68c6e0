function v = check_named_option(v, name)
% The value V of the option NAME of OPTION_TABLE, checked as CHECK_OPTION
% checks it.
  table = option_table();
  v = check_option(v, table(strcmp({table.name}, name)));
end

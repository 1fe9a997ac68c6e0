function names = train_option_names()
% The options pelko_train takes, in their canonical case.
  table = option_table();
  names = {table(strcmp({table.owner}, 'train')).name};
end

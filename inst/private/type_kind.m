function kind = type_kind(type)
% The kind of model a 'Type' trains, as MODEL.type records it: the nu
% forms give the classifiers and regressions of the other forms.
  kind = type;
  if strncmp(type, 'nu-', 3)
    kind = type(4:end);
  end
end

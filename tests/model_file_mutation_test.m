% Model files of svm-train and PELKO_SAVE (the seeds of the model file
% fuzz target, tests/fuzz/corpus/fuzz_model_header), damaged thousands of
% ways and read by PELKO_LOAD: every outcome is a model that PELKO_PREDICT
% applies or pelko:badFile, never a crash or another error, nor a model
% that PELKO_PREDICT refuses (pelko:badModel: a damaged file let through);
% and damage that only adds blanks, carriage returns or empty lines gives
% the same model as the file unharmed.
function model_file_mutation_test()
end

%!function files = seed_files()
%!  folder = fullfile(fileparts(which('model_file_mutation_test')), 'fuzz', 'corpus', ...
%!                    'fuzz_model_header');
%!  listing = dir(fullfile(folder, '*.model'));
%!  assert(numel(listing) > 0, 'no model files in %s', folder);
%!  files = cellfun(@(name) fullfile(folder, name), {listing.name}, 'UniformOutput', false);
%!endfunction

%!function [model, err] = try_load(text)
%!  file = [tempname() '.model'];
%!  fid = fopen(file, 'w');
%!  fwrite(fid, text);
%!  fclose(fid);
%!  model = [];
%!  err = [];
%!  try
%!    model = pelko_load(file);
%!  catch caught
%!    err = caught;
%!  end
%!  delete(file);
%!endfunction

%!function text = mutated(text, noise, numbers)
%!  % One to three edits: bytes deleted, inserted, replaced; a line deleted,
%!  % repeated or moved; a number replaced by an edge value; the end cut.
%!  for edit = 1:randi(3)
%!    if isempty(text)
%!      return;
%!    end
%!    at = randi(numel(text));
%!    lines = [0, find(text == 10), numel(text) + 1];
%!    line = randi(numel(lines) - 1);
%!    from = lines(line) + 1;
%!    to = lines(line + 1);
%!    switch randi(8)
%!      case 1
%!        text(at) = [];
%!      case 2
%!        text = [text(1:at), noise(randi(numel(noise))), text(at + 1:end)];
%!      case 3
%!        text(at) = noise(randi(numel(noise)));
%!      case 4
%!        text(from:min(to, end)) = [];
%!      case 5
%!        text = [text(1:min(to, end)), text(from:min(to, end)), text(min(to, end) + 1:end)];
%!      case 6
%!        piece = text(from:min(to, end));
%!        text(from:min(to, end)) = [];
%!        cut = randi(numel(text) + 1) - 1;
%!        text = [text(1:cut), piece, text(cut + 1:end)];
%!      case 7
%!        % Not an index: a large one costs its column starts, gigabytes.
%!        [s, e] = regexp(text, '-?[0-9][0-9.e+-]*(?![0-9.e+-]*:)');
%!        if ! isempty(s)
%!          k = randi(numel(s));
%!          text = [text(1:s(k) - 1), numbers{randi(numel(numbers))}, text(e(k) + 1:end)];
%!        end
%!      otherwise
%!        text = text(1:at);
%!    end
%!  end
%!endfunction

%!function text = padded(text)
%!  % Blanks before line ends and between words, carriage returns, and
%!  % empty lines between lines, at random places.
%!  ends = find(text == 10);
%!  gaps = find(text == 32);
%!  pick = @(v) v(rand(size(v)) < 0.3);
%!  for at = fliplr(sort([pick(ends), pick(gaps)]))
%!    switch randi(3)
%!      case 1
%!        extra = "\t ";
%!      case 2
%!        extra = "\r";
%!      otherwise
%!        extra = ' ';
%!    end
%!    if text(at) == 10 && randi(2) == 1
%!      extra = [extra, "\n"];
%!    end
%!    text = [text(1:at - 1), extra, text(at:end)];
%!  end
%!endfunction

%!function m = described(err)
%!  m = '';
%!  if ! isempty(err)
%!    m = [err.identifier ': ' err.message];
%!  end
%!endfunction

%!test  # damaged files: a model that PELKO_PREDICT applies, or pelko:badFile
%! rand('state', 17);
%! noise = sprintf('0123456789:.-+e \n\t\rxSV#');
%! numbers = {'0', '-0', '1e308', '-1e308', '1e400', 'nan', 'inf', '1e12', '4294967297', ...
%!            '9007199254740993', '2.5', '-1', '3', '00', '0x10', '1e-320'};
%! files = seed_files();
%! outcomes = struct('model', 0, 'badFile', 0);
%! for f = 1:numel(files)
%!   good = fileread(files{f});
%!   for trial = 1:300
%!     text = mutated(good, noise, numbers);
%!     [model, err] = try_load(text);
%!     % A model of millions of features is not applied: the test points'
%!     % column starts alone would take gigabytes.
%!     if isempty(err) && model.n_features <= 1e6
%!       try
%!         Z = sparse([1 2 3], 1, 1, 3, model.n_features);
%!         [labels, scores] = pelko_predict(model, Z);
%!         assert(rows(labels) == 3 && rows(scores) == 3);
%!         outcomes.model += 1;
%!       catch err
%!       end
%!     end
%!     if ! isempty(err)
%!       reason = regexprep(err.identifier, '^pelko:', '');
%!       assert(strcmp(reason, 'badFile'), ...
%!              '%s: %s: %s\n%s', files{f}, err.identifier, err.message, text);
%!       outcomes.(reason) += 1;
%!     end
%!   end
%! end
%! % The damage reaches models as well as refusals.
%! assert(outcomes.model > 0 && outcomes.badFile > 0);

%!test  # blanks, carriage returns and empty lines change nothing
%! rand('state', 23);
%! for file = seed_files()
%!   good = fileread(file{1});
%!   [original, err] = try_load(good);
%!   if ! isempty(err)
%!     continue;  % a kind of model that PELKO_PREDICT cannot compute
%!   end
%!   for trial = 1:20
%!     text = padded(good);
%!     [model, err] = try_load(text);
%!     assert(isempty(err), '%s: %s\n%s', file{1}, described(err), text);
%!     assert(isequaln(model, original), '%s: another model\n%s', file{1}, text);
%!   end
%! end

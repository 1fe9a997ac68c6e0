function out = __pelko_crossval_chain__(job, task)
% Internal to PELKO_CROSSVAL: one (Gamma, fold) task in a worker process
% or on a cluster server. It is a function on the path, not a private one,
% because a server resolves private functions only where the toolbox sits
% at the same path as on the client. An error is sent back as OUT.error
% (identifier and message) for the client to raise: the parallel package
% would report it without either.
  try
    out = run_task_chain(job.X, job.truth, job.given, job.C, job.warm, task);
  catch err
    out = struct('error', struct('identifier', err.identifier, 'message', err.message));
  end
end

%!test  # a chain's error comes back with its identifier, for the client to raise
%! X = [randn(10, 2); randn(10, 2) + 2];
%! job = struct('X', X, 'truth', [ones(10, 1); 2 * ones(10, 1)], 'C', [1 2], 'warm', true);
%! task = struct('train', (1:16)', 'test', (17:20)', 'gamma', 0.5, 'threads', 1);
%! out = __pelko_crossval_chain__(setfield(job, 'given', struct()), task);
%! assert(size(out.predicted), [4 2]);
%! out = __pelko_crossval_chain__(setfield(job, 'given', struct('Kernel', 'laplacian')), task);
%! assert(out.error.identifier, 'pelko:badOption');

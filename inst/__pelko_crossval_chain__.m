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

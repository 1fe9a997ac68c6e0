function __pelko_crossval_worker__(folder, w)
% Internal to PELKO_CROSSVAL: the loop of its local worker process W. The
% job and its tasks are in FOLDER/job.bin; the client hands out tasks one
% at a time as files order_<W>_<k>.bin (task 0: stop) and finds each
% result as out_<task>.bin. Files appear whole: they are written under
% another name and renamed. The loop ends too when the client is gone.
  client = getppid();
  load(fullfile(folder, 'job.bin'), 'job', 'tasks');
  k = 0;
  while true
    order = fullfile(folder, sprintf('order_%d_%d.bin', w, k));
    while ~exist(order, 'file')
      if getppid() ~= client
        return;
      end
      pause(0.01);
    end
    t = load(order);
    if t.task == 0
      return;
    end
    out = __pelko_crossval_chain__(job, tasks{t.task});
    result = fullfile(folder, sprintf('out_%d.bin', t.task));
    save('-binary', [result '.part'], 'out');
    rename([result '.part'], result);
    k = k + 1;
  end
end

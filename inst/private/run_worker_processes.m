function outputs = run_worker_processes(job, tasks, processes, report)
% __PELKO_CROSSVAL_CHAIN__(JOB, TASK) for every task of TASKS in PROCESSES
% octave-cli processes started for this call (children of this one), each
% taking the next task as it ends its last; OUTPUTS in the order of TASKS.
% REPORT(t, OUTPUTS) as task t ends, when given.
%
% This process only waits in pause(), where a Ctrl-C is taken at once: the
% interrupt unwinds the call and the cleanup kills the workers, so that no
% task runs on. (PARCELLFUN's workers would go on with their tasks, and it
% waits for one of them to end before it sees the interrupt.)
  T = numel(tasks);
  outputs = cell(T, 1);
  folder = tempname();
  mkdir(folder);
  pids = containers.Map({'all'}, {[]});     % a handle: the cleanup sees what is added
  cleanup = onCleanup(@() end_workers(pids, folder));
  setup_path = path();
  setup_pwd = pwd();
  save('-binary', fullfile(folder, 'setup.bin'), 'setup_path', 'setup_pwd');
  save('-binary', fullfile(folder, 'job.bin'), 'job', 'tasks');
  octave = octave_program();
  processes = min(processes, T);
  for w = 1:processes
    pids('all') = [pids('all'), start_worker(octave, folder, w)];
  end

  running = zeros(1, processes);        % the task of each worker, 0 when idle
  orders = zeros(1, processes);         % orders handed to each so far
  next = 1;
  for w = 1:processes
    [running(w), orders(w), next] = hand_out(folder, w, orders(w), next, T);
  end
  workers = pids('all');
  left = T;
  while left > 0
    pause(0.02);
    for w = find(running > 0)
      result = fullfile(folder, sprintf('out_%d.bin', running(w)));
      if exist(result, 'file')
        loaded = load(result);
        outputs{running(w)} = loaded.out;
        left = left - 1;
        if nargin > 3
          report(running(w), outputs);
        end
        [running(w), orders(w), next] = hand_out(folder, w, orders(w), next, T);
      elseif waitpid(workers(w), WNOHANG()) == workers(w)
        pids('all') = setdiff(pids('all'), workers(w));    % reaped: its pid may be reused
        fail('noParallel', 'worker process %d ended without its result; its output:\n%s', ...
             w, fileread(fullfile(folder, sprintf('log_%d.txt', w))));
      end
    end
  end
end

function [task, orders, next] = hand_out(folder, w, orders, next, T)
  % The next task for worker W, or 0 (stop) when none is left.
  task = 0;
  if next <= T
    task = next;
    next = next + 1;
  end
  order = fullfile(folder, sprintf('order_%d_%d.bin', w, orders));
  save('-binary', [order '.part'], 'task');
  rename([order '.part'], order);
  orders = orders + 1;
end

function pid = start_worker(octave, folder, w)
  % sh redirects the worker's output to a file and makes way for it (exec):
  % the pid is the worker's, a child of this process. The program, the
  % folder and the log reach sh as its positional parameters, never as
  % command text, and the worker reads its folder from its environment, so
  % that no path can change what runs.
  code = sprintf(['folder = getenv(''PELKO_WORKER_FOLDER''); ' ...
                  'load(fullfile(folder, ''setup.bin'')); path(setup_path); cd(setup_pwd); ' ...
                  '__pelko_crossval_worker__(folder, %d)'], w);
  script = ['PELKO_WORKER_FOLDER="$1" exec "$0" --no-gui --norc --quiet --no-history ' ...
            '--eval "$3" < /dev/null > "$2" 2>&1'];
  [to, from, pid] = popen2('/bin/sh', {'-c', script, octave, folder, ...
                                       fullfile(folder, sprintf('log_%d.txt', w)), code});
  fclose(to);
  fclose(from);
  if pid < 0
    fail('noParallel', 'no worker process could be started');
  end
end

function octave = octave_program()
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  if ~exist(octave, 'file')
    octave = 'octave-cli';
  end
end

function end_workers(pids, folder)
  % Idle at the end of a run, busy after an interrupt or an error: killed
  % either way, and reaped.
  for pid = pids('all')
    kill(pid, 9);
    waitpid(pid);
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function [conns, stop] = pelko_cluster_server(folders)
% Starts the parallel package's octave-pserver on this machine (without
% authentication, as an unprivileged user when run as root: the server
% refuses root; the user pelko-pserver is created if missing), connects to
% it, and puts FOLDERS on the server's path. Returns the connections and a
% function that closes them and stops the server, or [] and a reason when
% the server cannot be had here.
  conns = [];
  stop = '';
  try
    pkg('load', 'parallel');
  catch
    stop = 'Octave''s parallel package (Debian octave-parallel) is not installed';
    return;
  end
  server = find_server();
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  pidfile = sprintf('/tmp/.octave-%s.pid', gethostname());
  if isempty(server) || ~exist(octave, 'file')
    stop = 'no octave-pserver or octave-cli program found';
    return;
  end
  if exist(pidfile, 'file')
    stop = sprintf('a server is already running here (%s)', pidfile);
    return;
  end
  prefix = '';
  if getuid() == 0
    user = 'pelko-pserver';
    if system(sprintf(['id -u %s > /dev/null 2>&1 || useradd --system --no-create-home ' ...
                       '--home-dir /nonexistent --shell /usr/sbin/nologin %s'], user, user)) ~= 0
      stop = 'no unprivileged user to run the server as';
      return;
    end
    prefix = sprintf('runuser -u %s -- ', user);
  end
  % The server puts itself in the background.
  [status, text] = system(sprintf('%s%s --octave-binary %s --no-auth < /dev/null 2>&1', ...
                                  prefix, server, octave));
  if status ~= 0
    stop = sprintf('octave-pserver did not start: %s', text);
    return;
  end
  stop_server = @() kill_server(pidfile);
  for attempt = 1:50
    try
      conns = pconnect({'localhost'}, struct('use_tls', false));
      break;
    catch
      pause(0.2);
    end
  end
  if isempty(conns)
    stop_server();
    stop = 'no connection to the server';
    return;
  end
  for k = 1:numel(folders)
    reval(sprintf('addpath(''%s'');', folders{k}), conns(2));
  end
  stop = @() close_and_kill(conns, pidfile);
end

function server = find_server()
  server = '';
  candidates = {'/usr/libexec/octave-pserver', file_in_loadpath('octave-pserver')};
  [status, text] = system('command -v octave-pserver');
  if status == 0
    candidates{end + 1} = strtrim(text);
  end
  for k = 1:numel(candidates)
    if ~isempty(candidates{k}) && exist(candidates{k}, 'file')
      server = candidates{k};
      return;
    end
  end
end

function close_and_kill(conns, pidfile)
  sclose(conns);
  kill_server(pidfile);
end

function kill_server(pidfile)
  % The server's own process id, from the file it wrote.
  for attempt = 1:25
    if exist(pidfile, 'file')
      break;
    end
    pause(0.2);
  end
  if exist(pidfile, 'file')
    pid = str2double(fileread(pidfile));
    if isfinite(pid) && pid > 1
      system(sprintf('kill %d', pid));
    end
  end
end

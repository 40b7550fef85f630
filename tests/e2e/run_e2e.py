#!/usr/bin/env python3
"""Runs real agent CLIs against the scripted model and checks what Pelmora shows.

    run_e2e.py --pelmora BIN --hook BIN [--agent NAME]...

Node and the agents come from the cache scripts/npm-tools.sh fills (PELMORA_NPM_CACHE, default
~/.cache/pelmora/npm); when something is missing this says so in one line and exits 77 (CTest's skip).
As root, where `unshare --net` works, it all runs in a network namespace with loopback only.

An agent is a module agents/<name>.py with PACKAGES (the npm packages it needs) and run(ctx), which
fails by raising AssertionError (ctx.check) and skips with ctx.skip(WHY). A run that stalls (the
agent still running at its timeout) is tried once more, in a fresh context, and both tries are
printed. ctx (Context below) offers:
  server                model_server.Server: .url, .log, .extra (more tool call arguments, until fresh())
  secret, marker        the model's shell command holds the secret and creates the file `marker`
  node, cache, bin(NAME)                  the cache's node, its folder, node_modules/.bin/NAME
  fresh()               a new temp HOME (ctx.home) holding PELMORA_HOME (ctx.support) and ctx.project,
                        Pelmora installed there for this agent (output: ctx.installed); ctx.env has
                        HOME, PELMORA_HOME, PATH with node first, telemetry and update checks off
  forget()              another run in the same home: forgets sessions seen, removes the marker
  pelmora(*ARGS, any_status=False)        runs the installed pelmora, gives its output
  approve(ANSWER)       starts `pelmora approvals --answer ANSWER` in the background; a Popen
  run(ARGV, timeout=60, env={})   runs the agent in the project folder in its own process
                        group, watching the sessions folder; killed past the timeout (a failure)
  run_tmux(ARGV, done, timeout=60, env={})    the same in a tmux pane until done(ctx) holds;
                        keys(*KEYS) types into it, screen() reads it, press(*KEYS) types KEYS
                        the first time it is called and Enter again every 2 s after that
  states, records       the session states seen, in order, and every record seen
  expect_session(STATES, title=, tool=)       states in order, title, tool word, summary redacted
                        (that no session file holds the secret is checked all along)
  ran()                 whether the command ran (the marker exists)
"""
import argparse, ctypes, filecmp, importlib, json, os, select, shlex, shutil, signal, subprocess, sys, tempfile, time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from model_server import Server  # noqa: E402

SECRET, MARKER = "ghp_Xq7RmK2pLw9ZtB4nVc8HsJ3dFg6YuE1aNo5i", "pelmora-ran.txt"
COMMAND = "touch %s; echo hi; export GITHUB_TOKEN=%s" % (MARKER, SECRET)
OFFLINE_ENV = {"DO_NOT_TRACK": "1", "NO_UPDATE_NOTIFIER": "1", "NPM_CONFIG_UPDATE_NOTIFIER": "false",
               "DISABLE_TELEMETRY": "1", "NO_PROXY": "127.0.0.1,localhost", "TERM": "xterm-256color"}
libc = ctypes.CDLL(None, use_errno=True)


class Skip(Exception): pass  # noqa: E701


class Stalled(AssertionError): pass  # noqa: E701


class Context:
    def __init__(self, name, args, cache, server):
        self.name, self.args, self.cache, self.server = name, args, cache, server
        self.node = cache / "node/bin/node"
        self.secret, self.marker, self.command = SECRET, MARKER, COMMAND
        self.temp = Path(tempfile.mkdtemp(prefix="pelmora-e2e-%s-" % name))
        self.homes, self.procs, self.tmux = 0, [], None

    def bin(self, name):
        return str(self.cache / "node_modules/.bin" / name)

    def skip(self, why):
        raise Skip(why)

    def check(self, condition, message):
        if not condition:
            raise AssertionError("%s: %s\n  model requests: %s" % (self.name, message, self.server.log))

    def fresh(self):
        self.homes += 1
        self.home = self.temp / ("home%d" % self.homes)
        self.project, self.support = self.home / "project", self.home / ".pelmora"
        (self.support / "sessions").mkdir(parents=True)
        self.project.mkdir(parents=True)
        path = "%s:%s:/usr/local/bin:/usr/bin:/bin" % (self.node.parent, self.cache / "node_modules/.bin")
        self.env = dict(OFFLINE_ENV, HOME=str(self.home), PELMORA_HOME=str(self.support), PATH=path,
                        USER=os.environ.get("USER", "root"), LANG="C.UTF-8", TMPDIR=str(self.temp))
        self.forget()
        self.server.extra = {}
        self.installed = self.pelmora("install", "--test-home", str(self.home), self.name, binary=self.args.pelmora)
        self.check(filecmp.cmp(self.args.hook, self.support / "bin/pelmora-hook"), "install did not copy the hook")
        # Woken by each write to the sessions folder, not by a clock: a print-mode agent
        # stops and ends within a tenth of a second. 0x88: closed after writing, renamed in.
        self.homes > 1 and os.close(self.inotify)
        self.inotify = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        libc.inotify_add_watch(self.inotify, bytes(self.support / "sessions"), 0x88)

    def forget(self):
        for f in [*(self.support / "sessions").glob("*.json"), self.project / self.marker]:
            f.unlink(missing_ok=True)
        self.states, self.records = [], []
        self.server.reset()

    def pelmora(self, *args, any_status=False, binary=None):
        out = subprocess.run([binary or self.support / "bin/pelmora", *args], env=self.env, capture_output=True,
                             text=True, timeout=60)
        self.check(any_status or not out.returncode, "pelmora %s: %s%s" % (" ".join(args), out.stdout, out.stderr))
        return out.stdout

    def approve(self, answer, timeout=60):
        argv = [str(self.support / "bin/pelmora"), "approvals", "--answer", answer, "--timeout", str(timeout)]
        proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.procs.append(proc)
        for _ in range(100):  # until it listens
            time.sleep(0 if (self.support / "approval.sock").exists() else 0.05)
        return proc

    def watch(self):  # new states, and the secret nowhere
        for f in sorted((self.support / "sessions").glob("*.json")):
            text = f.read_text(errors="replace")
            self.check(self.secret not in text, "the secret is in " + f.name)
            try:
                record = json.loads(text)
            except ValueError:
                continue
            if record not in self.records[-1:]:
                self.records.append(record)
            if self.states[-1:] != [record["state"]]:
                self.states.append(record["state"])

    def wait(self, proc, timeout, done=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.watch()
            if (proc and proc.poll() is not None) or (done and done(self)):
                time.sleep(0.3)  # the last hooks of an ending agent
                self.watch()
                return
            if select.select([self.inotify], [], [], 0.1)[0]:
                os.read(self.inotify, 65536)
        screen = ""
        if self.tmux:  # an interface that redraws as it waits can be caught half drawn
            time.sleep(0.5)
            screen = "; typed %s\n%s" % (self.typed, self.screen())
        raise Stalled("%s: still running after %ds, killed; states %s; requests %s%s" % (
            self.name, timeout, self.states, self.server.log, screen))

    def kill(self, pid):  # the whole process group: some agents re-launch themselves
        try:
            pid > 0 and os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def run(self, argv, timeout=60, env=None):
        with open(self.temp / "out.txt", "w+") as out:
            proc = subprocess.Popen(argv, cwd=self.project, env=dict(self.env, **(env or {})), stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                self.wait(proc, timeout)
            finally:
                self.kill(proc.pid)
            return (out.seek(0), out.read())[1]

    def tmux_cmd(self, *args):
        # The server's environment is what its panes start with: ours, not the caller's. A CI
        # runner's CI=true makes an Ink interface draw only its final frame, so no dialog shows.
        return subprocess.run(["tmux", "-S", self.temp / "tmux.sock", *args], capture_output=True, text=True,
                              env=self.env).stdout

    def run_tmux(self, argv, done, timeout=60, env=None):
        if not shutil.which("tmux"):
            raise Skip("no tmux: run scripts/setup.sh")
        exports = "".join("export %s=%s\n" % (k, shlex.quote(v)) for k, v in dict(self.env, **(env or {})).items())
        (self.temp / "agent.sh").write_text("%scd %s\nexec %s\n" % (exports, self.project, shlex.join(argv)))
        self.tmux, self.pressed, self.typed, self.started = True, 0, [], time.time()
        self.tmux_cmd("new-session", "-d", "-x", "200", "-y", "50", "sh %s/agent.sh" % self.temp)
        try:
            self.wait(None, timeout, done)
        finally:
            self.kill(int(self.tmux_cmd("display", "-p", "#{pane_pid}") or -1))
            self.tmux_cmd("kill-server")
            self.tmux = False

    def keys(self, *keys):
        self.typed.append("%.1fs %s" % (time.time() - self.started, " ".join(keys)))
        self.tmux_cmd("send-keys", *keys)

    def press(self, *keys):
        """For an answer asked again until the agent shows it was taken: a key that comes while an
        interface swaps one screen for the next can be lost, and then nothing would ever happen."""
        if time.time() - self.pressed > 2:
            self.keys(*(keys if not self.pressed else ["Enter"]))
            self.pressed = time.time()

    def screen(self):
        return self.tmux_cmd("capture-pane", "-p")

    def ran(self):
        return (self.project / self.marker).exists()

    def expect_session(self, states, title=None, tool=None):
        it = iter(self.states)
        self.check(all(s in it for s in states), "states %s, expected %s in order" % (self.states, states))
        if title:
            titles = {r.get("title") for r in self.records}
            self.check(any(title in (t or "") for t in titles), "titles %s, expected %r" % (titles, title))
        if tool:
            used = [r for r in self.records if r.get("tool") == tool]
            self.check(used, "tool words %s, expected %r" % ({r.get("tool") for r in self.records}, tool))
            summaries = {r.get("summary") for r in used}
            self.check(any("***" in (s or "") for s in summaries), "summaries %s not redacted" % summaries)

    def close(self):
        self.homes and os.close(self.inotify)
        for proc in self.procs:
            proc.kill()
        os.environ.get("KEEP") or shutil.rmtree(self.temp, ignore_errors=True)


def offline(argv):
    """Re-runs this script in a network namespace with loopback only, if it can."""
    if os.environ.get("PELMORA_E2E_NETNS") or os.geteuid() != 0 or not shutil.which("ip"):
        return
    probe = subprocess.run(["unshare", "--net", "ip", "link", "set", "lo", "up"], capture_output=True)
    if probe.returncode == 0:
        inner = ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable, *argv]
        os.environ["PELMORA_E2E_NETNS"] = "1"
        sys.exit(subprocess.call(inner))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pelmora", required=True)
    parser.add_argument("--hook", required=True)
    parser.add_argument("--agent", action="append", default=[])
    args = parser.parse_args()
    offline([os.path.abspath(__file__), *sys.argv[1:]])
    cache = Path(os.environ.get("PELMORA_NPM_CACHE") or
                 Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "pelmora/npm")
    names = args.agent or sorted(p.stem for p in (Path(__file__).parent / "agents").glob("[a-z]*.py"))
    modules = {n: importlib.import_module("agents." + n) for n in names}
    missing = [p for m in modules.values() for p in m.PACKAGES if not (cache / "node_modules" / p).is_dir()]
    if not (cache / "node/bin/node").exists() or missing:
        print("skipped: %s not in %s (scripts/npm-tools.sh installs them)" % (", ".join(missing) or "node", cache))
        return 77
    print("offline: " + ("a network namespace with loopback only" if os.environ.get("PELMORA_E2E_NETNS")
                         else "telemetry and update checks off (no namespace: not root, or no ip/unshare)"))
    server, failed, skipped = Server(COMMAND), 0, 0
    for name, module in modules.items():
        for attempt in (1, 2):
            ctx, start = Context(name, args, cache, server), time.time()
            try:
                module.run(ctx)
                print("%s: passed (%.1fs)" % (name, time.time() - start))
            except Skip as why:
                skipped += 1
                print("%s: skipped: %s" % (name, why))
            except Stalled as why:
                # Now and then an agent's terminal interface hangs on its own; a fault of ours
                # stalls it the same way twice.
                if attempt == 2:
                    failed += 1
                print("%s: %s (%.1fs): %s" % (name, "FAILED" if attempt == 2 else "stalled, so once more",
                                              time.time() - start, why))
                continue
            except AssertionError as why:
                failed += 1
                print("%s: FAILED (%.1fs): %s" % (name, time.time() - start, why))
            finally:
                ctx.close()
            break
    return 1 if failed else 77 if skipped == len(modules) else 0


if __name__ == "__main__":
    sys.exit(main())

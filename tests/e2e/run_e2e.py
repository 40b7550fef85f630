#!/usr/bin/env python3
"""Runs real agent CLIs against the scripted model and checks what Pelmora shows.

    run_e2e.py --pelmora BIN --hook BIN [--agent NAME]...

The agents and a node come from the npm cache that scripts/npm-tools.sh fills
(PELMORA_NPM_CACHE, default ~/.cache/pelmora/npm); when one is missing this says
so in one line and exits 77, which CTest counts as skipped. As root, where
`unshare --net` works, everything runs in a network namespace with loopback
only, so an agent that tries to reach anything but the model fails.

An agent is a module agents/<name>.py with `PACKAGES` (the npm packages it
needs) and `run(ctx)`, which raises AssertionError (ctx.check) on a failure and
ctx.skip(WHY) to skip. ctx (class Context below) offers:
  ctx.server           the model_server.Server: .url, .log, .extra, .reset()
  ctx.secret, ctx.marker, ctx.command
                       the command the model asks to run holds the secret and
                       creates the file ctx.marker in the project folder
  ctx.node, ctx.cache, ctx.bin(NAME), ctx.package(NAME)
                       the cache's node, folder, node_modules/.bin/NAME, package folder
  ctx.fresh()          a new temp HOME with PELMORA_HOME inside and a project
                       folder, Pelmora installed for this agent by `pelmora install`
                       (its output in ctx.installed); sets ctx.home, ctx.support,
                       ctx.project, ctx.env (HOME, PELMORA_HOME, PATH with node,
                       telemetry and update checks off)
  ctx.forget()         forgets the sessions seen so far and removes the marker
  ctx.pelmora(*args, any_status=False)
                       runs the installed pelmora, returns its output
  ctx.approve(answer)  starts `pelmora approvals --answer ANSWER` in the background
  ctx.run(argv, timeout=, env=, input=)
                       runs the agent in the project folder, bounded, its
                       process group killed on a timeout (a failure), while
                       the sessions folder is watched; returns its output
  ctx.run_tmux(argv, done, timeout=, env=)
                       the same inside a tmux pane, until done(ctx) is true;
                       ctx.keys(*keys) types, ctx.screen() reads the pane
  ctx.states, ctx.record
                       the session states seen in order, the last session record
  ctx.expect_session(states, title=, tool=)
                       the usual checks: states in order, title, tool word,
                       summary redacted, secret in no session file
  ctx.ran()            whether the command ran (the marker exists)
"""
import argparse
import ctypes
import importlib
import json
import select
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from model_server import Server  # noqa: E402

SECRET = "ghp_Xq7RmK2pLw9ZtB4nVc8HsJ3dFg6YuE1aNo5i"
libc = ctypes.CDLL(None, use_errno=True)
MARKER = "pelmora-ran.txt"
COMMAND = "touch %s; echo hi; export GITHUB_TOKEN=%s" % (MARKER, SECRET)
OFFLINE_ENV = {"DO_NOT_TRACK": "1", "NO_UPDATE_NOTIFIER": "1", "NPM_CONFIG_UPDATE_NOTIFIER": "false",
               "DISABLE_TELEMETRY": "1", "CI": "", "NO_PROXY": "127.0.0.1,localhost", "TERM": "xterm-256color"}


class Skip(Exception):
    pass


class Context:
    def __init__(self, name, args, cache, server):
        self.name, self.args, self.cache, self.server = name, args, cache, server
        self.node = cache / "node/bin/node"
        self.secret, self.marker, self.command = SECRET, MARKER, COMMAND
        self.temp = Path(tempfile.mkdtemp(prefix="pelmora-e2e-%s-" % name))
        self.homes, self.procs, self.tmux = 0, [], None

    def bin(self, name):
        return str(self.cache / "node_modules/.bin" / name)

    def package(self, name):
        return self.cache / "node_modules" / name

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
        self.installed = self.pelmora_from(self.args.pelmora, "install", "--test-home", str(self.home), self.name)
        self.check((self.support / "bin/pelmora-hook").exists(), "install did not copy the hook")
        # Woken by each write to the sessions folder, not by a clock: a print-mode
        # agent stops and ends within a tenth of a second.
        if self.homes > 1:
            os.close(self.inotify)
        self.inotify = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        libc.inotify_add_watch(self.inotify, bytes(self.support / "sessions"), 0x8 | 0x80)  # close-write, moved-to

    def forget(self):
        """Another run in the same home: earlier sessions and the marker go."""
        for f in [*(self.support / "sessions").glob("*.json"), self.project / self.marker]:
            f.unlink(missing_ok=True)
        self.states, self.record, self.records = [], None, []
        self.server.reset()

    def pelmora_from(self, binary, *args, any_status=False):
        out = subprocess.run([binary, *args], env=self.env, capture_output=True, text=True, timeout=60)
        self.check(any_status or out.returncode == 0, "pelmora %s failed: %s%s" % (" ".join(args), out.stdout, out.stderr))
        return out.stdout

    def pelmora(self, *args, any_status=False):
        return self.pelmora_from(str(self.support / "bin/pelmora"), *args, any_status=any_status)

    def approve(self, answer, timeout=60):
        argv = [str(self.support / "bin/pelmora"), "approvals", "--answer", answer, "--timeout", str(timeout)]
        proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.procs.append(proc)
        for _ in range(100):  # until it listens
            if (self.support / "approval.sock").exists():
                break
            time.sleep(0.05)
        return proc

    def watch(self):
        """One look at the sessions folder: new states, the secret nowhere."""
        for f in sorted((self.support / "sessions").glob("*.json")):
            text = f.read_text(errors="replace")
            self.check(self.secret not in text, "the secret is in " + f.name)
            try:
                record = json.loads(text)
            except ValueError:
                continue
            if record != self.record:
                self.record = record
                self.records.append(record)
            if not self.states or self.states[-1] != record["state"]:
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
        self.kill(proc)
        raise AssertionError("%s: still running after %ds, killed; states %s; requests %s%s" % (
            self.name, timeout, self.states, self.server.log, "\n" + self.screen() if self.tmux else ""))

    def kill(self, proc):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, AttributeError):
            pass

    def run(self, argv, timeout=60, env=None, input=None):
        out = self.temp / "out.txt"
        with open(out, "w") as sink:
            proc = subprocess.Popen(argv, cwd=self.project, env=dict(self.env, **(env or {})), stdout=sink,
                                    stderr=subprocess.STDOUT, stdin=subprocess.PIPE if input else subprocess.DEVNULL,
                                    start_new_session=True, text=True)
            if input:
                proc.stdin.write(input)
                proc.stdin.close()
            try:
                self.wait(proc, timeout)
            finally:
                self.kill(proc)
        return out.read_text(errors="replace")

    def tmux_cmd(self, *args):
        return subprocess.run(["tmux", "-S", str(self.temp / "tmux.sock"), *args], capture_output=True, text=True,
                              timeout=10).stdout

    def run_tmux(self, argv, done, timeout=60, env=None):
        if not shutil.which("tmux"):
            raise Skip("no tmux: run scripts/setup.sh")
        script = self.temp / "agent.sh"
        exports = "".join("export %s=%s\n" % (k, shquote(v)) for k, v in dict(self.env, **(env or {})).items())
        script.write_text("%scd %s\nexec %s\n" % (exports, shquote(str(self.project)),
                                                  " ".join(shquote(a) for a in argv)))
        self.tmux = True
        self.tmux_cmd("new-session", "-d", "-x", "200", "-y", "50", "sh " + shquote(str(script)))
        try:
            self.wait(None, timeout, done)
        finally:
            self.tmux_cmd("kill-server")
            self.tmux = False

    def keys(self, *keys):
        self.tmux_cmd("send-keys", *keys)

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
        if self.homes:
            os.close(self.inotify)
        for proc in self.procs:
            proc.kill()
        os.environ.get("KEEP") or shutil.rmtree(self.temp, ignore_errors=True)


def shquote(text):
    return "'" + text.replace("'", "'\\''") + "'"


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
    missing = [p for m in modules.values() for p in getattr(m, "PACKAGES", [])
               if not (cache / "node_modules" / p / "package.json").exists()]
    if not (cache / "node/bin/node").exists() or missing:
        print("skipped: %s not in %s (scripts/npm-tools.sh installs them from the npm registry)"
              % (", ".join(missing) or "node", cache))
        return 77
    server = Server(COMMAND)
    failed, skipped = 0, 0
    for name, module in modules.items():
        ctx, start = Context(name, args, cache, server), time.time()
        try:
            module.run(ctx)
            print("%s: passed (%.1fs)" % (name, time.time() - start))
        except Skip as why:
            skipped += 1
            print("%s: skipped: %s" % (name, why))
        except AssertionError as why:
            failed += 1
            print("%s: FAILED (%.1fs): %s" % (name, time.time() - start, why))
        finally:
            ctx.close()
        sys.stdout.flush()
    return 1 if failed else 77 if skipped == len(modules) else 0


if __name__ == "__main__":
    sys.exit(main())

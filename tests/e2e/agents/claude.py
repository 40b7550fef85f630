"""Claude Code: `claude -p` for the session's events, then the interactive
interface under tmux, the only one that asks permission, answered from outside
with allow and then with deny."""
import json

PACKAGES = ["@anthropic-ai/claude-code"]
PROMPT = "Say hi in the shell"
KEY = "sk-ant-e2e-0000000000000000000000"


def setup(ctx):
    """A fresh home where onboarding, the folder's trust and the key are accepted."""
    ctx.fresh()
    project = {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True, "allowedTools": []}
    (ctx.home / ".claude.json").write_text(json.dumps({
        "hasCompletedOnboarding": True, "lastOnboardingVersion": "2.1.330",
        "customApiKeyResponses": {"approved": [KEY[-20:]], "rejected": []},
        "projects": {str(ctx.project): project}}))
    return {"ANTHROPIC_BASE_URL": ctx.server.url, "ANTHROPIC_API_KEY": KEY,
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1", "DISABLE_AUTOUPDATER": "1",
            "DISABLE_ERROR_REPORTING": "1", "CLAUDE_CODE_ENABLE_TELEMETRY": "0"}


def interactive(ctx, answer):
    env = setup(ctx)
    approvals = ctx.approve(answer)

    def finished(c):  # /exit once the turn is done, for SessionEnd
        if c.states[-1:] == ["done"] and not c.tmux == "exiting":
            c.tmux = "exiting"
            c.keys("/exit", "Enter")
        return c.states[-1:] == ["ended"]
    # Auto mode, the default, would ask a server-side check instead of the user.
    ctx.run_tmux([ctx.bin("claude"), "--permission-mode", "default", PROMPT], finished, env=env)
    ctx.check(approvals.wait(5) == 0 and "claude asks: Bash" in approvals.stdout.read(), "no permission request")
    # A denied command has no post-tool event: the wait lasts until the turn ends.
    after = ["working"] if answer == "allow" else []
    ctx.expect_session(["working", "awaiting", *after, "done", "ended"], title=PROMPT, tool="Bash")
    ctx.check(ctx.ran() == (answer == "allow"), "the agent did not obey " + answer)


def run(ctx):
    env = setup(ctx)
    out = ctx.run([ctx.bin("claude"), "-p", PROMPT, "--allowedTools", "Bash"], env=env)
    ctx.check(ctx.ran() and "All done." in out, "the allowed command did not run: " + out)
    ctx.expect_session(["idle", "working", "done", "ended"], title=PROMPT, tool="Bash")
    interactive(ctx, "allow")
    interactive(ctx, "deny")

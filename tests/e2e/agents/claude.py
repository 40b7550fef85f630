"""Claude Code: `claude -p` for a session's events, then the interactive interface under tmux, the
only one that asks permission, answered from outside with allow and then with deny."""
import json

PACKAGES = ["@anthropic-ai/claude-code"]
PROMPT, KEY = "Say hi in the shell", "sk-ant-e2e-0000000000000000000000"


def setup(ctx):  # a fresh home where onboarding, the folder's trust and the key are accepted
    ctx.fresh()
    project = {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True}
    (ctx.home / ".claude.json").write_text(json.dumps({
        "hasCompletedOnboarding": True, "customApiKeyResponses": {"approved": [KEY[-20:]], "rejected": []},
        "projects": {str(ctx.project): project}}))
    return {"ANTHROPIC_BASE_URL": ctx.server.url, "ANTHROPIC_API_KEY": KEY, "DISABLE_AUTOUPDATER": "1",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1", "DISABLE_ERROR_REPORTING": "1"}


def interactive(ctx, answer):
    env, approvals = setup(ctx), ctx.approve(answer)

    def ended(c):  # /exit once the turn is done, for SessionEnd
        if c.states[-1:] == ["done"]:
            c.press("/exit", "Enter")
        return c.states[-1:] == ["ended"]
    # Auto mode, the default, would have a server-side check decide instead of the user.
    ctx.run_tmux([ctx.bin("claude"), "--permission-mode", "default", PROMPT], ended, env=env)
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

"""Claude Code: `claude -p` for the session's events, and the interactive
interface under tmux for a permission request answered from outside."""
import json

PACKAGES = ["@anthropic-ai/claude-code"]
PROMPT = "Say hi in the shell"
KEY = "sk-ant-e2e-0000000000000000000000"


def setup(ctx):
    ctx.fresh()
    project = {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True, "allowedTools": []}
    (ctx.home / ".claude.json").write_text(json.dumps({
        "hasCompletedOnboarding": True, "lastOnboardingVersion": "2.1.330", "bypassPermissionsModeAccepted": True,
        "customApiKeyResponses": {"approved": [KEY[-20:]], "rejected": []},
        "projects": {str(ctx.project): project}}))
    return {"ANTHROPIC_BASE_URL": ctx.server.url, "ANTHROPIC_API_KEY": KEY,
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1", "DISABLE_AUTOUPDATER": "1",
            "DISABLE_ERROR_REPORTING": "1", "CLAUDE_CODE_ENABLE_TELEMETRY": "0"}


def run(ctx):
    env = setup(ctx)
    out = ctx.run([ctx.bin("claude"), "-p", PROMPT, "--allowedTools", "Bash"], env=env)
    ctx.check(ctx.ran(), "the allowed command did not run: " + out)
    ctx.expect_session(["working", "done", "ended"], title="Say hi", tool="Bash")

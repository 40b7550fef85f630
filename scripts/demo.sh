#!/usr/bin/env bash
# Installs what is missing, builds the release, and runs the main job: hook
# events from four coding agents go through pelmora-hook exactly as the
# agents send them, `pelmora approvals` answers in place of the notch app,
# and `pelmora sessions` shows what the notch would show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "demo: building the release in build/release"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

hook="$PWD/build/release/pelmora-hook/pelmora-hook"
pelmora="$PWD/build/release/pelmora/pelmora"

# A support directory of its own, so the demo never touches a real one.
PELMORA_HOME="$(mktemp -d /tmp/pelmora-demo.XXXXXX)"
export PELMORA_HOME
standin_pid=""
standin_log="$PELMORA_HOME/standin.log"
cleanup() {
    if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; fi
    rm -rf "$PELMORA_HOME"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

# Starts `pelmora approvals` in the background with the given answer and
# waits until it listens, so the next hook finds the "notch" there.
notch_answers() {
    "$pelmora" approvals --timeout 30 "$@" >"$standin_log" 2>&1 &
    standin_pid=$!
    for _ in $(seq 200); do
        if grep -q '^listening on ' "$standin_log"; then return; fi
        sleep 0.025
    done
    echo "demo: the approval stand-in did not start:" >&2
    cat "$standin_log" >&2
    exit 1
}

# send AGENT EVENT JSON COMMAND...: pipes the event into the hook command the
# way the agent runs it. While a stand-in listens, this is the event that
# asks: show what the notch saw, then the hook's reply to the agent.
send() {
    local agent=$1 event=$2 json=$3
    shift 3
    printf '   %s\n' "$event"
    local reply
    reply=$(printf '%s' "$json" | "$@")
    if [ -n "$standin_pid" ]; then
        wait "$standin_pid"
        standin_pid=""
        sed -n '/^listening on /!s/^/   notch: /p' "$standin_log"
        if [ -z "$reply" ]; then
            echo "demo: $agent got no reply from the hook" >&2
            exit 1
        fi
    fi
    if [ -n "$reply" ]; then printf '   %s hook replied: %s\n' "$agent" "$reply"; fi
}

# Claude Code and Codex run their hooks through a shell, so the installed
# command line names the agent's process with --ppid.
claude_id=3f2b8c1e-6d4a-4b7e-9a15-2c8e7d9f0a41
claude_cwd=/Users/ana/code/web-shop
claude() {
    send claude "$1" "{\"session_id\":\"$claude_id\",\"transcript_path\":\"/Users/ana/.claude/projects/-Users-ana-code-web-shop/$claude_id.jsonl\",\"cwd\":\"$claude_cwd\",\"permission_mode\":\"default\",\"hook_event_name\":\"$1\"${2:+,$2}}" \
        "$hook" --source claude --ppid "$$"
}

codex_id=019a3c2e-8f41-7d20-b5e6-4c1f0d9a7e35
codex_cwd=/Users/ana/code/payments
codex() {
    send codex "$1" "{\"session_id\":\"$codex_id\",\"cwd\":\"$codex_cwd\",\"model\":\"gpt-5-codex\",\"hook_event_name\":\"$1\"${2:+,$2}}" \
        "$hook" --source codex --ppid "$$"
}

# Copilot speaks camel case, names the folder workspaceRoot and sends tool
# arguments as a JSON string.
copilot_id=7c0e5d2a-91b3-4f6e-a8d4-2b7f3c1e9d60
copilot() {
    send copilot "$1" "{\"hookEventName\":\"$1\",\"sessionId\":\"$copilot_id\",\"timestamp\":1763798400000,\"workspaceRoot\":\"/Users/ana/code/infra\"${2:+,$2}}" \
        "$hook" --source copilot
}

# Grok names itself through its environment rather than an argument.
grok_id=grok-5e1f9a7b-3c2d-4e8f-9a01-6b7c8d9e0f12
grok() {
    send grok "$1" "{\"hook_event_name\":\"$1\",\"session_id\":\"$grok_id\",\"cwd\":\"/Users/ana/code/orders\"${2:+,$2}}" \
        env GROK_HOOK_EVENT="$1" "$hook"
}

push_command='GITHUB_TOKEN=ghp_R2d2C3poBB8xWq4LmNz7TkPa9sYe3vQ1 git push origin v2.4.0'

step "Claude Code in web-shop: a release push with a token, allowed in the notch"
claude SessionStart '"source":"startup"'
claude UserPromptSubmit '"prompt":"Tag the 2.4.0 release and push the tag to GitHub"'
claude PreToolUse "\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"$push_command\",\"description\":\"Push the release tag\"}"
notch_answers --answer allow
claude PermissionRequest "\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"$push_command\"},\"permission_suggestions\":[{\"type\":\"addRules\",\"rules\":[{\"toolName\":\"Bash\",\"ruleContent\":\"git push:*\"}],\"behavior\":\"allow\",\"destination\":\"localSettings\"}]"
claude PostToolUse "\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"$push_command\"},\"tool_response\":{\"stdout\":\"To github.com:ana/web-shop.git\\n * [new tag] v2.4.0 -> v2.4.0\",\"stderr\":\"\",\"interrupted\":false}"
claude Stop '"stop_hook_active":false'

step "Codex in payments: a push to main, denied in the notch"
codex SessionStart '"source":"startup"'
codex UserPromptSubmit '"prompt":"Fix the rounding of invoice totals and push the fix"'
notch_answers --answer deny --message "not on main"
codex PermissionRequest '"tool_name":"Bash","tool_input":{"command":"git push origin main"}'
codex PostToolUseFailure '"tool_name":"Bash","tool_input":{"command":"git push origin main"},"error":"denied by the user: not on main"'
codex StopFailure '"error":"stream error: 429 Too Many Requests (usage limit reached)"'

step "GitHub Copilot in infra: camel-case events"
copilot sessionStart '"source":"new"'
copilot userPromptSubmitted '"prompt":"Plan the staging database upgrade"'
copilot preToolUse '"toolName":"bash","toolArgs":"{\"command\":\"terraform plan -var-file staging.tfvars\",\"description\":\"Plan the upgrade\"}"'

step "Grok Build in orders: a question, answered in the notch"
grok SessionStart '"source":"startup"'
grok UserPromptSubmit '"prompt":"Give the orders service a real database"'
notch_answers --answer allow --answers Postgres
grok PreToolUse '"tool_name":"ask_user_question","tool_input":{"questions":[{"question":"Which database should the orders service use?","header":"Database","multiSelect":false,"options":[{"label":"Postgres","description":"Relational, runs beside the API"},{"label":"SQLite","description":"One file, no server"}]}]}'
grok PreToolUse '"tool_name":"write_file","tool_input":{"file_path":"/Users/ana/code/orders/db/schema.sql"}'

step "pelmora sessions"
"$pelmora" sessions

cat <<'EOF'

That was the main job: pelmora-hook turned the agents' hook events into the
sessions above, and pelmora approvals answered their requests in the notch's
place. Next, try build/release/pelmora/pelmora with watch (the island, live,
answering requests), install --dry-run (what it would put into your agents'
settings), changes, or help for every command.
EOF

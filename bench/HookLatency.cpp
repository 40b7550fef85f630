// Whole-process latency of pelmora-hook on its most common path: a
// PreToolUse event with something to redact, folded into an existing session
// file. Runs alternate with a static program that only reads stdin, so both
// see the same machine state; the figure that matters is the median ratio.
//
//     hook_latency [runs] [pelmora-hook stdin-floor]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const startEvent =
    R"({"session_id":"bench-1","transcript_path":"/tmp/bench.jsonl","cwd":"/Users/ann/shop",)"
    R"("hook_event_name":"SessionStart","source":"startup"})";

const char* const preToolUse =
    R"({"session_id":"bench-1","transcript_path":"/tmp/bench.jsonl","cwd":"/Users/ann/shop",)"
    R"("permission_mode":"default","hook_event_name":"PreToolUse","tool_name":"Bash",)"
    R"("tool_input":{"command":"GITHUB_TOKEN=ghp_R8x2kLm4Qp7Zt9Vb3Nc6Wd1Fy5Hj0Ks npm run deploy -- )"
    R"(--api-key 'sk-live-4f9a8b7c6d5e' --target /Users/ann/shop/dist","description":"Deploy the shop"},)"
    R"("tool_use_id":"toolu_01ABCDEF"})";

const char* const untracked =
    R"({"session_id":"bench-1","cwd":"/Users/ann/shop","hook_event_name":"SubagentStop",)"
    R"("stop_hook_active":false})";

double runOnce(const std::string& binary, const std::vector<std::string>& arguments,
               const std::string& input) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> text{binary};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& item : text) {
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", binary.c_str());
        std::exit(1);
    }
    close(fds[0]);
    if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        std::perror("write");
    }
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not exit 0\n", binary.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Figures {
    double floorMedian;
    double hookMedian;
    double ratio;
};

// Alternating runs of the floor and the hook, both fed `input`, with the
// support directory in a fresh folder under `parent`.
Figures measure(const std::string& hook, const std::string& floorBinary, const char* parent,
                const std::string& input, int runs) {
    std::string home = std::string(parent) + "/pelmora-latency-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("PELMORA_HOME", home.c_str(), 1);
    const std::vector<std::string> arguments{"--source", "claude"};
    runOnce(hook, arguments, startEvent);
    if (!std::filesystem::exists(std::filesystem::path(home) / "sessions" /
                                 "claude-bench-1.json")) {
        std::fprintf(stderr, "the hook did not write its session file\n");
        std::exit(1);
    }
    for (int i = 0; i < 20; ++i) { // warm the page cache and the process table
        runOnce(floorBinary, {}, input);
        runOnce(hook, arguments, input);
    }
    std::vector<double> floorTimes, hookTimes, ratios;
    for (int i = 0; i < runs; ++i) {
        double floorTime = runOnce(floorBinary, {}, input);
        double hookTime = runOnce(hook, arguments, input);
        floorTimes.push_back(floorTime);
        hookTimes.push_back(hookTime);
        ratios.push_back(hookTime / floorTime);
    }
    std::filesystem::remove_all(home);
    return {median(floorTimes), median(hookTimes), median(ratios)};
}

void report(const char* label, const Figures& figures) {
    std::printf("%-44s floor %7.1f us  hook %7.1f us  ratio %.2fx\n", label, figures.floorMedian,
                figures.hookMedian, figures.ratio);
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 500;
    std::string hook = argc > 3 ? argv[2] : PELMORA_HOOK_BINARY;
    std::string floorBinary = argc > 3 ? argv[3] : STDIN_FLOOR_BINARY;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: %s [runs] [pelmora-hook stdin-floor]\n", argv[0]);
        return 2;
    }
    const char* temporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::printf("median of %d alternating runs each (goal: PreToolUse at most 1.5x the floor)\n",
                runs);
    report("PreToolUse, sessions on the disk",
           measure(hook, floorBinary, temporary, preToolUse, runs));
    // The atomic replace of the session file is most of the difference on a
    // journaling file system: a memory file system shows the hook's own cost.
    if (std::filesystem::is_directory("/dev/shm")) {
        report("PreToolUse, sessions in memory (/dev/shm)",
               measure(hook, floorBinary, "/dev/shm", preToolUse, runs));
    }
    report("untracked event (nothing written)",
           measure(hook, floorBinary, temporary, untracked, runs));
    return 0;
}

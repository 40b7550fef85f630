// Whole-process latency of pelmora-hook against two static reference
// programs, in alternating runs so that all see the same machine state:
// - the stdin floor only reads its input: what any hook costs at all;
// - the I/O floor also takes the lock, reads the session file, writes a
//   temporary and renames it over the file: what a run that persists costs.
// The figures that matter are the median ratios: a PreToolUse event with
// something to redact against the I/O floor, an untracked event (nothing
// written) against the stdin floor.
//
//     hook_latency [runs] [pelmora-hook stdin-floor io-floor]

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
    double stdinFloor;
    double ioFloor;
    double hook;
    double overStdin; // median of the per-round ratios
    double overIO;
};

struct Programs {
    std::string hook;
    std::string stdinFloor;
    std::string ioFloor;
};

// Alternating runs of the floors and the hook, all fed `input`, with the
// support directory in a fresh folder under `parent`.
Figures measure(const Programs& programs, const char* parent, const std::string& input, int runs) {
    std::string home = std::string(parent) + "/pelmora-latency-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("PELMORA_HOME", home.c_str(), 1);
    const std::vector<std::string> arguments{"--source", "claude"};
    runOnce(programs.hook, arguments, startEvent);
    const std::filesystem::path session =
        std::filesystem::path(home) / "sessions" / "claude-bench-1.json";
    if (!std::filesystem::exists(session)) {
        std::fprintf(stderr, "the hook did not write its session file\n");
        std::exit(1);
    }
    // The I/O floor rewrites a copy of the session file, so that it reads and
    // writes as many bytes as the hook.
    const std::filesystem::path copy = session.parent_path() / "floor-copy.json";
    std::filesystem::copy_file(session, copy);
    const std::vector<std::string> floorArguments{copy.string()};
    std::vector<double> stdinTimes, ioTimes, hookTimes, overStdin, overIO;
    for (int i = -20; i < runs; ++i) { // the first 20 warm the page cache
        const double stdinTime = runOnce(programs.stdinFloor, {}, input);
        const double ioTime = runOnce(programs.ioFloor, floorArguments, input);
        const double hookTime = runOnce(programs.hook, arguments, input);
        if (i >= 0) {
            stdinTimes.push_back(stdinTime);
            ioTimes.push_back(ioTime);
            hookTimes.push_back(hookTime);
            overStdin.push_back(hookTime / stdinTime);
            overIO.push_back(hookTime / ioTime);
        }
    }
    std::filesystem::remove_all(home);
    return {median(stdinTimes), median(ioTimes), median(hookTimes), median(overStdin),
            median(overIO)};
}

void report(const char* label, const Figures& figures) {
    std::printf("%-36s stdin %6.0f us  I/O %6.0f us  hook %6.0f us  %.2fx stdin  %.2fx I/O\n",
                label, figures.stdinFloor, figures.ioFloor, figures.hook, figures.overStdin,
                figures.overIO);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
    const Programs programs =
        argc > 4 ? Programs{argv[2], argv[3], argv[4]}
                 : Programs{PELMORA_HOOK_BINARY, STDIN_FLOOR_BINARY, IO_FLOOR_BINARY};
    if (runs <= 0) {
        std::fprintf(stderr, "usage: %s [runs] [pelmora-hook stdin-floor io-floor]\n", argv[0]);
        return 2;
    }
    const char* temporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::printf("median of %d alternating rounds (goals: PreToolUse within 1.15x the I/O floor, "
                "untracked within 1.1x the stdin floor)\n",
                runs);
    report("PreToolUse, sessions on the disk", measure(programs, temporary, preToolUse, runs));
    // On a journaling file system the atomic replace is much of the cost; a
    // memory file system shows more of the hook's own.
    if (std::filesystem::is_directory("/dev/shm")) {
        report("PreToolUse, sessions in /dev/shm", measure(programs, "/dev/shm", preToolUse, runs));
    }
    report("untracked event (nothing written)", measure(programs, temporary, untracked, runs));
    return 0;
}

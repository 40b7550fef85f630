// Redaction runs on every hook event, on whatever an agent hands over: a
// usual command, a pasted script, or text built to make pattern matching
// backtrack. Each of these must take milliseconds at most.

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>

#include "session/Redactor.h"

using namespace pelmora;

namespace {

constexpr std::string_view home = "/Users/ann";
constexpr std::string_view project = "/Users/ann/work/app";

// About 200 bytes, with something for most of the rules to do.
constexpr std::string_view usualCommand =
    "cd /Users/ann/work/app && OPENAI_API_KEY=sk-proj-Ab12Cd34Ef56Gh78 npm run build -- "
    "--token=abc123 && curl -sS -H \"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx\" "
    "https://api.example.com/v1/items";

std::string repeatedTo(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text.append(unit);
    }
    text.resize(size);
    return text;
}

void redacting(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Redactor::redact(text, project, home));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void BM_UsualCommand(benchmark::State& state) {
    redacting(state, std::string(usualCommand));
}
BENCHMARK(BM_UsualCommand);

// A 100 KB script: the usual command over and over, each on its own line.
void BM_LargeCommand(benchmark::State& state) {
    redacting(state, repeatedTo(std::string(usualCommand) + "\n", 100 * 1024));
}
BENCHMARK(BM_LargeCommand)->Unit(benchmark::kMillisecond);

// One megabyte of one unit repeated, with a credential at the very end that
// must still be found.
void BM_Adversarial(benchmark::State& state, std::string_view unit) {
    redacting(state, repeatedTo(unit, 1024 * 1024) + " --token=secret1");
}
BENCHMARK_CAPTURE(BM_Adversarial, keyCharacters, "aB3x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, equals, "=")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, doubleQuotes, "\"")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, singleQuotes, "'")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, tokenOptions, "--token")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, tokenOptionsSpaced, "--token ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, chainedAssignments, "a=a=")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, manyAssignments, "a=b ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, authorizationHeaders, "Authorization: ")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, bearerWords, "bearer ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, dashes, "-")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, dashedName, "a-")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Adversarial, keyPrefixes, "sk-a,")->Unit(benchmark::kMillisecond);
// Non-ASCII neighbours (a no-break space, a letter before a name) that leave
// the decision to the pattern over the rest of the text.
BENCHMARK_CAPTURE(BM_Adversarial, unicodeNeighbours,
                  "-token\u00A0x \u00E9a=b \u00A0bearer y \u00E9sk-abcdefgh ")
    ->Unit(benchmark::kMillisecond);

} // namespace

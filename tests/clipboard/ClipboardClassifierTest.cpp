#include "clipboard/ClipboardClassifier.h"

#include <gtest/gtest.h>

#include "activity/RealTools.h"

using namespace pelmora;
namespace tools = pelmora::testing;
namespace Classifier = pelmora::ClipboardClassifier;
using Case = ClipboardAction::Case;
using std::nullopt;

namespace {

std::optional<Case> kindOf(std::string_view text) {
    const auto action = Classifier::classify(text);
    return action ? std::optional(action->kind()) : nullopt;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

TEST(ClipboardClassifier, Secrets) {
    const std::string a16(16, 'a'), b36 = "Zx9" + std::string(33, 'q');
    // Found by a pattern anywhere in the text.
    const std::string patterned[] = {
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n-----END OPENSSH PRIVATE "
        "KEY-----",
        "sk-proj-Ab12Cd34Ef56Gh78",
        "rk_live_" + a16,
        "whsec_" + a16,
        "ghp_" + b36,
        "github_pat_11" + b36,
        "glpat-" + a16 + "abcd",
        "xoxb-1234-5678-abcd",
        "AKIAIOSFODNN7EXAMPLE",
        "AIzaSyA" + std::string(32, 'k'),
        "npm_" + b36,
        "hf_" + b36,
        "SG." + a16 + "." + a16,
        "shpat_" + std::string(32, 'f'),
        "eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK",
        "Authorization: bearer abcdefghij0123456789",
        "postgres://admin:hunter2@db.example.com/app",
        "{\"name\": \"app\", \"db_password\": \"s3cr3t-pw\", \"port\": 5432, \"x\": 1}",
    };
    for (const std::string& secret : patterned) {
        EXPECT_EQ(kindOf("use " + secret + " now"), Case::secret) << secret;
    }
    // Only when copied alone: card numbers and keys without a known prefix.
    const std::string alone[] = {
        "4111 1111 1111 1111",
        "4111-1111-1111-1111",
        "378282246310005",
        "Q7mZ2xR9vK4pL8sT1wN6yB3c",
        "dGhpcy1pcy1hLXJhbmRvbS1rZXk9PQ+/Xy81K2Rm==",
        "9f2c4e1ab7d3650c8e1f4a2b9c7d3e5f",
    };
    for (const std::string& secret : alone) {
        EXPECT_EQ(kindOf(" \n" + secret + "\n"), Case::secret) << secret;
        EXPECT_EQ(kindOf("use " + secret + " now"), nullopt) << secret;
    }
    const std::string plain[] = {
        "postgres://db.example.com/app",
        "4111 1111 1111 1112",
        "a84d88e7554fc1fa21bcbc4efae3c782a70d2b9d",
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
        "123e4567-e89b-12d3-a456-426614174000",
        "handleUserAuthenticationRequest2",
        "MAX_BUFFER_SIZE_IN_BYTES_1024",
        "com.example.app.v2.MainActivity",
        "kubernetes-dashboard-v2.7.0-amd64",
        "https://example.com/Q7mZ2xR9vK4pL8sT1wN6yB3c",
        "the password is long enough",
        "   \n\t ",
    };
    for (const std::string& text : plain) {
        EXPECT_EQ(kindOf(text), nullopt) << text;
    }
    EXPECT_EQ(Classifier::secretPatterns().size(), 18u);
}

TEST(ClipboardClassifier, JSON) {
    using JSON = ClipboardAction::JSON;
    EXPECT_EQ(kindOf(R"({"b":1,"a":2})"), nullopt);
    const std::string object = R"({"b": 1, "a": [true, null], "c": "xxxxx"})";
    ASSERT_EQ(object.size(), 41u);
    EXPECT_EQ(Classifier::classify(object),
              (ClipboardAction{JSON{false, 3,
                                    "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ],\n"
                                    "  \"c\": \"xxxxx\"\n}",
                                    0}}));
    EXPECT_EQ(
        Classifier::classify("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]")->json()->count, 14);
    EXPECT_EQ(kindOf(object + " x"), nullopt);

    const auto big = Classifier::formatJSON(R"({"k":")" + std::string(9987, 'x') + "\"}");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->formatted.size(), 8192u);
    EXPECT_EQ(big->droppedBytes, 1808);
    // The cut falls inside an "é": one replacement character takes its place.
    std::string accents;
    for (int i = 0; i < 5000; ++i) {
        accents += "é";
    }
    const auto cut = Classifier::formatJSON(R"({"k":"a)" + accents + "\"}");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->formatted.ends_with("é\uFFFD"));
    EXPECT_EQ(cut->droppedBytes, 10014 - 8194);
}

TEST(ClipboardClassifier, Colors) {
    using Color = ClipboardAction::Color;
    const struct {
        std::string text;
        std::optional<std::array<double, 4>> rgba;
    } cases[] = {
        {"#f80", std::array{1.0, 136 / 255.0, 0.0, 1.0}},
        {"#FF880080", std::array{1.0, 136 / 255.0, 0.0, 128 / 255.0}},
        {"#12345", nullopt},
        {"rgb(255, 0, 51)", std::array{1.0, 0.0, 0.2, 1.0}},
        {"rgba(100%,50%,0%,.5)", std::array{1.0, 0.5, 0.0, 0.5}},
        {"rgb(0 0 300 / 40%)", std::array{0.0, 0.0, 1.0, 0.4}},
        {"hsl(120, 100%, 50%)", std::array{0.0, 1.0, 0.0, 1.0}},
        {"hsla(-240deg 100 50 / 0.25)", std::array{0.0, 1.0, 0.0, 0.25}},
        {"hsl(0, 0%, 25%)", std::array{0.25, 0.25, 0.25, 1.0}},
        {"hsl(10%, 1, 1)", nullopt},
        {"rgb(1deg, 2, 3)", nullopt},
        {"rgb(1, 2)", nullopt},
        {"rgb(1, 2, 3, 4, 5)", nullopt},
        {"rgb(1,,2,3)", nullopt},
        {"rgb(1, 2, 3) x", nullopt},
        {"RGB(1, 2, 3)", nullopt},
    };
    for (const auto& c : cases) {
        const auto action = Classifier::classify(c.text);
        const auto& [r, g, b, alpha] = c.rgba.value_or(std::array{0.0, 0.0, 0.0, 0.0});
        EXPECT_EQ(action,
                  c.rgba ? std::optional(ClipboardAction{Color{c.text, r, g, b, alpha}}) : nullopt)
            << c.text;
    }
    EXPECT_EQ(Classifier::hslToRGB(-240, 1, 0.5), Classifier::hslToRGB(120, 1, 0.5));
    EXPECT_EQ(Classifier::hslToRGB(240, 1, 0.25), (Classifier::RGB{0, 0, 0.5}));
}

TEST(ClipboardClassifier, SizeLimitAndHomeFolders) {
    std::string text = "#abc" + std::string(Classifier::maxBytes - 4, ' ');
    EXPECT_EQ(kindOf(text), Case::color);
    EXPECT_EQ(kindOf(text + " "), nullopt);

    EXPECT_EQ(
        Classifier::withoutHome("at /Users/ann/app/x.js (/home/bob/y.py) 'C:\\Users\\Ann Lee\\z' "
                                "C:\\Users\\cy\\w /Users/\"x/"),
        "at ~/app/x.js (~/y.py) 'C:\\Users\\Ann Lee\\z' ~\\w /Users/\"x/");
    const std::pair<std::string, std::string> names[] = {
        {"Exception in thread \"main\" java.lang.IllegalStateException: no\n\tat A.b(A.java:1)",
         "IllegalStateException"},
        {"Uncaught TypeError: x is undefined\n    at f (a.js:1:1)", "TypeError"},
        {"Traceback (most recent call last):\n  File \"a.py\", line 1\nKeyboardInterrupt",
         "KeyboardInterrupt"},
        {"boom\n    at f (a.js:1:1)", "Error"},
    };
    for (const auto& [trace, name] : names) {
        EXPECT_EQ(Classifier::exceptionName(trace), name) << trace;
    }
}

TEST(ClipboardClassifier, RealTraces) {
    tools::ScratchFolder folder;
    folder.write("t.py", "import json\n\ndef parse(text, depth):\n    if depth == 0:\n"
                         "        return json.loads(text)\n    return parse(text, depth - 1)\n\n"
                         "def load():\n    try:\n        parse('{bad', 2)\n"
                         "    except ValueError as error:\n"
                         "        raise RuntimeError('config broken') from error\n\nload()\n");
    folder.write("t.js", "function visit(node, depth) {\n  if (depth === 0) {\n"
                         "    return node.missing.name;\n  }\n  return visit(node, depth - 1);\n}\n"
                         "visit({}, 12);\n");
    folder.write(
        "p.rs",
        "fn main() {\n    let n: i32 = \"x1\".parse().unwrap();\n    println!(\"{}\", n);\n}\n");
    const struct {
        std::string tool, command, exception, kept;
        std::int64_t omitted;
        std::string note, frame;
        std::size_t keptFrames;
    } cases[] = {
        {"python3", "python3 t.py", "RuntimeError", "RuntimeError: config broken", 2,
         "  (2 earlier frames left out)", "  File ", 7},
        {"node", "node t.js", "TypeError", "Node.js v", 5, "    (5 more frames left out)",
         "    at visit", 5},
        {"rustc", "rustc -g p.rs && RUST_BACKTRACE=1 ./p", "ParseIntError", "p.rs:2:", -1,
         "more frames left out)", "             at ", 5},
    };
    for (const auto& c : cases) {
        if (!tools::haveTool(c.tool)) {
            std::cout << c.tool << " is not installed: its case is skipped\n";
            continue;
        }
        const tools::ToolOutput output = folder.run(c.command);
        const auto action = Classifier::classify(output.err);
        ASSERT_TRUE(action && action->trace()) << c.tool << "\n" << output.err;
        const auto& trace = *action->trace();
        EXPECT_EQ(trace.exception, c.exception) << trace.cleaned;
        const auto frames = static_cast<std::int64_t>(occurrences(output.err, c.frame));
        EXPECT_EQ(trace.omittedFrames, c.omitted >= 0 ? c.omitted : frames - 5) << trace.cleaned;
        EXPECT_NE(trace.cleaned.find(c.kept), std::string::npos) << trace.cleaned;
        EXPECT_EQ(trace.cleaned.find(c.note) != std::string::npos, frames > 5) << trace.cleaned;
        EXPECT_EQ(occurrences(trace.cleaned, c.frame), std::min<std::size_t>(frames, c.keptFrames))
            << trace.cleaned;
    }
}

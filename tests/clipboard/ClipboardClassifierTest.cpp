#include "clipboard/ClipboardClassifier.h"

#include <gtest/gtest.h>
#include <sstream>

#include "activity/RealTools.h"

using namespace pelmora;
namespace Classifier = pelmora::ClipboardClassifier;
using Case = ClipboardAction::Case;

namespace {

std::optional<Case> kindOf(std::string_view text) {
    const auto action = Classifier::classify(text);
    return action ? std::optional(action->kind()) : std::nullopt;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

} // namespace

// "S": a secret by pattern, anywhere in a text; "A": a secret when copied
// alone (card numbers, keys without a known prefix); "-": none at all.
TEST(ClipboardClassifier, Secrets) {
    for (const std::string& line : lines(R"(S -----BEGIN EC PRIVATE KEY-----
S sk-proj-Ab12Cd34Ef56Gh78Ij90
S rk_live_51HqLyjWDarjtT1zdp7dc
S whsec_MfKQ9r8GKYqrTwjUPD8ILPZI
S ghp_R2lG9hCkZ3p0Vw8yXq1mN4bT7sLcD5eF6aH9
S github_pat_11ABCDEFG0_abcdefghijklmnopqrstuvwxyz0123
S glpat-Xy7-Hk2mPq9Lr4sTv8wZ
S xoxb-1234567890-abcdefghij
S AKIAIOSFODNN7EXAMPLE
S AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY
S npm_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8
S hf_aBcDeFgHiJkLmNoPqRsTuVwXyZ012345
S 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
S shpat_0123456789abcdef0123456789abcdef
S eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK
S Authorization: bearer abcdefghij0123456789
S postgres://admin:hunter2@db.example.com/app
S {"name": "app", "db_password": "s3cr3t-pw", "port": 5432}
A 4111 1111 1111 1111
A 378282246310005
A Q7mZ2xR9vK4pL8sT1wN6yB3c
A dGhpcy1pcy1hLXJhbmRvbS1rZXk9PQ+/Xy81K2Rm==
A 9f2c4e1ab7d3650c8e1f4a2b9c7d3e5f
- postgres://db.example.com/app
- 4111 1111 1111 1112
- a84d88e7554fc1fa21bcbc4efae3c782a70d2b9d
- 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
- 123e4567-e89b-12d3-a456-426614174000
- handleUserAuthenticationRequest2
- MAX_BUFFER_SIZE_IN_BYTES_1024
- https://example.com/Q7mZ2xR9vK4pL8sT1wN6yB3c
- the password is long enough)")) {
        const std::string text = line.substr(2);
        const auto secret = std::optional(Case::secret);
        EXPECT_EQ(kindOf(" \n" + text + "\n"), line[0] == '-' ? std::nullopt : secret) << text;
        EXPECT_EQ(kindOf("use " + text + " now"), line[0] == 'S' ? secret : std::nullopt) << text;
    }
    EXPECT_EQ(Classifier::secretPatterns().size(), 18u);
}

TEST(ClipboardClassifier, JSONAndSizeLimit) {
    EXPECT_EQ(kindOf(R"({"b":1,"a":2})"), std::nullopt);
    const std::string object = R"({"b": 1, "a": [true, null], "c": "xxxxx"})"; // 41 characters
    EXPECT_EQ(
        Classifier::classify(object),
        (ClipboardAction{ClipboardAction::JSON{
            false, 3,
            "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ],\n  \"c\": \"xxxxx\"\n}", 0}}));
    const auto big = Classifier::formatJSON(R"({"k":")" + std::string(9987, 'x') + "\"}");
    EXPECT_EQ(big->formatted.size(), 8192u);
    EXPECT_EQ(big->droppedBytes, 1808);
    std::string accents; // the cut falls inside an "é": one U+FFFD takes its place
    for (int i = 0; i < 5000; ++i) {
        accents += "é";
    }
    const auto cut = Classifier::formatJSON(R"({"k":"a)" + accents + "\"}");
    EXPECT_TRUE(cut->formatted.ends_with("é\uFFFD"));
    EXPECT_EQ(cut->droppedBytes, 10014 - 8194);

    const std::string text = "#abc" + std::string(Classifier::maxBytes - 4, ' ');
    EXPECT_EQ(kindOf(text), Case::color);
    EXPECT_EQ(kindOf(text + " "), std::nullopt);
    EXPECT_EQ(kindOf(" \n\t"), std::nullopt);
}

TEST(ClipboardClassifier, Colors) {
    for (const std::string& line : lines(R"(#f80|1.000 0.533 0.000 1.000
#FF880080|1.000 0.533 0.000 0.502
rgb(255, 0, 51)|1.000 0.000 0.200 1.000
rgba(100%,50%,0%,.5)|1.000 0.500 0.000 0.500
rgb(0 0 300 / 40%)|0.000 0.000 1.000 0.400
hsl(120, 100%, 50%)|0.000 1.000 0.000 1.000
hsla(-240deg 100 50 / 0.25)|0.000 1.000 0.000 0.250
hsl(0, 0%, 25%)|0.250 0.250 0.250 1.000
#12345|
hsl(10%, 1, 1)|
rgb(1deg, 2, 3)|
rgb(1, 2)|
rgb(1,,2,3)|
rgb(1, 2, 3) x|)")) {
        const std::string text = line.substr(0, line.find('|'));
        const auto action = Classifier::classify(text);
        char components[64] = "";
        if (const auto* color = action ? action->color() : nullptr) {
            std::snprintf(components, sizeof components, "%.3f %.3f %.3f %.3f", color->red,
                          color->green, color->blue, color->alpha);
        }
        EXPECT_EQ(components, line.substr(line.find('|') + 1)) << text;
    }
    EXPECT_EQ(Classifier::hslToRGB(240, 1, 0.25), (Classifier::RGB{0, 0, 0.5}));
}

TEST(ClipboardClassifier, TracesOfRealPrograms) {
    EXPECT_EQ(Classifier::withoutHome("/Users/ann/x.js (/home/bob/y.py) 'C:\\Users\\Ann Lee\\z' "
                                      "C:\\Users\\cy\\w /Users/\"x/"),
              "~/x.js (~/y.py) 'C:\\Users\\Ann Lee\\z' ~\\w /Users/\"x/");
    EXPECT_EQ(
        Classifier::exceptionName("Exception in thread \"main\" java.lang.IllegalStateException: "
                                  "no\n\tat A.b(A.java:1)"),
        "IllegalStateException");
    tools::ScratchFolder folder;
    folder.write("t.py",
                 "import json\n\ndef parse(text, depth):\n    if depth == 0:\n"
                 "        return json.loads(text)\n    return parse(text, depth - 1)\n\n"
                 "def load():\n    try:\n        parse('{bad', 2)\n    except ValueError as e:\n"
                 "        raise RuntimeError('config broken') from e\n\nload()\n");
    folder.write("t.js",
                 "function visit(node, depth) {\n  if (depth === 0) {\n    return node.a.b;\n"
                 "  }\n  return visit(node, depth - 1);\n}\nvisit({}, 12);\n");
    folder.write(
        "p.rs",
        "fn main() {\n    let n: i32 = \"x1\".parse().unwrap();\n    println!(\"{n}\");\n}\n");
    const struct {
        std::string tool, command, exception, kept, note, frame;
        std::int64_t omitted; // -1: as many as the frames beyond five
    } cases[] = {{"python3", "python3 t.py", "RuntimeError", "RuntimeError: config broken",
                  "  (2 earlier frames left out)", "  File ", 2},
                 {"node", "node t.js", "TypeError", "Node.js v", "    (5 more frames left out)",
                  "    at visit", 5},
                 {"rustc", "rustc -g p.rs && RUST_BACKTRACE=1 ./p", "ParseIntError",
                  "p.rs:2:", "more frames left out)", "             at ", -1}};
    for (const auto& c : cases) {
        if (!tools::haveTool(c.tool)) {
            std::cout << c.tool << " is not installed: its case is skipped\n";
            continue;
        }
        const tools::ScratchFolder::Output output = folder.run(c.command);
        const auto action = Classifier::classify(output.err);
        ASSERT_TRUE(action && action->trace()) << c.tool << "\n" << output.err;
        const auto& trace = *action->trace();
        const auto frames = static_cast<std::int64_t>(count(output.err, c.frame));
        const std::int64_t omitted =
            c.omitted >= 0 ? c.omitted : std::max<std::int64_t>(frames - 5, 0);
        EXPECT_EQ(trace.exception, c.exception) << trace.cleaned;
        EXPECT_EQ(trace.omittedFrames, omitted) << trace.cleaned;
        EXPECT_EQ(static_cast<std::int64_t>(count(trace.cleaned, c.frame)), frames - omitted);
        EXPECT_NE(trace.cleaned.find(c.kept), std::string::npos) << trace.cleaned;
        EXPECT_EQ(trace.cleaned.find(c.note) != std::string::npos, omitted > 0) << trace.cleaned;
    }
}

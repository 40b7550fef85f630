#include "session/Redactor.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/Regex.h"
#include "support/Text.h"

using namespace pelmora;

namespace {

// No project folder and no home folder, so only the masking shows.
std::string masked(std::string_view text) {
    return Redactor::redact(text, std::nullopt, "");
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        text.append(unit);
    }
    return text;
}

// The rules as they read: every match over the whole text, in one go.
std::string plainRule(std::size_t index, std::string_view text) {
    static const std::vector<std::unique_ptr<const Regex>> compiled = [] {
        std::vector<std::unique_ptr<const Regex>> all;
        for (const Redactor::Rule& rule : Redactor::rules) {
            all.push_back(std::make_unique<const Regex>(rule.pattern));
        }
        return all;
    }();
    return compiled[index]->replaceAll(text, Redactor::rules[index].replacement);
}

// The token step as it reads: all matches, visited from the last to the first.
std::string plainTokens(std::string_view text) {
    static const Regex regex(Redactor::tokenPattern);
    std::string result(text);
    const std::vector<Regex::Match> matches = regex.allMatches(text);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const std::size_t length = match->whole.end - match->whole.begin;
        const std::string_view token = text.substr(match->whole.begin, length);
        if (token.find('/') != std::string_view::npos &&
            token.find('+') == std::string_view::npos) {
            continue;
        }
        if (Redactor::looksSecret(token)) {
            result.replace(match->whole.begin, length, Redactor::mask);
        }
    }
    return result;
}

// Pieces that make the rules' scanners take every branch: option names and
// secret words, separators and quotes, headers, key prefixes, and the
// non-ASCII characters the patterns treat specially (Unicode blanks, the
// Kelvin sign and long s that match "k" and "s" caselessly, word characters
// before \b, broken UTF-8). Drawn by kind, so that blanks and separators
// come often enough to complete a match.
const std::vector<std::vector<std::string_view>>& piecesByKind() {
    // clang-format off
    static const std::vector<std::vector<std::string_view>> kinds{
        {"-", "--", "token", "ToKeN", "password", "passwd", "secret", "api", "key", "api-key",
         "api_key", "access", "access_key", "_", "a", "Z", "x1", "0", "abc", "FOO", "my-",
         "to", "en", "ey", "pa", "word", "ecret"},
        {" ", "  ", "=", "==", ":", " : ", "= ", "\t", "\n", "\r", "\v", "\"", "'", "=\"", "='",
         "\" ", "' ", ",", ".", "/", "+"},
        {"authorization", "Authorization:", "AUTHORIZATION", "bearer", "Bearer ", "basic ",
         "token ", "--token ", "--password=", "-api_key"},
        {"sk-", "sk_live_", "sk_test_", "ghp_", "gho_", "github_pat_", "xoxb-", "AKIA", "AIza",
         "ABCDEFGHIJ", "0123456789", "abcdef", "q7W3e9R1t5"},
        {"é", "中", "\u00A0", "\u212A", "\u017F", "\u0085", "\u2028", "\u3000", "\xff",
         "\xE2\x84", "ı", "İ", "👨‍👩‍👧"},
    };
    // clang-format on
    return kinds;
}

std::string generated(std::mt19937& random, std::size_t maximumPieces) {
    const auto& kinds = piecesByKind();
    std::discrete_distribution<std::size_t> kind({30, 35, 15, 12, 8});
    std::uniform_int_distribution<std::size_t> count(0, maximumPieces);
    std::string text;
    for (std::size_t piece = count(random); piece > 0; --piece) {
        const std::vector<std::string_view>& pieces = kinds[kind(random)];
        text.append(
            pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)]);
    }
    return text;
}

} // namespace

TEST(Redactor, PatternsAreCompiledAsWritten) {
    // Each pattern compiles and matches a plain example of what it is for.
    const std::vector<std::string_view> examples{"Authorization: Bearer abc", "bearer abc",
                                                 "--token=abc", "FOO=bar", "sk-abcdef"};
    for (std::size_t index = 0; index < Redactor::rules.size(); ++index) {
        EXPECT_TRUE(Regex(Redactor::rules[index].pattern).matches(examples[index])) << index;
    }
    EXPECT_TRUE(Regex(Redactor::tokenPattern).matches(std::string(21, 'a')));
    EXPECT_FALSE(Regex(Redactor::tokenPattern).matches(std::string(20, 'a')));
}

TEST(Redactor, FlattensToOneTrimmedLine) {
    EXPECT_EQ(masked("echo one\n\techo two\n"), "echo one  echo two");
    EXPECT_EQ(masked("  \t npm test\t "), "npm test");
    EXPECT_EQ(masked(""), "");
    EXPECT_EQ(masked(" \n\t "), "");
}

TEST(Redactor, ShortensProjectAndHomePaths) {
    EXPECT_EQ(Redactor::redact("/a/b/src/x.c", "/a/b", ""), "src/x.c");
    EXPECT_EQ(Redactor::redact("/a/b/src/x.c", "/a/b/", ""), "src/x.c");
    EXPECT_EQ(Redactor::redact("/a/bc/x.c", "/a/b", ""), "/a/bc/x.c");
    EXPECT_EQ(Redactor::redact("cp /a/b/x /a/b/y", "/a/b", ""), "cp x y");
    EXPECT_EQ(Redactor::redact("/a/b/src/x.c", "/", ""), "/a/b/src/x.c");
    EXPECT_EQ(Redactor::redact("/a/b/src/x.c", "", ""), "/a/b/src/x.c");

    const std::string_view home = "/Users/ann";
    EXPECT_EQ(Redactor::redact("cat /Users/ann/notes.txt", std::nullopt, home), "cat ~/notes.txt");
    EXPECT_EQ(Redactor::redact("cat /Users/ann/notes.txt", std::nullopt, "/Users/ann/"),
              "cat ~/notes.txt");
    EXPECT_EQ(Redactor::redact("cat /Users/annex/x", std::nullopt, home), "cat /Users/annex/x");
    EXPECT_EQ(Redactor::redact("cd /Users/ann", std::nullopt, home), "cd /Users/ann");
    // The project goes first, so its own paths do not become home paths.
    EXPECT_EQ(Redactor::redact("vi /Users/ann/work/app/src/a.c /Users/ann/.zshrc",
                               "/Users/ann/work/app", home),
              "vi src/a.c ~/.zshrc");
    // A home of "/" (or none at all) must not turn every "/" into "~/".
    EXPECT_EQ(Redactor::redact("ls /etc/hosts", std::nullopt, "/"), "ls /etc/hosts");
    EXPECT_EQ(Redactor::redact("ls /etc/hosts", std::nullopt, ""), "ls /etc/hosts");
}

TEST(Redactor, MasksEveryCredentialShape) {
    // Key shapes, wherever they stand.
    EXPECT_EQ(masked("echo sk-proj-Ab12Cd34Ef56Gh78"), "echo ***");
    EXPECT_EQ(masked("curl -u sk_test_4eC39HqLyjWDarjtT1zdp7dc: https://api.stripe.com/v1/charges"),
              "curl -u ***: https://api.stripe.com/v1/charges");
    EXPECT_EQ(masked("stripe login sk_live_51HqLyjWDarjtT1zdp7dc"), "stripe login ***");
    EXPECT_EQ(
        masked("git clone https://ghp_16C7e42F292c6912E7710c838347Ae178B4a@github.com/o/r.git"),
        "git clone https://***@github.com/o/r.git");
    EXPECT_EQ(masked("token ghs_16C7e42F292c6912E7710c838347Ae178B4a expired"),
              "token *** expired");
    EXPECT_EQ(masked("gh auth login --with-token < gho_16C7e42F292c6912E7710c838347Ae178B4a"),
              "gh auth login --with-token *** ***");
    EXPECT_EQ(masked("use github_pat_11ABCDEFG0123456789_abcdefghij now"), "use *** now");
    EXPECT_EQ(masked("slack post xoxb-123456789012-1234567890123-AbCdEfGhIjKl"), "slack post ***");
    EXPECT_EQ(masked("aws configure set aws_access_key_id AKIAIOSFODNN7EXAMPLE"),
              "aws configure set aws_access_key_id ***");
    EXPECT_EQ(masked("gcloud maps AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUv"), "gcloud maps ***");

    // Headers.
    EXPECT_EQ(masked("curl -H \"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.abc\" "
                     "https://api.example.com"),
              "curl -H \"Authorization: Bearer ***\" https://api.example.com");
    EXPECT_EQ(masked("Authorization: Basic dXNlcjpwYXNz"), "Authorization: Basic ***");
    // The header reads as an assignment too, which masks the scheme word.
    EXPECT_EQ(masked("authorization=token abc123"), "authorization=*** ***");
    EXPECT_EQ(masked("AUTHORIZATION :  xyz"), "AUTHORIZATION :  ***");
    EXPECT_EQ(masked("curl -H 'bearer abc'"), "curl -H 'Bearer ***'");
    EXPECT_EQ(masked("BEARER   abc.def"), "Bearer ***");

    // Options, quoted and bare, after "=" or blanks.
    EXPECT_EQ(masked("git commit -m x --token=abc123"), "git commit -m x --token=***");
    EXPECT_EQ(masked("mysql --password \"x y\" db"), "mysql --password *** db");
    EXPECT_EQ(masked("tool --api-key 'my key' run"), "tool --api-key *** run");
    EXPECT_EQ(masked("aws --access_key v --region eu"), "aws --access_key *** --region eu");
    EXPECT_EQ(masked("psql --db-password=hunter2"), "psql --db-password=***");
    EXPECT_EQ(masked("deploy --client-secret s3cr3t"), "deploy --client-secret ***");
    EXPECT_EQ(masked("x -PASSWD=a --ApiKey b --access-key c"),
              "x -PASSWD=*** --ApiKey *** --access-key ***");

    // Assignments keep the name.
    EXPECT_EQ(masked("FOO=bar make"), "FOO=*** make");
    EXPECT_EQ(masked("x=1"), "x=***");
    EXPECT_EQ(masked("DATABASE_URL=\"postgres://u:p@h/db\" npm start"),
              "DATABASE_URL=*** npm start");
    EXPECT_EQ(masked("AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY aws s3 ls"),
              "AWS_SECRET_ACCESS_KEY=*** aws s3 ls");
    EXPECT_EQ(masked("export OPENAI_API_KEY='sk-x y'"), "export OPENAI_API_KEY=***");
}

TEST(Redactor, LeavesOrdinaryTextAlone) {
    for (std::string_view text : {
             "git commit -m \"Fix the login redirect loop\"",
             "npm run build && npm test -- --watch",
             "src/components/VeryLongComponentName2.tsx",
             "ls -la ~/Projects/pelmora/PelmoraCore/session",
             "Refactor the session store to use atomic renames",
             "aaaaaaaaaaaaaaaaaaaaa1",
             "make -j8 install",
             "the tokenizer passes the secret santa test",
             "--token",
             "sk-short",
         }) {
        EXPECT_EQ(masked(text), text);
    }
}

TEST(Redactor, MasksHighEntropyTokens) {
    // Commit hashes are not told apart from secrets.
    EXPECT_EQ(masked("git show 3f786850e387550fdab836ed7e6dc881de23001b"), "git show ***");
    EXPECT_EQ(masked("echo Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA"), "echo ***");
    // Padding reads as an assignment first; the name left behind, "=" and
    // all, is itself a token that looks secret.
    EXPECT_EQ(masked("echo Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA=="), "echo ******");
    // A "+" means base64, not a path, even with a "/".
    EXPECT_EQ(masked("key Zm9v+YmFy/YmF6cXV4MTIzNDU2Nzg5MA"), "key ***");
    EXPECT_EQ(masked("see docs/VeryLongComponentName2X9"), "see docs/VeryLongComponentName2X9");
    EXPECT_EQ(masked("VeryLongComponentName2"), "***");

    EXPECT_TRUE(Redactor::looksSecret("3f786850e387550fdab836ed7e6dc881de23001b"));
    EXPECT_TRUE(Redactor::looksSecret("ABCDEFGHIJKLMNOPQRSTU1"));
    EXPECT_FALSE(Redactor::looksSecret("aaaaaaaaaaaaaaaaaaaaa1"));
    EXPECT_FALSE(Redactor::looksSecret("abcdefghijklmnopqrstuvwxyz")); // no digit
    EXPECT_FALSE(Redactor::looksSecret("01234567890123456789012345")); // no letter
    EXPECT_FALSE(Redactor::looksSecret(""));
    // 3.5 bits exactly (four characters twice, eight once) is enough; 3.375 is not.
    EXPECT_TRUE(Redactor::looksSecret("aabbcc11defghijk"));
    EXPECT_FALSE(Redactor::looksSecret("aabbcc11ddefghij"));
    // Unicode numbers and cased letters count; uncased letters do not.
    EXPECT_TRUE(Redactor::looksSecret("abcdefghijklmnopq①"));
    EXPECT_FALSE(Redactor::looksSecret("中文字符一二三四五六七八九十1"));
    // Characters, not scalars: a letter with twelve different accents is one
    // character, so this token has four characters of three kinds.
    const std::string accented =
        "a\u0300\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309\u030A\u030B";
    EXPECT_FALSE(Redactor::looksSecret(accented + accented + "1b"));
}

TEST(Redactor, CutsToEightyCharacters) {
    const std::string eighty = repeated("ab c", 20);
    EXPECT_EQ(masked(eighty), eighty);
    const std::string cut = masked(eighty + "d");
    EXPECT_EQ(cut, eighty.substr(0, 79) + "…");
    EXPECT_EQ(Text::characterCount(cut), 80U);

    // Never inside a character: 81 family emoji keep 79 whole ones.
    const std::string family = "👨‍👩‍👧‍👦";
    const std::string families = masked(repeated(family, 81));
    EXPECT_EQ(families, repeated(family, 79) + "…");
    EXPECT_EQ(masked(repeated(family, 80)), repeated(family, 80));

    // The cut comes after masking, which can shorten the text a lot.
    const std::string longKey = "x sk-" + std::string(200, 'a');
    EXPECT_EQ(masked(longKey), "x ***");
}

TEST(Redactor, RuleScannersAgreeWithWholeTextReplacement) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = generated(random, round % 2 == 0 ? 10 : 30);
        for (std::size_t index = 0; index < Redactor::rules.size(); ++index) {
            ASSERT_EQ(Redactor::applyRule(index, text), plainRule(index, text))
                << "rule " << index + 1 << " on \"" << text << "\"";
        }
        ASSERT_EQ(Redactor::maskTokens(text), plainTokens(text)) << "tokens on \"" << text << "\"";
    }
}

TEST(Redactor, ScannersAgreeOnLongAdversarialText) {
    // Long runs that make a backtracking search retry from every place; the
    // scanners must neither miss the credential at the end nor stop early.
    const std::vector<std::string> units{
        "-",     "a-",     "--token", "--token ",        "Ab3",     "=",          "\"",
        "'",     "a=a=",   "a=b ",    "Authorization: ", "bearer ", "--token=\"", "x='",
        "sk-a,", "ghp_a-", "- "};
    const std::vector<std::string> tails{" Authorization: Bearer zz", " bearer zz", " --token=zz",
                                         " FOO=zz", " sk-zzzzzzzz"};
    for (const std::string& unit : units) {
        const std::string body = repeated(unit, 3000 / unit.size());
        for (const std::string& tail : tails) {
            std::string text = body + tail;
            for (std::size_t index = 0; index < Redactor::rules.size(); ++index) {
                std::string next = Redactor::applyRule(index, text);
                ASSERT_EQ(next, plainRule(index, text)) << "rule " << index + 1 << " on " << unit;
                text = std::move(next);
            }
            EXPECT_EQ(text.find("zz"), std::string::npos) << unit << tail;
        }
        ASSERT_EQ(Redactor::maskTokens(body), plainTokens(body)) << unit;
    }
    EXPECT_EQ(Redactor::applyRule(3, repeated("a=b ", 50000)), repeated("a=*** ", 50000));
}

TEST(Redactor, CaselessKeywordsHaveOnlyASCIIForms) {
    // The scanners look for "authorization" and "bearer" in ASCII only; that
    // holds while no other character matches their letters caselessly.
    std::string everyOtherCharacter;
    for (char32_t scalar = 0x80; scalar <= 0x10FFFF; ++scalar) {
        if (scalar < 0xD800 || scalar > 0xDFFF) {
            Text::appendUTF8(everyOtherCharacter, scalar);
        }
    }
    EXPECT_FALSE(Regex("(?i)[authorizbe]").matches(everyOtherCharacter));
    // And ASCII \s and \w are the sets the scanners use.
    for (int code = 1; code < 0x80; ++code) {
        const char c = static_cast<char>(code);
        const std::string one(1, c);
        const bool blank =
            c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        EXPECT_EQ(Regex(R"(\s)").matches(one), blank) << code;
        EXPECT_EQ(Regex(R"(\w)").matches(one), word) << code;
    }
}

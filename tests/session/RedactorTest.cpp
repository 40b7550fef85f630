#include "session/Redactor.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <tuple>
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
    while (count-- > 0) {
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

// Text built from pieces that make the rules' scanners take every branch:
// option names and secret words, separators and quotes, headers, key
// prefixes, and the non-ASCII characters the patterns treat specially
// (Unicode blanks, the Kelvin sign and long s that match "k" and "s"
// caselessly, word characters before \b, broken UTF-8). Drawn by kind, so
// that blanks and separators come often enough to complete a match.
std::string generated(std::mt19937& random, std::size_t maximumPieces) {
    // clang-format off
    static const std::vector<std::vector<std::string_view>> kinds{
        {"-", "--", "token", "ToKeN", "password", "passwd", "secret", "api", "key", "api-key",
         "api_key", "access", "access_key", "_", "a", "Z", "x1", "0", "abc", "FOO", "my-", "to",
         "en", "ey", "pa", "word", "ecret"},
        {" ", "  ", "=", "==", ":", " : ", "= ", "\t", "\n", "\r", "\v", "\f", "\"", "'", "=\"",
         "='", "\" ", "' ", ",", ".", "/", "+"},
        {"authorization", "Authorization:", "AUTHORIZATION", "bearer", "Bearer ", "basic ",
         "token ", "--token ", "--password=", "-api_key"},
        {"sk-", "sk_live_", "sk_test_", "ghp_", "gho_", "github_pat_", "xoxb-", "AKIA", "AIza",
         "ABCDEFGHIJ", "0123456789", "abcdef", "q7W3e9R1t5"},
        {"é", "中", "\u00A0", "\u212A", "\u017F", "\u0085", "\u2028", "\u3000", "\xff", "\xE2\x84",
         "ı", "İ", "👨‍👩‍👧"}};
    // clang-format on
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

TEST(Redactor, FlattensAndShortensPaths) {
    using Row = std::tuple<std::string_view, std::optional<std::string_view>, std::string_view,
                           std::string_view>;
    const std::string_view ann = "/Users/ann";
    // clang-format off
    const Row rows[] = {
        {"echo one\n\techo two\n", {}, "", "echo one  echo two"}, {"/a/b/x.c", "/", "", "/a/b/x.c"},
        {"/a/b/src/x.c", "/a/b", "", "src/x.c"}, {"/a/b/src/x.c", "/a/b/", "", "src/x.c"},
        {"/a/bc/x.c", "/a/b", "", "/a/bc/x.c"}, {"cp /a/b/x /a/b/y", "/a/b", "", "cp x y"},
        {"/a/b/x.c", "", "", "/a/b/x.c"}, {"cat /Users/ann/n.txt", {}, ann, "cat ~/n.txt"},
        {"cat /Users/ann/n", {}, "/Users/ann/", "cat ~/n"},
        {"cd /Users/ann", {}, ann, "cd /Users/ann"},
        {"cat /Users/annex/x", {}, ann, "cat /Users/annex/x"},
        // The project goes first, so its own paths do not become home paths;
        // a home of "/" must not turn every "/" into "~/".
        {"vi /Users/ann/w/app/a.c /Users/ann/.zshrc", "/Users/ann/w/app", ann, "vi a.c ~/.zshrc"},
        {"ls /etc/hosts", {}, "/", "ls /etc/hosts"}};
    // clang-format on
    for (const auto& [text, project, home, expected] : rows) {
        EXPECT_EQ(Redactor::redact(text, project, home), expected) << text;
    }
}

TEST(Redactor, MasksEveryCredentialShapeAndNothingElse) {
    // clang-format off
    const std::pair<std::string_view, std::string_view> rows[] = {
        // Key shapes, wherever they stand.
        {"echo sk-proj-Ab12Cd34Ef56Gh78", "echo ***"},
        {"curl -u sk_test_4eC39HqLyjWD: https://x.io/v1", "curl -u ***: https://x.io/v1"},
        {"stripe login sk_live_51HqLyjWDarjtT1zdp7dc", "stripe login ***"},
        {"clone https://ghp_16C7e42F292c@github.com/o/r", "clone https://***@github.com/o/r"},
        {"token ghs_16C7e42F292c6912E7710c expired", "token *** expired"},
        {"gh auth login --with-token < gho_16C7e42F292c", "gh auth login --with-token *** ***"},
        {"use github_pat_11ABCDEFG0123456789_abcdefghij now", "use *** now"},
        {"slack post xoxb-123456789012-1234567890123-AbCdEf", "slack post ***"},
        {"set aws_access_key_id AKIAIOSFODNN7EXAMPLE", "set aws_access_key_id ***"},
        {"gcloud maps AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUv", "gcloud maps ***"},
        // Headers. One given as an assignment reads as one, scheme word and all.
        {R"(-H "Authorization: Bearer eyJhbGciOi.x" y)", R"(-H "Authorization: Bearer ***" y)"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic ***"},
        {"authorization=token abc123", "authorization=*** ***"},
        {"AUTHORIZATION :  xyz", "AUTHORIZATION :  ***"},
        {"curl -H 'bearer abc'", "curl -H 'Bearer ***'"}, {"BEARER   abc.def", "Bearer ***"},
        // Options, quoted and bare, after "=" or blanks.
        {"git commit -m x --token=abc123", "git commit -m x --token=***"},
        {"mysql --password \"x y\" db", "mysql --password *** db"},
        {"tool --api-key 'my key' run", "tool --api-key *** run"},
        {"aws --access_key v --region eu", "aws --access_key *** --region eu"},
        {"psql --db-password=hunter2", "psql --db-password=***"},
        {"deploy --client-secret s3cr3t", "deploy --client-secret ***"},
        {"x -PASSWD=a --ApiKey b --access-key c", "x -PASSWD=*** --ApiKey *** --access-key ***"},
        // Assignments keep the name.
        {"FOO=bar make", "FOO=*** make"}, {"x=1", "x=***"},
        {"DATABASE_URL=\"postgres://u:p@h/db\" npm start", "DATABASE_URL=*** npm start"},
        {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCY ls", "AWS_SECRET_ACCESS_KEY=*** ls"},
        {"export OPENAI_API_KEY='sk-x y'", "export OPENAI_API_KEY=***"},
        // High entropy. Commit hashes are not told apart from secrets.
        {"git show 3f786850e387550fdab836ed7e6dc881de23001b", "git show ***"},
        {"echo Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA", "echo ***"},
        // Padding reads as an assignment first; the name left behind, "=" and
        // all, is itself a token that looks secret.
        {"echo Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA==", "echo ******"},
        // A "+" means base64, not a path, even with a "/".
        {"key Zm9v+YmFy/YmF6cXV4MTIzNDU2Nzg5MA", "key ***"},
        {"VeryLongComponentName2", "***"}, {"ABCDEFGHIJKLMNOPQRST1", "***"}};
    // Paths, low entropy, and key-like runs too short (20) for the entropy test.
    const std::string_view ordinary[] = {
        "git commit -m \"Fix the login redirect loop\"", "npm run build && npm test -- --watch",
        "src/components/VeryLongComponentName2.tsx", "see docs/VeryLongComponentName2X9",
        "ls -la ~/Projects/pelmora/PelmoraCore/session", "aaaaaaaaaaaaaaaaaaaaa1",
        "ABCDEFGHIJKLMNOPQRS1", "the tokenizer passes the secret santa test", "--token",
        "sk-short", ""};
    // clang-format on
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(masked(text), expected) << text;
    }
    for (std::string_view text : ordinary) {
        EXPECT_EQ(masked(text), text);
    }
}

TEST(Redactor, EntropyTestCountsCharacters) {
    // 3.5 bits exactly (four characters twice, eight once) is enough; 3.375 is
    // not. Unicode numbers and cased letters count; uncased letters do not.
    EXPECT_TRUE(Redactor::looksSecret("aabbcc11defghijk") &&
                Redactor::looksSecret("abcdefghijklmnopq①"));
    for (std::string_view token :
         {"aabbcc11ddefghij", "abcdefghijklmnopqrstuvwxyz", "01234567890123456789012345",
          "中文字符一二三四五六七八九十1", ""}) {
        EXPECT_FALSE(Redactor::looksSecret(token)) << token;
    }
    // A letter with twelve different accents is one character, so this token
    // has four characters of three kinds.
    const std::string accented =
        "a\u0300\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309\u030A\u030B";
    EXPECT_FALSE(Redactor::looksSecret(accented + accented + "1b"));
}

TEST(Redactor, CutsToEightyCharactersAfterMasking) {
    const std::string eighty = repeated("ab c", 20);
    EXPECT_EQ(masked(eighty + "d"), eighty.substr(0, 79) + "…");
    // Never inside a character: 81 family emoji keep 79 whole ones.
    const std::string family = "👨‍👩‍👧‍👦";
    EXPECT_EQ(masked(repeated(family, 81)), repeated(family, 79) + "…");
    EXPECT_EQ(masked(repeated(family, 80)), repeated(family, 80));
    EXPECT_EQ(masked("x sk-" + std::string(200, 'a')), "x ***");
}

TEST(Redactor, ScannersAgreeWithWholeTextReplacement) {
    // Applies every rule and then the token step, each checked against the
    // plain whole-text replacement, and gives the masked text.
    const auto agreed = [](std::string text) {
        for (std::size_t index = 0; index < Redactor::rules.size(); ++index) {
            std::string next = Redactor::applyRule(index, text);
            EXPECT_EQ(next, plainRule(index, text)) << "rule " << index + 1 << " on \"" << text;
            text = std::move(next);
        }
        std::string next = Redactor::maskTokens(text);
        EXPECT_EQ(next, plainTokens(text)) << "tokens on \"" << text;
        return next;
    };
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        (void)agreed(generated(random, round % 2 == 0 ? 10 : 30));
    }

    // Long runs that make a backtracking search retry from every place; the
    // scanners must neither miss the credential at the end nor stop early.
    for (std::string_view unit :
         {"-", "a-", "--token", "--token ", "Ab3", "=", "\"", "'", "a=a=", "a=b ",
          "Authorization: ", "bearer ", "--token=\"", "x='", "sk-a,", "ghp_a-", "- "}) {
        const std::string body = repeated(unit, 3000 / unit.size());
        EXPECT_EQ(Redactor::maskTokens(body), plainTokens(body)) << unit;
        for (std::string_view tail : {" Authorization: Bearer zz", " bearer zz", " --token=zz",
                                      " FOO=zz", " sk-zzzzzzzz"}) {
            EXPECT_EQ(agreed(body + std::string(tail)).find("zz"), std::string::npos)
                << unit << tail;
        }
    }
    EXPECT_EQ(Redactor::applyRule(3, repeated("a=b ", 50000)), repeated("a=*** ", 50000));

    // The scanners look for "authorization" and "bearer" in ASCII only; that
    // holds while no other character matches their letters caselessly.
    std::string everyOtherCharacter;
    for (char32_t scalar = 0x80; scalar <= 0x10FFFF; ++scalar) {
        if (scalar < 0xD800 || scalar > 0xDFFF) {
            Text::appendUTF8(everyOtherCharacter, scalar);
        }
    }
    EXPECT_FALSE(Regex("(?i)[authorizbe]").matches(everyOtherCharacter));
}

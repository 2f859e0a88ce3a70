#include "dotenv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process_info.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

struct SyntaxCase {
  const char* name;
  std::string text;
  DotenvEntries expected;
};

TEST(ParseDotenv, ReadsTheSyntax) {
  const SyntaxCase cases[] = {
      {"plain", "A=1\nB=two\n", {{"A", "1"}, {"B", "two"}}},
      {"comments and blank lines", "# heading\n\n   \n  # indented\nA=1\n", {{"A", "1"}}},
      {"blanks around key and equals", "  A  =  spaced value  \n", {{"A", "spaced value"}}},
      {"export prefix", "export A=1\nexport\tB = 2\n", {{"A", "1"}, {"B", "2"}}},
      {"a key named export", "export=1\n", {{"export", "1"}}},
      {"inline comment after unquoted",
       "A=value # note\nB=x\t# tab note\n",
       {{"A", "value"}, {"B", "x"}}},
      {"hash without blank stays",
       "A=http://h/p#frag\nB=#not-a-comment\n",
       {{"A", "http://h/p#frag"}, {"B", "#not-a-comment"}}},
      {"only a comment after equals", "A= # nothing\n", {{"A", ""}}},
      {"empty value", "A=\n", {{"A", ""}}},
      {"single quotes are literal", "A='x \\n # y'\n", {{"A", "x \\n # y"}}},
      {"double quote escapes",
       "A=\"l1\\nl2 \\\"q\\\" \\\\ end\"\n",
       {{"A", "l1\nl2 \"q\" \\ end"}}},
      {"unknown escape kept", "A=\"a\\qb\"\n", {{"A", "a\\qb"}}},
      {"comment after quoted", "A=\"v # in\"  # out\nB='w'#c\n", {{"A", "v # in"}, {"B", "w"}}},
      {"quoted value over lines", "A=\"one\ntwo\"\nB=3\n", {{"A", "one\ntwo"}, {"B", "3"}}},
      {"json in single quotes",
       "M='{\"acme\": {\"api\": \"https://a\"}}'\n",
       {{"M", "{\"acme\": {\"api\": \"https://a\"}}"}}},
      {"windows line ends and BOM",
       "\xEF\xBB\xBF"
       "A=1\r\nB=2\r\n",
       {{"A", "1"}, {"B", "2"}}},
      {"no final newline", "A=1", {{"A", "1"}}},
      {"stray carriage return at the end", "A=1\r", {{"A", "1"}}},
      {"duplicates kept in order", "A=1\nA=2\n", {{"A", "1"}, {"A", "2"}}},
      {"UTF-8 value", "A=caf\xC3\xA9\n", {{"A", "caf\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_dotenv(c.text, "t.env"), c.expected);
  }
}

struct ErrorCase {
  std::string text;
  std::string message;
};

TEST(ParseDotenv, NamesFileAndLineOfWhatItCannotRead) {
  const ErrorCase cases[] = {
      {"A=1\njust words\n", "cfg/.env: line 2: expected \"=\" after the key"},
      {"A=1\n\n=value\n", "cfg/.env: line 3: expected KEY=VALUE"},
      {"1A=x\n", "cfg/.env: line 1: expected KEY=VALUE"},
      {"A=1\nB='open\nC=3\n", "cfg/.env: line 2: unterminated single-quoted value"},
      {"A=\"open\n", "cfg/.env: line 1: unterminated double-quoted value"},
      {"A=1\nB=\"x\" tail\n", "cfg/.env: line 2: unexpected text after the closing quote"},
      {"A=\"multi\nline\" tail\n", "cfg/.env: line 2: unexpected text after the closing quote"},
      {"A=1\nB=\xFF\n", "cfg/.env: line 2: not valid UTF-8"},
      {"A=1\r\n\r\nB=\xC0\xAF\r\n", "cfg/.env: line 3: not valid UTF-8"},
      {std::string("A=1\nB=x\0y\n", 10), "cfg/.env: line 2: contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parse_dotenv(c.text, "cfg/.env");
      ADD_FAILURE() << "no error";
    } catch (const DotenvError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ParseDotenv, ErrorDoesNotRepeatTheLine) {
  try {
    parse_dotenv("VANTREL_CLIENT_SECRET \"S3CRETVALUE\"\n", "x/.env");
    FAIL() << "no error";
  } catch (const DotenvError& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr("S3CRETVALUE")));
  }
}

TEST(ReadDotenvFile, MissingFileIsAbsentAndBadFileNamesItsPath) {
  TempDir dir;
  EXPECT_FALSE(read_dotenv_file(dir.path() / ".env").has_value());

  const auto good = dir.write("good.env", "A=1\n");
  EXPECT_THAT(*read_dotenv_file(good), ElementsAre(Pair("A", "1")));

  const auto bad = dir.write("bad.env", "A=1\nB='x\n");
  try {
    read_dotenv_file(bad);
    FAIL() << "no error";
  } catch (const DotenvError& e) {
    EXPECT_EQ(std::string(e.what()), bad.string() + ": line 2: unterminated single-quoted value");
  }

  std::filesystem::create_directory(dir.path() / "folder.env");
  EXPECT_THROW(read_dotenv_file(dir.path() / "folder.env"), DotenvError);
}

// Keys unique to this process, removed again afterwards.
class EnvironmentKeys : public ::testing::Test {
 protected:
  std::string key(const std::string& name) {
    auto k = "ORVANE_DOTENV_TEST_" + std::to_string(platform::current_process_id()) + "_" + name;
    keys_.push_back(k);
    return k;
  }
  void TearDown() override {
    for (const auto& k : keys_) platform::unset_environment_variable(k);
  }

  std::vector<std::string> keys_;
};

// Entries of the environment whose name is `key` in exactly that spelling.
std::size_t entries_spelt(const std::string& key) {
  const auto entries = platform::environment_entries();
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; }));
}

TEST_F(EnvironmentKeys, LoadingKeepsKeysAlreadyThereUnderAnyCase) {
  const auto kept = key("KEPT"), lower_kept = key("LOWER"), fresh = key("FRESH"),
             empty = key("EMPTY");
  ASSERT_TRUE(platform::set_environment_variable(kept, "from-environment"));
  ASSERT_TRUE(platform::set_environment_variable(empty, ""));
  std::string lower_spelling = lower_kept;
  for (auto& c : lower_spelling) c = static_cast<char>(std::tolower(c));
  keys_.push_back(lower_spelling);
  ASSERT_TRUE(platform::set_environment_variable(lower_spelling, "lower-from-environment"));

  TempDir dir;
  const auto file = dir.write(".env", kept + "=from-file\n" + lower_kept + "=from-file\n" + fresh +
                                          "=first\n" + fresh + "=last\n" + empty + "=from-file\n");
  EXPECT_EQ(load_dotenv_into_environment(file), 1);
  EXPECT_EQ(platform::environment_variable(kept), "from-environment");
  EXPECT_EQ(entries_spelt(lower_kept), 0u) << "no second entry in the file's spelling";
  EXPECT_EQ(environment_value(lower_kept), "lower-from-environment");
  EXPECT_EQ(platform::environment_variable(fresh), "last");
  EXPECT_EQ(platform::environment_variable(empty), "");

  EXPECT_EQ(load_dotenv_into_environment(dir.path() / "missing.env"), 0);
}

}  // namespace
}  // namespace orvane

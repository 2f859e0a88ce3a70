#include <gtest/gtest.h>

#include "logs/datadog_handler.h"

namespace orvane {
namespace {

struct MaskCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(Sanitize, MasksTheUserNameOfWindowsProfilePaths) {
  const MaskCase cases[] = {
      {"profile path", R"(C:\Users\jane\Documents\report.docx)",
       R"(C:\Users\***\Documents\report.docx)"},
      {"two users in one message", R"(copy C:\Users\jane\a.txt to D:\Users\bob\b.txt)",
       R"(copy C:\Users\***\a.txt to D:\Users\***\b.txt)"},
      {"lower-case drive letter", R"(c:\Users\jane\x.pdf)", R"(c:\Users\***\x.pdf)"},
      {"blanks and accents in the name", R"(C:\Users\Zoë Smith\Desktop)",
       R"(C:\Users\***\Desktop)"},
      {"ends right after the closing backslash", R"(C:\Users\jane\)", R"(C:\Users\***\)"},
      {"inside other text", "Error opening 'C:\\Users\\jane\\x': denied",
       "Error opening 'C:\\Users\\***\\x': denied"},
      {"second prefix inside the user segment", R"(C:\Users\C:\Users\bob\x)",
       R"(C:\Users\***\Users\bob\x)"},
      {"lower-case users folder", R"(C:\users\jane\x.txt)", R"(C:\users\jane\x.txt)"},
      {"slash separators", "C:/Users/jane/x.txt", "C:/Users/jane/x.txt"},
      {"no closing backslash", R"(C:\Users\jane)", R"(C:\Users\jane)"},
      {"doubled backslashes", R"(C:\\Users\\jane\\x.txt)", R"(C:\\Users\\jane\\x.txt)"},
      {"empty user segment", R"(C:\Users\\jane\x)", R"(C:\Users\\jane\x)"},
      {"no drive letter", R"(\Users\jane\x)", R"(\Users\jane\x)"},
      {"other folder", R"(C:\Program Files\app\x)", R"(C:\Program Files\app\x)"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_sanitize(c.text), c.expected) << c.name;
}

TEST(Sanitize, LongUserSegmentsNeitherCrashNorEscapeTheMask) {
  const std::string name(300000, 'a');
  EXPECT_EQ(_sanitize("C:\\Users\\" + name + "\\x"), "C:\\Users\\***\\x");
  const std::string unclosed = "C:\\Users\\" + name;
  EXPECT_EQ(_sanitize(unclosed), unclosed);
}

TEST(DatadogIntakeUrl, FollowsDatadogsHostNaming) {
  EXPECT_EQ(datadog_intake_url("datadoghq.com"),
            "https://http-intake.logs.datadoghq.com/api/v2/logs");
  EXPECT_EQ(datadog_intake_url("datadoghq.eu"),
            "https://http-intake.logs.datadoghq.eu/api/v2/logs");
  EXPECT_EQ(datadog_intake_url("us5.datadoghq.com"),
            "https://http-intake.logs.us5.datadoghq.com/api/v2/logs");
}

}  // namespace
}  // namespace orvane

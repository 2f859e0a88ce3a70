// The stand-in platform's page of time entries as a person sees it: loaded in real headless
// Chromium (Debian's chromium package, installed by scripts/install-deps.sh), whose DOM after
// loading must show every received event as a row of the table, with its text escaped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/standin_platform.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kChromium = "/usr/bin/chromium";

// Runs headless Chromium on the URL and returns the DOM it serialises after loading.
std::string dump_dom(const std::string& url) {
  test::TempDir profile("orvane-chromium");
  std::string command = std::string("timeout 90 ") + kChromium +
                        " --headless --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --user-data-dir=" +
                        profile.path().string() + (::geteuid() == 0 ? " --no-sandbox" : "") +
                        " --dump-dom '" + url + "' 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  while (const auto n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

Json event(const std::string& id, const std::string& kind, const std::string& context,
           const std::string& start, int seconds, const std::string& hours) {
  return {{"eventId", id},
          {"eventSourceKind", kind},
          {"eventSourceContext", context},
          {"startTime", start},
          {"endTime", start},
          {"duration", seconds},
          {"secondDuration", seconds},
          {"rawPayload",
           {{"duration", {{"N", hours}}}, {"secondDuration", {{"N", std::to_string(seconds)}}}}}};
}

TEST(PlatformPageInChromium, ShowsEveryReceivedEventAsARowOfTheTable) {
  ASSERT_EQ(::access(kChromium, X_OK), 0) << "chromium is missing: run scripts/install-deps.sh";
  test::StandinPlatformProcess platform;
  const std::string token = platform.issue_tokens()["access_token"];
  httplib::Client client("127.0.0.1", platform.port());
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  for (const Json& e :
       {event("e-1", "WINWORD.EXE", "Memo.docx", "2026-03-02T09:15:00Z", 45, "0.1"),
        event("e-2", "chrome.exe", "Q&A <b>rates</b>", "2026-03-02T09:20:00Z", 420, "0.2")}) {
    auto res = client.Post("/activity-service/activity-events", auth, e.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202);
  }

  const std::string dom = dump_dom(platform.base_url() + "/");
  ASSERT_THAT(dom, HasSubstr("<table id=\"time-entries\">")) << dom;
  EXPECT_THAT(dom, HasSubstr("2 time entries received"));
  EXPECT_THAT(dom,
              HasSubstr("<td>WINWORD.EXE</td><td>Memo.docx</td><td>2026-03-02T09:15:00Z</td>"));
  EXPECT_THAT(dom, HasSubstr("<td class=\"num\">0.1</td><td class=\"num\">45</td>"));
  // Text from the events is text on the page, never markup.
  EXPECT_THAT(dom, HasSubstr("<td>Q&amp;A &lt;b&gt;rates&lt;/b&gt;</td>"));
  EXPECT_THAT(dom, Not(HasSubstr("<b>rates</b>")));
  EXPECT_THAT(dom, HasSubstr("<td class=\"num\">0.2</td><td class=\"num\">420</td>"));
}

}  // namespace
}  // namespace orvane

#include "app/trackers/exclusions.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Exclusions, SitesByHostNameAndSubDomainPattern) {
  const Exclusions exclusions{{}, {"bank.example", "*.health.example"}};
  const struct {
    const char* authority;  // as the browser tracker reads it from the address
    bool excluded;
  } cases[] = {
      {"bank.example", true},
      {"BANK.Example", true},
      {"bank.example:443", true},
      {"user:secret@bank.example", true},
      {"bank.example.", true},
      // a host name is that host only
      {"www.bank.example", false},
      {"notbank.example", false},
      {"bank.example.evil.test", false},
      // "*." is every sub-domain, at any depth, but not the domain itself
      {"portal.health.example", true},
      {"a.b.Health.example:8443", true},
      {"health.example", false},
      {"myhealth.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authority);
    EXPECT_EQ(exclusions.excludes_site(c.authority), c.excluded);
  }
}

TEST(Exclusions, AppsByExecutableNameInAnyCase) {
  const Exclusions exclusions{{"bank.exe", "chrome.exe"}, {}};
  EXPECT_TRUE(exclusions.excludes_app("Bank.EXE"));
  EXPECT_TRUE(exclusions.excludes_app("chrome.exe"));
  EXPECT_FALSE(exclusions.excludes_app("bank2.exe"));
  EXPECT_FALSE(exclusions.excludes_app("bank"));
  EXPECT_FALSE(Exclusions{}.excludes_app("bank.exe"));
}

TEST(Exclusions, HostOfAnAuthority) {
  EXPECT_EQ(host_of_authority("User:pw@Docs.Example.COM:8443"), "docs.example.com");
  EXPECT_EQ(host_of_authority("[::1]:3000"), "::1");
  EXPECT_EQ(host_of_authority("localhost"), "localhost");
}

}  // namespace
}  // namespace orvane

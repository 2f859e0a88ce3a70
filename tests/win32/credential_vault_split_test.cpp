// What only the Credential Manager needs: a secret longer than one credential blob is split across
// numbered credentials, and read back whole or not at all.
#include <windows.h>
// After windows.h:
#include <wincred.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/credential_vault.h"
#include "platform/win32/credential_vault_win.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

// A secret whose every byte depends on its tag and position, so parts out of place show.
std::string patterned_secret(const std::string& tag, std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i)
    s.push_back(
        static_cast<char>((i * 131 + tag.size() * 7 + static_cast<unsigned char>(tag[0])) % 256));
  return s;
}

// The credentials stored for the entry, by target name, with their blob sizes.
std::map<std::wstring, DWORD> stored(const std::wstring& target) {
  std::map<std::wstring, DWORD> out;
  for (const std::wstring& filter : {target, target + L"#*"}) {
    DWORD count = 0;
    PCREDENTIALW* found = nullptr;
    if (!::CredEnumerateW(filter.c_str(), 0, &count, &found)) continue;
    for (DWORD i = 0; i < count; ++i) out[found[i]->TargetName] = found[i]->CredentialBlobSize;
    ::CredFree(found);
  }
  return out;
}

class CredentialVaultSplitTest : public ::testing::Test {
 protected:
  void TearDown() override { vault->remove("orvaned", account); }

  std::wstring target() const { return credential_target("orvaned", account); }

  std::string account = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::unique_ptr<platform::CredentialVault> vault = make_credential_vault();
};

TEST_F(CredentialVaultSplitTest, ASecretIsSplitExactlyAtTheBlobLimit) {
  constexpr std::size_t one = CREDENTIAL_SINGLE_PART_SECRET;
  constexpr std::size_t per_part = CREDENTIAL_BLOB_LIMIT - CREDENTIAL_PART_HEADER_BYTES;
  struct Case {
    std::size_t size;
    std::size_t parts;
  };
  for (const Case c : {Case{one - 1, 1}, Case{one, 1}, Case{one + 1, 2}, Case{one + per_part, 2},
                       Case{one + per_part + 1, 3}, Case{20 * 1024, 9}}) {
    SCOPED_TRACE(c.size);
    const std::string secret = patterned_secret("split" + std::to_string(c.size), c.size);
    vault->write("orvaned", account, secret);
    EXPECT_EQ(vault->read("orvaned", account), secret);
    const auto parts = stored(target());
    EXPECT_EQ(parts.size(), c.parts);
    for (const auto& [name, size] : parts) EXPECT_LE(size, CREDENTIAL_BLOB_LIMIT);
  }
}

TEST_F(CredentialVaultSplitTest, AShorterSecretLeavesNoPartOfTheLongerOne) {
  vault->write("orvaned", account, patterned_secret("long", 20 * 1024));
  ASSERT_EQ(stored(target()).size(), 9u);
  vault->write("orvaned", account, "short");
  EXPECT_EQ(stored(target()).size(), 1u);
  EXPECT_EQ(vault->read("orvaned", account), "short");
  vault->write("orvaned", account, patterned_secret("long", 20 * 1024));
  EXPECT_TRUE(vault->remove("orvaned", account));
  EXPECT_TRUE(stored(target()).empty()) << "parts left behind by remove";
}

TEST_F(CredentialVaultSplitTest, AMissingPartMakesTheSecretUnreadableNotDifferent) {
  vault->write("orvaned", account, patterned_secret("whole", 8000));
  ASSERT_TRUE(::CredDeleteW(credential_part_target(target(), 2).c_str(), CRED_TYPE_GENERIC, 0));
  try {
    vault->read("orvaned", account);
    FAIL() << "read a secret with a part missing";
  } catch (const platform::VaultError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("cannot be read"));
  }
}

// A part of an earlier write of the same length where the later one's belongs, as a write
// interrupted part-way or two writers at once leave it.
TEST_F(CredentialVaultSplitTest, PartsOfTwoWritesAreNeverCombined) {
  const std::wstring part = credential_part_target(target(), 1);
  vault->write("orvaned", account, patterned_secret("first", 6000));
  PCREDENTIALW old = nullptr;
  ASSERT_TRUE(::CredReadW(part.c_str(), CRED_TYPE_GENERIC, 0, &old));
  vault->write("orvaned", account, patterned_secret("second", 6000));
  ASSERT_TRUE(::CredWriteW(old, 0));
  ::CredFree(old);
  EXPECT_THROW(vault->read("orvaned", account), platform::VaultError);
}

}  // namespace
}  // namespace orvane::win32

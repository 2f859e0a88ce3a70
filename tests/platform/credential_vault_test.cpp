#include "platform/credential_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/standin/credential_vault.h"
#include "support/run_in_child.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using platform::VaultError;
using standin::StandinCredentialVault;
using test::ScopedEnv;
using test::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Restores the process umask at the end of a test.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(StandinCredentialVault, EntryNamesAreHexOfServiceAndAccount) {
  EXPECT_EQ(standin::vault_entry_name("orvaned", "vantrel_tokens"),
            "6f7276616e6564_76616e7472656c5f746f6b656e73");
  // Path separators and dots cannot escape the folder.
  EXPECT_EQ(standin::vault_entry_name("../x", "a/b"), "2e2e2f78_612f62");
}

TEST(StandinCredentialVault, WritesReadsReplacesAndRemoves) {
  TempDir session;
  StandinCredentialVault vault(session.path());

  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), std::nullopt);  // no folder yet
  vault.write("orvaned", "vantrel_tokens", "first");
  vault.write("orvaned", "other", std::string("bin\0ary\xff", 8));
  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), "first");
  vault.write("orvaned", "vantrel_tokens", "second, longer than the first");
  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), "second, longer than the first");
  EXPECT_EQ(vault.read("orvaned", "other"), std::string("bin\0ary\xff", 8));
  EXPECT_EQ(vault.read("other-service", "vantrel_tokens"), std::nullopt);

  EXPECT_TRUE(vault.remove("orvaned", "vantrel_tokens"));
  EXPECT_FALSE(vault.remove("orvaned", "vantrel_tokens"));
  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), std::nullopt);
  EXPECT_EQ(vault.read("orvaned", "other"), std::string("bin\0ary\xff", 8));

  // Nothing but the entries is left in the folder: no temporary files.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(vault.folder())) {
    ++files;
    EXPECT_EQ(e.path().filename(), standin::vault_entry_name("orvaned", "other"));
  }
  EXPECT_EQ(files, 1u);
}

TEST(StandinCredentialVault, EntriesAreOwnerOnlyWhateverTheUmask) {
  // An open umask must not widen the modes; a strict one must not leave the owner locked out.
  for (mode_t mask : {mode_t{0}, mode_t{0377}}) {
    SCOPED_TRACE(mask);
    UmaskGuard umask_guard(mask);
    TempDir session;
    StandinCredentialVault vault(session.path());
    vault.write("orvaned", "vantrel_tokens", "secret");
    const auto entry = vault.folder() / standin::vault_entry_name("orvaned", "vantrel_tokens");
    EXPECT_EQ(mode_of(vault.folder()), 0700u);
    EXPECT_EQ(mode_of(entry), 0600u);

    // A replaced entry is a new file and gets the same mode, even over a file left too open.
    ASSERT_EQ(::chmod(entry.c_str(), 0644), 0);
    vault.write("orvaned", "vantrel_tokens", "secret 2");
    EXPECT_EQ(mode_of(entry), 0600u);
    EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), "secret 2");
  }
}

TEST(StandinCredentialVault, AnUnreadableVaultIsAnErrorNotAnEmptyVault) {
  TempDir session;
  // The vault folder's place is taken by a plain file: nothing below it can be opened.
  std::ofstream(session.path() / "vault") << "not a folder";
  StandinCredentialVault vault(session.path());
  EXPECT_THROW(vault.read("orvaned", "vantrel_tokens"), VaultError);
  EXPECT_THROW(vault.write("orvaned", "vantrel_tokens", "x"), VaultError);
  EXPECT_THROW(vault.remove("orvaned", "vantrel_tokens"), VaultError);
}

TEST(StandinCredentialVault, AnEntryThatIsNotAFileCannotBeRead) {
  TempDir session;
  StandinCredentialVault vault(session.path());
  fs::create_directories(vault.folder() / standin::vault_entry_name("orvaned", "vantrel_tokens"));
  EXPECT_THROW(vault.read("orvaned", "vantrel_tokens"), VaultError);
}

// A FIFO in the entry's place: opening it for reading would wait for a writer that never comes.
// The read runs in a child with a time limit, so a hang fails the test instead of the run.
TEST(StandinCredentialVault, AFifoInPlaceOfAnEntryIsRefusedWithoutWaiting) {
  TempDir session;
  StandinCredentialVault vault(session.path());
  fs::create_directories(vault.folder());
  const auto entry = vault.folder() / standin::vault_entry_name("orvaned", "vantrel_tokens");
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  const auto result = test::run_in_child(
      {}, session.path(),
      [&] {
        try {
          vault.read("orvaned", "vantrel_tokens");
          std::cout << "read";
        } catch (const VaultError& e) {
          std::cout << e.what();
        }
      },
      std::chrono::seconds(10));
  ASSERT_FALSE(result.timed_out) << "the read waited on the FIFO";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("cannot be read"), std::string::npos) << result.out;
}

TEST(StandinCredentialVault, TheLockedMarkerFailsEveryOperation) {
  TempDir session;
  StandinCredentialVault vault(session.path());
  vault.write("orvaned", "vantrel_tokens", "secret");
  std::ofstream(vault.folder() / standin::VAULT_LOCKED_MARKER) << "";
  EXPECT_THROW(vault.read("orvaned", "vantrel_tokens"), VaultError);
  EXPECT_THROW(vault.write("orvaned", "vantrel_tokens", "x"), VaultError);
  EXPECT_THROW(vault.remove("orvaned", "vantrel_tokens"), VaultError);

  fs::remove(vault.folder() / standin::VAULT_LOCKED_MARKER);
  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), "secret");
}

TEST(CredentialVaultSelection, SessionGivesTheStandinVaultElseAFailingOne) {
  TempDir session;
  ScopedEnv desktop("ORVANE_DESKTOP", session.path().c_str());
  auto standin_vault = platform::make_credential_vault();
  standin_vault->write("orvaned", "vantrel_tokens", "secret");
  EXPECT_TRUE(fs::exists(session.path() / "vault" /
                         standin::vault_entry_name("orvaned", "vantrel_tokens")));

  desktop.set(nullptr);
  auto none = platform::make_credential_vault();
  try {
    none->read("orvaned", "vantrel_tokens");
    ADD_FAILURE() << "read succeeded without a credential store";
  } catch (const VaultError& e) {
    EXPECT_NE(std::string(e.what()).find("No credential store"), std::string::npos);
  }
  EXPECT_THROW(none->write("orvaned", "vantrel_tokens", "x"), VaultError);
  EXPECT_THROW(none->remove("orvaned", "vantrel_tokens"), VaultError);
}

}  // namespace
}  // namespace orvane

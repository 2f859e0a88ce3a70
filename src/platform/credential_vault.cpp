// The one place that picks the credential vault's backend.
#include "platform/credential_vault.h"

#include "platform/standin/credential_vault.h"
#include "platform/standin/session.h"

namespace orvane {

#if defined(_WIN32)
namespace win32 {
// The Credential Manager backend, defined beside the other Windows backends.
std::unique_ptr<platform::CredentialVault> make_credential_vault();
}  // namespace win32
#endif

namespace platform {
namespace {

// A computer that is not Windows and not a stand-in session has no credential store the program
// may use; saying so on every call keeps the tokens in memory for the run and nowhere else.
class UnavailableVault final : public CredentialVault {
 public:
  std::optional<std::string> read(const std::string&, const std::string&) override { fail(); }
  void write(const std::string&, const std::string&, const std::string&) override { fail(); }
  bool remove(const std::string&, const std::string&) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw VaultError(
        "No credential store on this system (the Windows Credential Manager is needed)");
  }
};

}  // namespace

std::unique_ptr<CredentialVault> make_credential_vault() {
  if (auto session = standin::session_dir()) {
    return std::make_unique<standin::StandinCredentialVault>(*session);
  }
#if defined(_WIN32)
  return win32::make_credential_vault();
#else
  return std::make_unique<UnavailableVault>();
#endif
}

CredentialVault& credential_vault() {
  // Never destroyed: detached threads may still save tokens while the process ends.
  static CredentialVault* vault = make_credential_vault().release();
  return *vault;
}

}  // namespace platform
}  // namespace orvane

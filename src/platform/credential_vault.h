#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::platform {

// The vault itself failed: locked, unavailable, access denied, or not present on this system.
// A missing entry is not a VaultError.
class VaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operating system's store of secrets: one secret text per (service, account) pair. On Windows
// the Credential Manager; on a stand-in session, files in the session folder.
class CredentialVault {
 public:
  virtual ~CredentialVault() = default;

  // The stored secret; absent when there is no entry. Throws VaultError when the vault cannot be
  // read, so that callers can tell "nothing stored" from "cannot tell what is stored".
  virtual std::optional<std::string> read(const std::string& service,
                                          const std::string& account) = 0;
  // Creates or replaces the entry. Throws VaultError when it cannot be written.
  virtual void write(const std::string& service, const std::string& account,
                     const std::string& secret) = 0;
  // Deletes the entry; false when there was none. Throws VaultError on any other failure.
  virtual bool remove(const std::string& service, const std::string& account) = 0;
};

// A new vault of this system's backend (platform/backends.h): the Credential Manager in a Windows
// build, whatever the environment holds; elsewhere the stand-in vault of the session when
// ORVANE_DESKTOP is set, else a vault that fails every operation with a VaultError saying that
// there is no credential store.
std::unique_ptr<CredentialVault> make_credential_vault();

// The process-wide vault, of the process's backends; lives until the process ends.
CredentialVault& credential_vault();

}  // namespace orvane::platform

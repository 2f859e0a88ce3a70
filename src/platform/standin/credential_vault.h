#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/credential_vault.h"

namespace orvane::standin {

// The vault folder of a session and its marker file: while <session>/vault/locked exists, every
// operation fails as a locked Credential Manager would.
inline constexpr const char* VAULT_DIR = "vault";
inline constexpr const char* VAULT_LOCKED_MARKER = "locked";

// The file name of an entry: the service and the account, each as lower-case hex of its bytes,
// joined by "_". Hex keeps any byte out of the path and cannot produce the marker's name.
std::string vault_entry_name(const std::string& service, const std::string& account);

// The credential vault of a stand-in session: one file per entry in <session>/vault, readable and
// writable by the owner only (folder 0700, files 0600). Entries are replaced atomically: the new
// secret goes to a fresh temporary file that is renamed over the old one.
class StandinCredentialVault final : public platform::CredentialVault {
 public:
  explicit StandinCredentialVault(std::filesystem::path session);

  std::optional<std::string> read(const std::string& service, const std::string& account) override;
  void write(const std::string& service, const std::string& account,
             const std::string& secret) override;
  bool remove(const std::string& service, const std::string& account) override;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  void check_unlocked() const;

  std::filesystem::path folder_;
};

}  // namespace orvane::standin

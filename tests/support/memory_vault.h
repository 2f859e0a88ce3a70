#pragma once

// A credential vault in memory, for tests of what uses a vault (the token store, sign-in, the
// local server) on every system; the backends' own vaults have their contract tests. Safe to use
// from several threads.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_vault.h"

namespace orvane::test {

class MemoryVault final : public platform::CredentialVault {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override {
    std::lock_guard hold(mutex_);
    check_unlocked();
    const auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void write(const std::string& service, const std::string& account,
             const std::string& secret) override {
    std::lock_guard hold(mutex_);
    check_unlocked();
    entries_[{service, account}] = secret;
  }
  bool remove(const std::string& service, const std::string& account) override {
    std::lock_guard hold(mutex_);
    check_unlocked();
    return entries_.erase({service, account}) > 0;
  }

  // While locked, every operation fails as a locked Credential Manager does.
  void set_locked(bool locked) {
    std::lock_guard hold(mutex_);
    locked_ = locked;
  }

 private:
  void check_unlocked() const {
    if (locked_) throw platform::VaultError("Credential store is locked");
  }

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  bool locked_ = false;
};

}  // namespace orvane::test

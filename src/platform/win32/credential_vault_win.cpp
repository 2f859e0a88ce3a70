// The Credential Manager: CredReadW / CredWriteW / CredDeleteW on generic credentials, secrets
// split across numbered credentials as credential_vault_win.h describes.
#include <windows.h>
// After windows.h:
#include <wincred.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/credential_vault.h"
#include "platform/win32/credential_vault_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {

std::wstring credential_target(const std::string& service, const std::string& account) {
  return to_wide(account + "@" + service);
}

std::wstring credential_part_target(const std::wstring& target, unsigned index) {
  if (index == 0) return target;
  return target + L"#" + std::to_wstring(index);
}

namespace {

using platform::VaultError;

constexpr unsigned char kLayoutVersion = 1;

[[noreturn]] void fail(const std::string& what, DWORD error) {
  throw VaultError("Credential Manager: " + what + " (error " + std::to_string(error) + ")");
}

void put_number(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_number(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

std::uint64_t fresh_generation() {
  std::random_device random;
  std::uint64_t g = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return g ^ static_cast<std::uint64_t>(now.QuadPart) ^ ::GetCurrentProcessId();
}

// The blob of one credential; absent when there is none.
std::optional<std::string> read_blob(const std::wstring& target) {
  PCREDENTIALW credential = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return std::nullopt;
    fail("cannot read " + to_utf8(target), error);
  }
  std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                   credential->CredentialBlobSize);
  ::CredFree(credential);
  return blob;
}

void write_blob(const std::wstring& target, const std::wstring& user, const std::string& blob) {
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.UserName = const_cast<wchar_t*>(user.c_str());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob =
      reinterpret_cast<LPBYTE>(const_cast<char*>(blob.empty() ? "" : blob.data()));
  if (!::CredWriteW(&credential, 0)) fail("cannot write " + to_utf8(target), ::GetLastError());
}

// False when there was none.
bool delete_blob(const std::wstring& target) {
  if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_FOUND) return false;
  fail("cannot delete " + to_utf8(target), error);
}

// The indexes of the numbered parts that exist for `target`, whichever write left them.
std::vector<unsigned> stored_part_indexes(const std::wstring& target) {
  const std::wstring prefix = target + L"#";
  const std::wstring filter = prefix + L"*";
  DWORD count = 0;
  PCREDENTIALW* found = nullptr;
  std::vector<unsigned> indexes;
  if (!::CredEnumerateW(filter.c_str(), 0, &count, &found)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return indexes;
    fail("cannot list the parts of " + to_utf8(target), error);
  }
  for (DWORD i = 0; i < count; ++i) {
    const std::wstring name = found[i]->TargetName ? found[i]->TargetName : L"";
    if (found[i]->Type != CRED_TYPE_GENERIC || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::wstring digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of(L"0123456789") != std::wstring::npos)
      continue;
    indexes.push_back(static_cast<unsigned>(std::stoul(digits)));
  }
  ::CredFree(found);
  return indexes;
}

class Win32CredentialVault final : public platform::CredentialVault {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override {
    const std::wstring target = credential_target(service, account);
    const auto first = read_blob(target);
    if (!first) return std::nullopt;
    const std::string name = to_utf8(target);
    auto unreadable = [&](const std::string& why) -> VaultError {
      return VaultError("Credential Manager: " + name + " cannot be read: " + why);
    };
    if (first->size() < CREDENTIAL_FIRST_PART_HEADER_BYTES ||
        static_cast<unsigned char>((*first)[0]) != kLayoutVersion || get_number(*first, 9, 4) != 0)
      throw unreadable("not a secret of this program");
    const std::uint64_t generation = get_number(*first, 1, 8);
    const auto parts = static_cast<unsigned>(get_number(*first, 13, 4));
    const auto length = static_cast<std::size_t>(get_number(*first, 17, 4));
    if (parts == 0) throw unreadable("no parts");

    std::string secret = first->substr(CREDENTIAL_FIRST_PART_HEADER_BYTES);
    for (unsigned index = 1; index < parts && secret.size() <= length; ++index) {
      const auto part = read_blob(credential_part_target(target, index));
      if (!part) throw unreadable("part " + std::to_string(index) + " is missing");
      if (part->size() < CREDENTIAL_PART_HEADER_BYTES ||
          static_cast<unsigned char>((*part)[0]) != kLayoutVersion ||
          get_number(*part, 1, 8) != generation || get_number(*part, 9, 4) != index)
        throw unreadable("part " + std::to_string(index) + " is of another write");
      secret.append(*part, CREDENTIAL_PART_HEADER_BYTES);
    }
    if (secret.size() != length) throw unreadable("its parts do not add up to its length");
    return secret;
  }

  void write(const std::string& service, const std::string& account,
             const std::string& secret) override {
    const std::wstring target = credential_target(service, account);
    const std::wstring user = to_wide(account);
    if (secret.size() > 0xFFFFFFFFu) throw VaultError("Credential Manager: secret too long");
    const std::uint64_t generation = fresh_generation();

    // Part 0 carries what fits after its longer header; the others, what fits after theirs.
    std::vector<std::string> blobs;
    std::size_t at = std::min(secret.size(), CREDENTIAL_SINGLE_PART_SECRET);
    const std::size_t per_part = CREDENTIAL_BLOB_LIMIT - CREDENTIAL_PART_HEADER_BYTES;
    std::vector<std::string> rest;
    while (at < secret.size()) {
      const std::size_t n = std::min(per_part, secret.size() - at);
      std::string blob;
      blob.push_back(static_cast<char>(kLayoutVersion));
      put_number(blob, generation, 8);
      put_number(blob, rest.size() + 1, 4);
      blob.append(secret, at, n);
      rest.push_back(std::move(blob));
      at += n;
    }
    std::string first;
    first.push_back(static_cast<char>(kLayoutVersion));
    put_number(first, generation, 8);
    put_number(first, 0, 4);
    put_number(first, rest.size() + 1, 4);
    put_number(first, secret.size(), 4);
    first.append(secret, 0, std::min(secret.size(), CREDENTIAL_SINGLE_PART_SECRET));

    // The numbered parts first, part 0 last: until part 0 is replaced, a reader finds the old
    // part 0 whose generation the new parts do not carry, and cannot read, rather than mixing.
    for (std::size_t i = 0; i < rest.size(); ++i)
      write_blob(credential_part_target(target, static_cast<unsigned>(i + 1)), user, rest[i]);
    write_blob(target, user, first);
    // Parts beyond the new count are left over from a longer secret.
    for (const unsigned index : stored_part_indexes(target))
      if (index > rest.size()) delete_blob(credential_part_target(target, index));
  }

  bool remove(const std::string& service, const std::string& account) override {
    const std::wstring target = credential_target(service, account);
    // Part 0 first: from then on there is no entry, whatever remains of the others.
    const bool existed = delete_blob(target);
    for (const unsigned index : stored_part_indexes(target))
      delete_blob(credential_part_target(target, index));
    return existed;
  }
};

}  // namespace

std::unique_ptr<platform::CredentialVault> make_credential_vault() {
  return std::make_unique<Win32CredentialVault>();
}

}  // namespace orvane::win32

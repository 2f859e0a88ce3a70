#include "platform/standin/credential_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace orvane::standin {
namespace {

using platform::VaultError;

std::string hex_of(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 0x0f];
  }
  return out;
}

[[noreturn]] void fail(const std::string& what, int err) {
  throw VaultError("Credential store: " + what + ": " + std::strerror(err));
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void write_all(int fd, const std::string& data, const std::string& what) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + what, errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

std::string vault_entry_name(const std::string& service, const std::string& account) {
  return hex_of(service) + "_" + hex_of(account);
}

StandinCredentialVault::StandinCredentialVault(std::filesystem::path session)
    : folder_(std::move(session) / VAULT_DIR) {}

void StandinCredentialVault::check_unlocked() const {
  struct stat st;
  const auto marker = folder_ / VAULT_LOCKED_MARKER;
  if (::lstat(marker.c_str(), &st) == 0) throw VaultError("Credential store is locked");
  // ENOENT: no marker (or no vault folder yet). Anything else means the folder cannot be looked
  // into, which is a vault failure, not an empty vault.
  if (errno != ENOENT) fail("cannot open " + folder_.string(), errno);
}

std::optional<std::string> StandinCredentialVault::read(const std::string& service,
                                                        const std::string& account) {
  check_unlocked();
  const auto name = vault_entry_name(service, account);
  const auto path = folder_ / name;
  // Without blocking: opening a FIFO planted in the entry's place would otherwise wait for a
  // writer forever. Only a regular file is an entry.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("cannot read entry " + name, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) fail("cannot read entry " + name, errno);
  if (!S_ISREG(st.st_mode)) {
    throw VaultError("Credential store: entry " + name + " cannot be read: not a regular file");
  }
  std::string secret;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read entry " + name, errno);
    }
    if (n == 0) break;
    secret.append(buf, static_cast<std::size_t>(n));
  }
  return secret;
}

void StandinCredentialVault::write(const std::string& service, const std::string& account,
                                   const std::string& secret) {
  check_unlocked();
  // The folder is made owner-only whatever the umask: created 0700, then set to 0700.
  if (::mkdir(folder_.c_str(), 0700) == 0) {
    if (::chmod(folder_.c_str(), 0700) != 0) fail("cannot protect " + folder_.string(), errno);
  } else if (errno != EEXIST) {
    fail("cannot create " + folder_.string(), errno);
  }

  const auto name = vault_entry_name(service, account);
  const auto final_path = folder_ / name;
  std::filesystem::path temp_path;
  int raw = -1;
  for (int tries = 0; tries < 100 && raw < 0; ++tries) {
    temp_path = folder_ / ("." + name + ".tmp." + std::to_string(::getpid()) + "." +
                           std::to_string(temp_counter.fetch_add(1)));
    raw = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw < 0 && errno != EEXIST) fail("cannot create entry " + name, errno);
  }
  if (raw < 0) fail("cannot create entry " + name, EEXIST);
  Fd fd(raw);
  try {
    // The creation mode is filtered by the umask; fchmod is not, so the file is 0600 exactly
    // before the secret goes in.
    if (::fchmod(fd.get(), 0600) != 0) fail("cannot protect entry " + name, errno);
    write_all(fd.get(), secret, "entry " + name);
    if (::fsync(fd.get()) != 0) fail("cannot write entry " + name, errno);
    if (::close(fd.release()) != 0) fail("cannot write entry " + name, errno);
    if (::rename(temp_path.c_str(), final_path.c_str()) != 0) {
      fail("cannot replace entry " + name, errno);
    }
  } catch (...) {
    ::unlink(temp_path.c_str());
    throw;
  }
}

bool StandinCredentialVault::remove(const std::string& service, const std::string& account) {
  check_unlocked();
  const auto name = vault_entry_name(service, account);
  const auto path = folder_ / name;
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  fail("cannot delete entry " + name, errno);
}

}  // namespace orvane::standin

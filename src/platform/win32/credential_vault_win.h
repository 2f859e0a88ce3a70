#pragma once

// The Credential Manager's limits and the layout of a secret in it, for the vault and its tests.
//
// One credential blob holds at most CREDENTIAL_BLOB_LIMIT bytes, whatever a header's constant
// says (some give 512). A longer secret is split across numbered credentials: the entry's own
// target name holds part 0, "<target>#1", "<target>#2", ... the rest. Every part starts with
// the write's generation (a random number fresh for each write) and its index; part 0 also says
// how many parts there are and how long the secret is. A reader takes a secret only when every
// part is present and of the same generation, so it never puts together parts of two writes.

#include <cstddef>
#include <string>

namespace orvane::win32 {

inline constexpr std::size_t CREDENTIAL_BLOB_LIMIT = 2560;
// version (1), generation (8), index (4)
inline constexpr std::size_t CREDENTIAL_PART_HEADER_BYTES = 13;
// ... and in part 0: the part count (4) and the secret's length (4)
inline constexpr std::size_t CREDENTIAL_FIRST_PART_HEADER_BYTES = 21;
// The longest secret that fits in a single credential.
inline constexpr std::size_t CREDENTIAL_SINGLE_PART_SECRET =
    CREDENTIAL_BLOB_LIMIT - CREDENTIAL_FIRST_PART_HEADER_BYTES;

// The target name of the entry (service, account): "<account>@<service>".
std::wstring credential_target(const std::string& service, const std::string& account);
// The target name of part `index` (0: the entry's own).
std::wstring credential_part_target(const std::wstring& target, unsigned index);

}  // namespace orvane::win32

#pragma once

// Comparison of secrets (the OAuth state, the extension's token and id) whose time does not tell
// a caller how much of a guess was right.

#include <string_view>

namespace orvane {

// Equal texts, compared in a time that depends only on their lengths, so a caller that guesses a
// secret learns nothing from how long the answer took.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace orvane

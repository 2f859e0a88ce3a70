// The input contract (tests/contract/input_contract.h) on the Windows API: input is a mouse
// movement this test sends through SendInput, which the system counts as the user's.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "contract/input_contract.h"
#include "platform/win32/win32_backends.h"

namespace orvane::contract {

struct Win32InputBackend {
  std::unique_ptr<platform::InputPort> make() { return win32::make_input_port(); }
  void give_input() {
    // One pixel there and back: input that leaves the pointer where it was.
    INPUT moves[2]{};
    for (INPUT& move : moves) {
      move.type = INPUT_MOUSE;
      move.mi.dwFlags = MOUSEEVENTF_MOVE;
    }
    moves[0].mi.dx = 1;
    moves[1].mi.dx = -1;
    ASSERT_EQ(::SendInput(2, moves, sizeof(INPUT)), 2u) << "SendInput failed";
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, InputContract, Win32InputBackend);

}  // namespace orvane::contract

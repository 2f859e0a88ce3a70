// The local server's port probe (server_socket.h) on Winsock: a listening port accepts, a port
// that only is bound refuses, and a refusal is told at once, not waited out.
#include <gtest/gtest.h>

#include <chrono>

#include "server_socket.h"
#include "support/raw_http_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(LoopbackPortProbe, TellsAListeningPortFromARefusingOne) {
  test::RawHttpServer listening;
  test::ClosedPort refusing;
  EXPECT_TRUE(loopback_port_accepts(listening.port(), 1000ms));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loopback_port_accepts(refusing.port(), 8000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

}  // namespace
}  // namespace orvane

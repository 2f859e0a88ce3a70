#pragma once

// What every HTTP client of the platform layer promises (platform/http_client.h), written once and
// run against each system's (libcurl, WinHTTP) over a real loopback server: instantiate
// HttpClientContract with a backend type that has
//   platform::HttpResponse exchange(method, url, headers, data, params, timeout, body);
// forwarding to the system's platform::http_exchange.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "support/raw_http_server.h"

namespace orvane::contract {

using platform::HttpHeaders;
using platform::HttpResponse;
using platform::HttpTransportError;
using platform::MAX_RESPONSE_BYTES;
using platform::QueryParams;
using platform::ResponseBody;
using test::RawAnswer;
using test::RawHttpServer;

template <class Backend>
class HttpClientContract : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  HttpResponse get(const std::string& url, Seconds timeout = Seconds(10),
                   ResponseBody body = ResponseBody::kept) {
    return backend.exchange("GET", url, {}, std::nullopt, {}, timeout, body);
  }

  // The failure of a GET that must not come back with a response; empty when it did.
  std::string transport_failure(const std::string& url, Seconds timeout = Seconds(10)) {
    try {
      const HttpResponse response = get(url, timeout);
      ADD_FAILURE() << url << " answered " << response.status;
      return "";
    } catch (const HttpTransportError& e) {
      return e.what();
    }
  }

  Backend backend;
};
TYPED_TEST_SUITE_P(HttpClientContract);

// An error status is an answer like any other, with its body.
TYPED_TEST_P(HttpClientContract, EveryStatusComesBackWithItsBody) {
  const struct {
    int status;
    std::string body;
    RawAnswer::Framing framing;
  } cases[] = {
      {200, R"({"ok": true})", RawAnswer::Framing::length},
      {404, "no such route", RawAnswer::Framing::length},
      {500, "broken \xC3\xBC", RawAnswer::Framing::chunked},
      {200, "", RawAnswer::Framing::length},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    RawHttpServer server({.status = c.status, .body = c.body, .framing = c.framing});
    const HttpResponse response = this->get(server.url("/status"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
}

TYPED_TEST_P(HttpClientContract, MethodHeadersAndBodyArriveAsSent) {
  static constexpr char kBytes[] =
      "\x00\x01\x7F\x80\xFF"
      "Zo\xC3\xAB \xE2\x9C\x93 {\"a\": 1}\r\n";
  const std::string binary(kBytes, sizeof kBytes - 1);
  const HttpHeaders headers{{"Authorization", "Bearer t0k3n-_.~"},
                            {"Content-Type", "application/octet-stream"},
                            {"X-Orvane-Case", "a b, c=d"}};
  const struct {
    std::string method;
    std::optional<std::string> data;
  } cases[] = {
      {"POST", binary},
      {"PUT", binary},
      {"PATCH", binary},
      {"DELETE", binary},
      {"GET", std::nullopt},
      // A POST without a body still says so: some servers refuse one without a length.
      {"POST", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.data ? " with a body" : " without a body"));
    RawHttpServer server;
    const HttpResponse response = this->backend.exchange(
        c.method, server.url("/upload"), headers, c.data, {}, Seconds(10), ResponseBody::kept);
    EXPECT_EQ(response.status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& got = requests[0];
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, "/upload");
    EXPECT_EQ(got.header("Authorization"), "Bearer t0k3n-_.~");
    EXPECT_EQ(got.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(got.header("X-Orvane-Case"), "a b, c=d");
    EXPECT_EQ(got.header("Expect"), std::nullopt) << "no 100-continue round trip";
    EXPECT_EQ(got.body, c.data.value_or(""));
    if (c.data) {
      EXPECT_EQ(got.header("Content-Length"), std::to_string(c.data->size()));
    } else if (c.method == "POST") {
      EXPECT_EQ(got.header("Content-Length"), "0");
    }
  }
}

TYPED_TEST_P(HttpClientContract, QueryParametersAreAppendedFormEncoded) {
  const struct {
    std::string path;
    QueryParams params;
    std::string target;
  } cases[] = {
      {"/events", {}, "/events"},
      {"/events", {{"a", "1 2"}, {"b", "\xC3\xA4&=/"}}, "/events?a=1+2&b=%C3%A4%26%3D%2F"},
      {"/events?page=2", {{"size", "10"}}, "/events?page=2&size=10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RawHttpServer server;
    this->backend.exchange("GET", server.url(c.path), {}, std::nullopt, c.params, Seconds(10),
                           ResponseBody::kept);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
  }
}

TYPED_TEST_P(HttpClientContract, ARefusedConnectionIsATransportErrorAtOnce) {
  test::ClosedPort closed;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(this->transport_failure(closed.url("/events"), Seconds(30)), "");
  // Far below the time-out: a refusal is not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A server that stops sending, before the answer or within it, or that trickles its body byte by
// byte, is given up on once the exchange's time is over.
TYPED_TEST_P(HttpClientContract, AnAnswerNotCompleteInTimeIsATransportError) {
  using Stall = RawAnswer::Stall;
  const std::string body(400, 'x');
  const struct {
    const char* what;
    RawAnswer answer;
  } cases[] = {
      {"never answers", {.body = body, .stall = Stall::before_status}},
      {"stops after the headers", {.body = body, .stall = Stall::after_headers}},
      {"stops within the body", {.body = body, .stall = Stall::after_half_body}},
      {"stops within a chunked body",
       {.body = body, .framing = RawAnswer::Framing::chunked, .stall = Stall::after_half_body}},
      // 40 s in all, every byte well within any per-read limit.
      {"trickles", {.body = body, .byte_pause = std::chrono::milliseconds(100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawHttpServer server(c.answer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(this->transport_failure(server.url("/slow"), Seconds(0.5)), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TYPED_TEST_P(HttpClientContract, AnswersUpToTheLimitAreReadAndLongerOnesRefused) {
  const std::string too_long =
      "answer longer than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes, not read further";
  for (const auto framing : {RawAnswer::Framing::length, RawAnswer::Framing::chunked}) {
    SCOPED_TRACE(framing == RawAnswer::Framing::length ? "Content-Length" : "chunked");
    std::string body(MAX_RESPONSE_BYTES, 'a');
    body.back() = 'z';
    {
      RawHttpServer exact({.body = body, .framing = framing});
      const HttpResponse response = this->get(exact.url("/big"));
      EXPECT_EQ(response.body.size(), MAX_RESPONSE_BYTES);
      EXPECT_EQ(response.body.back(), 'z');
    }
    body += 'b';
    RawHttpServer over({.body = body, .framing = framing});
    EXPECT_EQ(this->transport_failure(over.url("/big")), too_long);
  }
}

// The announced length alone refuses the answer: a client that went on to read the body would
// wait for it until its time-out instead.
TYPED_TEST_P(HttpClientContract, AnAnnouncedLengthAboveTheLimitIsRefusedBeforeTheBody) {
  RawHttpServer server(
      {.body = std::string(MAX_RESPONSE_BYTES + 1, 'a'), .stall = RawAnswer::Stall::after_headers});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      this->transport_failure(server.url("/big"), Seconds(20)),
      "answer longer than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes, not read further");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TYPED_TEST_P(HttpClientContract, ADiscardedBodyIsReadWhateverItsLength) {
  for (const auto framing : {RawAnswer::Framing::length, RawAnswer::Framing::chunked}) {
    RawHttpServer server(
        {.status = 202, .body = std::string(MAX_RESPONSE_BYTES + 1, 'a'), .framing = framing});
    const HttpResponse response = this->backend.exchange(
        "POST", server.url("/api/v2/logs"), {{"Content-Type", "application/json"}},
        std::string("[{}]"), {}, Seconds(10), ResponseBody::discarded);
    EXPECT_EQ(response.status, 202);
    EXPECT_EQ(response.body, "");
  }
}

TYPED_TEST_P(HttpClientContract, ARedirectIsTheAnswerAndIsNotFollowed) {
  RawHttpServer server({.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = "moved"});
  const HttpResponse response = this->get(server.url("/start"));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.body, "moved");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/start");
}

TYPED_TEST_P(HttpClientContract, OnlyHttpAndHttpsAreSpoken) {
  RawHttpServer server;
  const std::string port = std::to_string(server.port());
  for (const std::string& url :
       {"ftp://127.0.0.1:" + port + "/x", "gopher://127.0.0.1:" + port + "/x",
        std::string("file:///etc/hosts")}) {
    EXPECT_NE(this->transport_failure(url), "") << url;
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// TLS is the system's; a server that does not speak it ends the exchange as a transport error.
TYPED_TEST_P(HttpClientContract, AnHttpsExchangeWithAPlainServerIsATransportError) {
  RawHttpServer server;
  EXPECT_NE(this->transport_failure("https://127.0.0.1:" + std::to_string(server.port()) + "/",
                                    Seconds(2)),
            "");
}

REGISTER_TYPED_TEST_SUITE_P(HttpClientContract, EveryStatusComesBackWithItsBody,
                            MethodHeadersAndBodyArriveAsSent, QueryParametersAreAppendedFormEncoded,
                            ARefusedConnectionIsATransportErrorAtOnce,
                            AnAnswerNotCompleteInTimeIsATransportError,
                            AnswersUpToTheLimitAreReadAndLongerOnesRefused,
                            AnAnnouncedLengthAboveTheLimitIsRefusedBeforeTheBody,
                            ADiscardedBodyIsReadWhateverItsLength,
                            ARedirectIsTheAnswerAndIsNotFollowed, OnlyHttpAndHttpsAreSpoken,
                            AnHttpsExchangeWithAPlainServerIsATransportError);

}  // namespace orvane::contract

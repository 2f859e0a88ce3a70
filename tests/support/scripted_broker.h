#pragma once

// A content broker for tracker tests: answers each request with the next scripted answer (an
// error once the script is used up), records what was asked, and runs `after_each` after each
// answer, where a test moves its clock or stops the tracker.

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/com_messages.h"

namespace orvane::test {

class ScriptedBroker final : public ContentBroker {
 public:
  OutputQDict send_request(AppName app, const std::string& action, const Json&) override {
    requests.emplace_back(app, action);
    OutputQDict next = OutputQError("nothing scripted");
    if (!answers.empty()) {
      next = answers.front();
      answers.pop_front();
    }
    if (after_each) after_each();
    return next;
  }

  // Scripts a successful read of `props` (any of the readers' property records).
  template <class Props>
  void answer(const Props& props) {
    answers.push_back(OutputQSuccess(to_json_text(props.to_json())));
  }

  std::deque<OutputQDict> answers;
  std::vector<std::pair<AppName, std::string>> requests;
  std::function<void()> after_each;
};

}  // namespace orvane::test

#pragma once

// The change rule the document trackers (Word, Excel, PowerPoint) share, as a table of cases over
// one application's saved paths and unsaved placeholder names, and the check each case makes on a
// tracker's significant_change().

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

struct DocumentChangeCase {
  std::string prev;
  std::string curr;
  bool significant;
  // Both entries' doc_path and entry_id after a join (the same path included); none when the
  // change is significant and both entries keep their own.
  std::optional<std::string> joined_path;
};

// The cases every document application answers alike: `saved` and `other_saved` are saved
// paths, `unsaved` and `other_unsaved` the application's placeholder names.
inline std::vector<DocumentChangeCase> shared_document_change_cases(
    const std::string& saved, const std::string& other_saved, const std::string& unsaved,
    const std::string& other_unsaved) {
  return {
      {saved, saved, false, saved},
      // First save, and a failed read (empty path) before or after a good one: joined.
      {unsaved, saved, false, saved},
      {unsaved, "", false, unsaved},
      {"", other_unsaved, false, other_unsaved},
      {"", saved, false, saved},
      {saved, other_saved, true, std::nullopt},
      {unsaved, other_unsaved, true, std::nullopt},
      {saved, "", true, std::nullopt},
  };
}

// Entries whose content names their path, so that a join shows whose content was taken.
template <class Entry>
Entry document_entry_at(const std::string& path) {
  Entry e;
  e.doc_path = path;
  e.entry_id = path;
  e.content = "content of " + path;
  return e;
}

// Checks each case on fresh entries: the verdict, and after a join that both entries carry the
// joined path, unchanged (not lower-cased), as doc_path and entry_id and the same content.
template <class Tracker>
void expect_document_change_rule(Tracker& tracker, const std::vector<DocumentChangeCase>& cases) {
  using Entry = typename Tracker::EntryType;
  for (const DocumentChangeCase& c : cases) {
    SCOPED_TRACE("\"" + c.prev + "\" -> \"" + c.curr + "\"");
    Entry prev = document_entry_at<Entry>(c.prev);
    Entry curr = document_entry_at<Entry>(c.curr);
    EXPECT_EQ(tracker.significant_change(curr, prev), c.significant);
    const std::string prev_after = c.joined_path.value_or(c.prev);
    const std::string curr_after = c.joined_path.value_or(c.curr);
    EXPECT_EQ(prev.doc_path, prev_after);
    EXPECT_EQ(curr.doc_path, curr_after);
    EXPECT_EQ(prev.entry_id, prev_after);
    EXPECT_EQ(curr.entry_id, curr_after);
    if (c.joined_path) {
      EXPECT_EQ(curr.content, prev.content);
    }
  }
}

}  // namespace orvane::test

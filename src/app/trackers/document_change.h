#pragma once

// The change rule the document trackers (Word, Excel, PowerPoint) share: a sample continues the
// entry in progress while the document path stays the same, and also when an unsaved document is
// first saved or a failed read comes before or after a good one; the two samples are then joined.

#include <string>

namespace orvane {

enum class DocumentChange {
  same_path,              // the paths are equal
  current_took_previous,  // the current read failed: it now carries the previous document
  previous_took_current,  // first save, or a good read after a failed one
  significant,            // another document
};

// Compares two samples by doc_path with the entry kind's is_saved() and joins them where the rule
// says so: the joined entry takes the other's doc_path and content, and that doc_path, unchanged
// (not lower-cased), as entry_id.
template <class Entry>
DocumentChange compare_document_paths(Entry& curr, Entry& prev) {
  const std::string& c = curr.doc_path;
  const std::string& p = prev.doc_path;
  if (c == p) return DocumentChange::same_path;
  const bool joined =
      (!prev.is_saved() && (curr.is_saved() || c.empty())) || (!curr.is_saved() && p.empty());
  if (!joined) return DocumentChange::significant;
  if (c.empty()) {
    curr.doc_path = prev.doc_path;
    curr.content = prev.content;
    curr.entry_id = prev.doc_path;
    return DocumentChange::current_took_previous;
  }
  prev.doc_path = curr.doc_path;
  prev.content = curr.content;
  prev.entry_id = curr.doc_path;
  return DocumentChange::previous_took_current;
}

}  // namespace orvane

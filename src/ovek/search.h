#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ovek/errors.h"
#include "ovek/state.h"

namespace ovek {

inline constexpr std::uint32_t kSearchMatchLimit = 10'000;
inline constexpr std::uint32_t kSearchContextLines = 2;

struct SearchRequest {
  std::string query;
  bool case_sensitive = false;
  bool whole_word = false;
  bool is_regex = false;
  std::string include_globs;
  std::string exclude_globs;
  bool show_hidden = false;
};

// Appends the documents below `folder` in search order: depth first, the
// files of sub-folders before a folder's own files, each list sorted like
// the tree. Never follows links nor enters build and version-control
// folders; what cannot be listed is passed over.
void collect_search_files(const NativePath& folder, bool show_hidden, std::vector<NativePath>& list);

// How a search runs; the answer is the same whatever is chosen.
struct SearchEngine {
  // Files are read and matched on this many threads while the calling
  // thread walks the folder and writes the answer; 1 does all on the caller.
  unsigned threads = 1;
  // Whether vectorscan narrows the search to lines holding text every match
  // needs, where RE2 names such text and no plain byte search finds it.
  bool atom_filter = true;
};

// The pool size for the application: the machine's cores, at most four.
SearchEngine default_search_engine();

// The matching lines of every searched document below the open folder, as
// compact JSON {"files","matchCount","truncated"}; stops at 10,000 matches.
Result<std::string> search_in_folder(OvekState& state, const SearchRequest& request,
                                     const SearchEngine& engine = default_search_engine());

}  // namespace ovek

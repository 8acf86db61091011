#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct hs_database;
struct hs_scratch;

namespace re2 {
class RE2;
}

namespace ovek {

// Finds places where a match of a pattern may lie: text that every match
// holds (RE2's prefilter atoms, any one of which a match contains), looked
// for all at once by vectorscan. It only narrows the search; RE2 decides
// every match on the lines it points to.
class AtomFilter {
 public:
  // Null when RE2 names no atoms that every match holds, when an atom holds
  // a character whose case variants it cannot spell, or when vectorscan
  // refuses the pattern: the search then goes on without it.
  static std::shared_ptr<const AtomFilter> build(const re2::RE2& pattern);

  ~AtomFilter();
  AtomFilter(const AtomFilter&) = delete;
  AtomFilter& operator=(const AtomFilter&) = delete;

  // One per thread: vectorscan's scratch space is not shared.
  class Scanner {
   public:
    explicit Scanner(const AtomFilter& filter);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The offset of the last byte of the first atom found wholly within
    // bytes [from, end), or npos.
    std::size_t find(std::string_view bytes, std::size_t from);

   private:
    const AtomFilter& filter_;
    hs_scratch* scratch_ = nullptr;
  };

 private:
  explicit AtomFilter(hs_database* database) : database_(database) {}

  hs_database* database_;
};

}  // namespace ovek

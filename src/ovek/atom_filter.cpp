#include "ovek/atom_filter.h"

#include <hs/hs.h>
#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <cstdio>
#include <vector>

#include "ovek/regex.h"

namespace ovek {
namespace {

// Shorter atoms are too common in text to narrow the search; RE2 leaves a
// pattern unfiltered rather than drop one from an alternation.
constexpr int kShortestAtom = 3;

void append_byte(std::string& out, unsigned char byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// Whether a character has no case variants: the atom's own bytes are then
// all that can stand for it.
bool is_caseless(char32_t code_point) {
  return (code_point >= 0x2E80 && code_point <= 0xD7FF) || code_point >= 0x1F000;
}

// Atoms are in lower case: RE2 looks for them in text it lowered, where
// "K" and U+212A KELVIN SIGN both read "k", "S" and U+017F LONG S read
// "s", and U+0130 (capital I with a dot) may read "i". The expression
// spells each such character in every form that lowers to it. False when
// a character's forms are not known.
bool append_atom(std::string& out, std::string_view atom) {
  for (std::size_t at = 0; at < atom.size();) {
    const auto byte = static_cast<unsigned char>(atom[at]);
    if (byte < 0x80) {
      if (byte == 'k') {
        out += R"((?:[kK]|\xE2\x84\xAA))";
      } else if (byte == 's') {
        out += R"((?:[sS]|\xC5\xBF))";
      } else if (byte == 'i') {
        out += R"((?:[iI]|\xC4\xB0))";
      } else if (byte >= 'a' && byte <= 'z') {
        out += '[';
        out += static_cast<char>(byte);
        out += static_cast<char>(byte - 'a' + 'A');
        out += ']';
      } else {
        append_byte(out, byte);
      }
      ++at;
      continue;
    }
    std::size_t length = 0;
    const char32_t code_point = decode_utf8_at(atom, at, length);
    if (!is_caseless(code_point)) return false;
    for (std::size_t k = 0; k < length; ++k) append_byte(out, static_cast<unsigned char>(atom[at + k]));
    at += length;
  }
  return true;
}

struct ScanState {
  std::size_t last_byte = std::string_view::npos;
};

int on_match(unsigned int, unsigned long long, unsigned long long to, unsigned int, void* context) {
  static_cast<ScanState*>(context)->last_byte = static_cast<std::size_t>(to) - 1;
  return 1;
}

}  // namespace

std::shared_ptr<const AtomFilter> AtomFilter::build(const RE2& pattern) {
  re2::FilteredRE2 prefilter(kShortestAtom);
  int id = 0;
  if (prefilter.Add(pattern.pattern(), pattern.options(), &id) != RE2::NoError) return nullptr;
  std::vector<std::string> atoms;
  prefilter.Compile(&atoms);
  if (atoms.empty()) return nullptr;
  // A pattern that passes with no atom found is one RE2 could not filter.
  std::vector<int> passing;
  prefilter.AllPotentials({}, &passing);
  if (!passing.empty()) return nullptr;

  std::string expression;
  for (const std::string& atom : atoms) {
    if (!expression.empty()) expression += '|';
    if (!append_atom(expression, atom)) return nullptr;
  }
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile(expression.c_str(), 0, HS_MODE_BLOCK, nullptr, &database, &error) != HS_SUCCESS) {
    hs_free_compile_error(error);
    return nullptr;
  }
  return std::shared_ptr<const AtomFilter>(new AtomFilter(database));
}

AtomFilter::~AtomFilter() { hs_free_database(database_); }

AtomFilter::Scanner::Scanner(const AtomFilter& filter) : filter_(filter) {
  if (hs_alloc_scratch(filter.database_, &scratch_) != HS_SUCCESS) scratch_ = nullptr;
}

AtomFilter::Scanner::~Scanner() { hs_free_scratch(scratch_); }

std::size_t AtomFilter::Scanner::find(std::string_view bytes, std::size_t from) {
  if (from >= bytes.size()) return std::string_view::npos;
  // Without scratch space (out of memory) every line is a candidate, and RE2 alone decides.
  if (scratch_ == nullptr) return from;
  // Vectorscan reports matches in the order they end, so the first one
  // reported is the first there is.
  ScanState state;
  hs_scan(filter_.database_, bytes.data() + from, static_cast<unsigned int>(bytes.size() - from), 0, scratch_,
          on_match, &state);
  return state.last_byte == std::string_view::npos ? state.last_byte : from + state.last_byte;
}

}  // namespace ovek

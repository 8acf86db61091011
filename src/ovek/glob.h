#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ovek/errors.h"

namespace re2 {
class RE2;
}

namespace ovek {

// Comma-separated path patterns compiled into one case-insensitive RE2.
class GlobSet {
 public:
  explicit GlobSet(std::unique_ptr<re2::RE2> pattern);
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;
  ~GlobSet();

  // `relative_path` uses "/" between components.
  bool matches(std::string_view relative_path) const;

 private:
  std::unique_ptr<re2::RE2> pattern_;
};

// No filter (nullopt) when `text` holds no pattern; each piece P also
// matches as any tail of the path and as any folder above a file.
// Fails with "invalidGlob: error parsing glob '<piece>': <problem>".
Result<std::optional<GlobSet>> build_glob_set(std::string_view text);

}  // namespace ovek

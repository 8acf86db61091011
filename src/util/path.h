#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovek::util {

// True when `path` is `root` or lies below it, compared component by
// component (so /a/bc is not inside /a/b). Both must be canonical.
bool path_is_within(std::string_view path, std::string_view root);

// `path` with `from` (a canonical prefix per path_is_within) replaced by `to`.
std::string rebase_path(std::string_view path, std::string_view from, std::string_view to);

// The path's components, without empty and "." ones ("/a//./b" → a, b).
std::vector<std::string_view> path_components(std::string_view path);

// The last component, or empty when there is none.
std::string_view file_name_of(std::string_view path);

// The system reads a path only up to a NUL character and would act on a shorter one.
bool has_nul(std::string_view path);

// The user's home folder: $HOME when set, else the password database's; empty when neither names one.
std::string home_folder();

// "/a" + "b" → "/a/b"; "/" + "b" → "/b".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace ovek::util

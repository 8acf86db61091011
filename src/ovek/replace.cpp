#include "ovek/replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "ovek/documents.h"
#include "ovek/file_reader.h"
#include "ovek/path_auth.h"
#include "util/atomic_write.h"
#include "util/utf8.h"

namespace ovek {
namespace {

bool is_reference_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view group_text(const SearchRegex& pattern, const RegexMatch& match, std::string_view reference) {
  std::size_t index = 0;
  if (!reference.empty() && std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto [end, problem] = std::from_chars(reference.data(), reference.data() + reference.size(), index);
    if (problem != std::errc() || index >= pattern.group_count()) return {};
  } else {
    const int named = pattern.named_group(reference);
    if (named < 0) return {};
    index = static_cast<std::size_t>(named);
  }
  return match.groups[index];
}

// "$$" is "$"; "${name}" or "$" + the longest run of [A-Za-z0-9_] names a
// group (digits only: its number); a "$" without a reference stays.
void expand(std::string& out, std::string_view replacement, const SearchRegex& pattern, const RegexMatch& match) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    if (c != '$' || i + 1 == replacement.size()) {
      out += c;
      continue;
    }
    if (replacement[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    if (replacement[i + 1] == '{') {
      const std::size_t close = replacement.find('}', i + 2);
      if (close == std::string_view::npos) {
        out += c;
        continue;
      }
      out += group_text(pattern, match, replacement.substr(i + 2, close - i - 2));
      i = close;
      continue;
    }
    std::size_t end = i + 1;
    while (end < replacement.size() && is_reference_char(replacement[end])) ++end;
    if (end == i + 1) {
      out += c;
      continue;
    }
    out += group_text(pattern, match, replacement.substr(i + 1, end - i - 1));
    i = end - 1;
  }
}

}  // namespace

ReplacedText replace_in_text(std::string_view text, const SearchRegex& pattern, std::string_view replacement,
                             bool is_regex, const std::optional<std::vector<std::uint32_t>>& occurrences) {
  std::vector<std::uint32_t> chosen;
  if (occurrences) {
    chosen = *occurrences;
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (chosen.empty()) return {std::string(text), 0};
  }
  ReplacedText result;
  RegexMatch match;
  std::size_t copied = 0;
  std::size_t from = 0;
  std::size_t last_end = std::string_view::npos;
  std::uint32_t ordinal = 0;
  AsciiLines ascii(text);
  while (from <= text.size() && pattern.find(text, from, match, is_regex, ascii)) {
    if (match.start == match.end && match.start == last_end) {
      // An empty match right where the last one ended does not count.
      std::size_t length = 1;
      if (match.start < text.size()) decode_utf8_at(text, match.start, length);
      from = match.start + length;
      continue;
    }
    ++ordinal;
    if (!occurrences || std::binary_search(chosen.begin(), chosen.end(), ordinal)) {
      result.text.append(text.substr(copied, match.start - copied));
      if (is_regex) {
        expand(result.text, replacement, pattern, match);
      } else {
        result.text.append(replacement);
      }
      copied = match.end;
      ++result.count;
    }
    last_end = match.end;
    from = match.end;
  }
  if (result.count == 0) return {std::string(text), 0};
  result.text.append(text.substr(copied));
  return result;
}

Result<std::uint32_t> replace_in_file(OvekState& state, const ReplaceRequest& request) {
  std::optional<NativePath> root;
  {
    auto slot = state.root.lock();
    if (!slot) return fail(error::kLockPoisoned);
    root = **slot;
  }
  if (!root) return fail(error::kNoWorkspace);
  if (request.query.empty()) return 0u;

  const auto entry = validate_document_write(request.path, root, std::nullopt);
  if (!entry) return std::unexpected(entry.error());
  const auto size_of = [&](struct stat& info) {
    return fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  };
  struct stat info {};
  if (!size_of(info)) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(error::kNotFound);
    return fail_os(error::kReadFailed, errno);
  }
  if (!S_ISREG(info.st_mode)) return fail(error::kNotFound);
  const auto too_large = [](std::uint64_t size) {
    return fail(error::kTooLarge, std::to_string(size) + " > " + std::to_string(kTextDocumentLimit) + " bytes");
  };
  if (static_cast<std::uint64_t>(info.st_size) > kTextDocumentLimit) return too_large(info.st_size);

  FileReader reader(kTextDocumentLimit);
  std::string_view bytes;
  int error_number = 0;
  switch (reader.read(entry->folder.get(), entry->name.c_str(), bytes, error_number)) {
    case FileReader::Outcome::kFailed: return fail_os(error::kReadFailed, error_number);
    case FileReader::Outcome::kTooLarge:
      return too_large(size_of(info) ? static_cast<std::uint64_t>(info.st_size) : bytes.size());
    case FileReader::Outcome::kRead: break;
  }
  if (!util::is_valid_utf8(bytes)) return fail(error::kNotUtf8);

  const auto pattern = build_search_regex(request.query, request.case_sensitive, request.whole_word, request.is_regex);
  if (!pattern) return std::unexpected(pattern.error());
  const ReplacedText replaced =
      replace_in_text(bytes, *pattern, request.replacement, request.is_regex, request.occurrences);
  if (replaced.count == 0) return 0u;
  if (auto written = util::write_file_atomically_at(entry->folder.get(), entry->name, replaced.text); !written) {
    return fail_os(error::kWriteFailed, written.error());
  }
  return replaced.count;
}

}  // namespace ovek

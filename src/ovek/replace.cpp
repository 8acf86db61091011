/*
 * Replaces a query's matches in documents of the open folder, in one file or in many. Each file
 * takes the same path: `load_document` checks and reads it, then `write_replaced` builds the new
 * text with `replace_in_text` and writes it if anything was replaced. The loaded text is a view
 * into the reader's buffer, so a document must be finished before its reader reads the next. For
 * many files, threads claim batches from an atomic counter and share the totals, the report
 * callback and the first exception under one mutex.
 */
#include "ovek/replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "ovek/documents.h"
#include "ovek/file_reader.h"
#include "ovek/path_auth.h"
#include "util/atomic_write.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace ovek {
namespace {

// ASCII only, so any byte of a multi-byte UTF-8 character ends a reference: "$1é" is group 1
// followed by "é".
bool is_reference_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Needs a match found with its groups filled. An unknown name or a number past the last group
// gives empty text, not an error.
std::string_view group_text(const SearchRegex& pattern, const RegexMatch& match, std::string_view reference) {
  std::size_t index = 0;
  // All the digits form one number: with groups 0 and 1 only, "$10" is empty, not group 1 followed
  // by "0".
  if (!reference.empty() && std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto [end, problem] = std::from_chars(reference.data(), reference.data() + reference.size(), index);
    // A number too large for `index` leaves it at 0, so without the check on `problem` it would
    // insert the whole match.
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
      // Without a closing brace only the "$" is copied here and scanning goes on at "{", so
      // "${a$1" still expands its "$1".
      if (close == std::string_view::npos) {
        out += c;
        continue;
      }
      out += group_text(pattern, match, replacement.substr(i + 2, close - i - 2));
      i = close;
      continue;
    }
    // The run is greedy: "$1_x" asks for a group named "1_x", while "${1}_x" is group 1 followed
    // by "_x".
    std::size_t end = i + 1;
    while (end < replacement.size() && is_reference_char(replacement[end])) ++end;
    if (end == i + 1) {
      out += c;
      continue;
    }
    out += group_text(pattern, match, replacement.substr(i + 1, end - i - 1));
    // One short of `end`, as the loop's own increment steps onto the first character after the
    // reference.
    i = end - 1;
  }
}

// Answers a copy of the path, so the lock is held only for this call and not during the disk work
// that follows.
Result<NativePath> open_folder(OvekState& state) {
  auto slot = state.root.lock();
  if (!slot) return fail(error::kLockPoisoned);
  if (!**slot) return fail(error::kNoWorkspace);
  return ***slot;
}

// A document of the open folder, checked and read for replacing.
struct LoadedDocument {
  ScopedEntry entry;
  // In the reader's buffer, until its next read.
  std::string_view text;
};

Result<LoadedDocument> load_document(std::string_view path, const NativePath& root, FileReader& reader) {
  auto entry = validate_document_write(path, root, std::nullopt);
  if (!entry) return std::unexpected(entry.error());
  // Looks the name up in the folder already opened by the check, without following a link: a link
  // is then not a regular file and is answered as not found.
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
  // Refuses a large file before reading it; one that grows after this check is caught by the
  // reader's own limit below.
  if (static_cast<std::uint64_t>(info.st_size) > kTextDocumentLimit) return too_large(info.st_size);

  std::string_view bytes;
  int error_number = 0;
  switch (reader.read(entry->folder.get(), entry->name.c_str(), bytes, error_number)) {
    case FileReader::Outcome::kFailed: return fail_os(error::kReadFailed, error_number);
    case FileReader::Outcome::kTooLarge:
      // The first size is out of date here, so the file is measured again for the message.
      return too_large(size_of(info) ? static_cast<std::uint64_t>(info.st_size) : bytes.size());
    case FileReader::Outcome::kRead: break;
  }
  // Matching and stepping by character both require valid UTF-8.
  if (!util::is_valid_utf8(bytes)) return fail(error::kNotUtf8);
  return LoadedDocument{std::move(*entry), bytes};
}

// Writes nothing when no match is replaced.
Result<std::uint32_t> write_replaced(const LoadedDocument& document, const SearchRegex& pattern,
                                     std::string_view replacement, bool is_regex,
                                     const std::optional<std::vector<std::uint32_t>>& occurrences,
                                     const util::WriteHooks& hooks) {
  const ReplacedText replaced = replace_in_text(document.text, pattern, replacement, is_regex, occurrences);
  // The count is of matches, not of changed bytes: a replacement equal to what it replaces still
  // writes the file.
  if (replaced.count == 0) return 0u;
  if (auto written = util::write_file_atomically_at(document.entry.folder.get(), document.entry.name, replaced.text,
                                                    hooks);
      !written) {
    return fail_os(error::kWriteFailed, written.error());
  }
  return replaced.count;
}

// Enough files per report that the page is not flooded, few enough that
// their folders are flushed together.
constexpr std::size_t kBatchFiles = 32;


}  // namespace

ReplacedText replace_in_text(std::string_view text, const SearchRegex& pattern, std::string_view replacement,
                             bool is_regex, const std::optional<std::vector<std::uint32_t>>& occurrences) {
  std::vector<std::uint32_t> chosen;
  if (occurrences) {
    chosen = *occurrences;
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // An empty list chooses nothing, whereas no list at all chooses every match.
    if (chosen.empty()) return {std::string(text), 0};
  }
  ReplacedText result;
  RegexMatch match;
  // End of the last replaced match. Matches not chosen leave it alone, so they are copied along
  // with the text around them.
  std::size_t copied = 0;
  std::size_t from = 0;
  std::size_t last_end = std::string_view::npos;
  std::uint32_t ordinal = 0;
  AsciiLines ascii(text);
  // `from` may equal the size, so that an empty match at the very end is found.
  while (from <= text.size() && pattern.find(text, from, match, is_regex, ascii)) {
    // "a*" replaced by "X" in "baac" gives "XbXcX": the empty matches at 0 and 4 count, but the
    // one at 3, where "aa" ended, does not.
    if (match.start == match.end && match.start == last_end) {
      // An empty match right where the last one ended does not count.
      std::size_t length = 1;
      // Steps over a whole character, so the search never resumes inside one. At the end of the
      // text the length stays 1, which takes `from` past the size and ends the loop.
      if (match.start < text.size()) decode_utf8_at(text, match.start, length);
      from = match.start + length;
      continue;
    }
    // Matches not chosen are numbered too, so an ordinal does not depend on which others are
    // replaced.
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
  const auto root = open_folder(state);
  if (!root) return std::unexpected(root.error());
  // Answered before the document is looked at, though a missing workspace is still an error.
  if (request.query.empty()) return 0u;
  FileReader reader(kTextDocumentLimit);
  const auto document = load_document(request.path, *root, reader);
  if (!document) return std::unexpected(document.error());
  const auto pattern = build_search_regex(request.query, request.case_sensitive, request.whole_word, request.is_regex);
  if (!pattern) return std::unexpected(pattern.error());
  return write_replaced(*document, *pattern, request.replacement, request.is_regex, request.occurrences, {});
}

Result<ReplaceTotals> replace_in_files(OvekState& state, const ReplaceFilesRequest& request,
                                       const std::function<void(std::span<const FileOutcome>)>& report,
                                       unsigned threads) {
  const auto root = open_folder(state);
  if (!root) return std::unexpected(root.error());
  ReplaceTotals totals;
  if (request.query.empty()) return totals;
  const auto pattern = build_search_regex(request.query, request.case_sensitive, request.whole_word, request.is_regex);
  if (!pattern) return std::unexpected(pattern.error());

  const auto& targets = request.targets;
  // Rounded up: 70 targets make batches of 32, 32 and 6. No targets make no batch, and `report` is
  // not called.
  const std::size_t batches = (targets.size() + kBatchFiles - 1) / kBatchFiles;
  std::atomic<std::size_t> next_batch = 0;
  std::mutex reporting;
  std::exception_ptr failure;
  const auto work = [&] {
    // One reader per thread, since each loaded text lives in its reader's buffer.
    FileReader reader(kTextDocumentLimit);
    std::vector<FileOutcome> outcomes;
    for (std::size_t batch = next_batch++; batch < batches; batch = next_batch++) {
      outcomes.clear();
      // The folders renamed into, by path: each is flushed once for the whole batch.
      std::map<std::string, util::UniqueFd, std::less<>> written_folders;
      const std::size_t end = std::min(targets.size(), (batch + 1) * kBatchFiles);
      for (std::size_t i = batch * kBatchFiles; i < end; ++i) {
        auto document = load_document(targets[i].path, *root, reader);
        if (!document) {
          outcomes.push_back({targets[i].path, std::unexpected(document.error())});
          continue;
        }
        auto count = write_replaced(*document, *pattern, request.replacement, request.is_regex,
                                    targets[i].occurrences, {.before_rename = {}, .defer_folder_sync = true});
        if (count && *count > 0) {
          const std::string_view path = document->entry.path;
          // Keeps the first descriptor for each folder; a later one for the same path is not moved
          // and closes with its document.
          written_folders.try_emplace(std::string(path.substr(0, path.rfind('/'))), std::move(document->entry.folder));
        }
        outcomes.push_back({targets[i].path, std::move(count)});
      }
      // Done before taking the lock, so other threads can report while this one waits on the disk.
      for (const auto& [path, folder] : written_folders) util::sync_folder(folder.get());
      // Guards the totals and keeps calls of `report` from overlapping; a slow `report` therefore
      // holds up the other threads.
      const std::lock_guard hold(reporting);
      for (const auto& outcome : outcomes) {
        if (!outcome.count) {
          ++totals.files_failed;
        } else if (*outcome.count > 0) {
          ++totals.files_changed;
          totals.replaced += *outcome.count;
        }
      }
      report(outcomes);
    }
  };
  // An exception must not end a helper thread (that would end the process): the caller rethrows it.
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      // Unwinding has already released the lock if `report` threw, so taking it again cannot
      // deadlock. Only the thread that threw stops; the others go on claiming batches, and files
      // already written stay changed.
      const std::lock_guard hold(reporting);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    // Counts from 1 because the caller works too: 4 threads and 3 batches start 2 helpers.
    for (unsigned i = 1; i < threads && i < batches; ++i) helpers.emplace_back(guarded);
    guarded();
  }
  // The helpers were joined at the end of the block above, so `failure` and `totals` are read
  // without the lock.
  if (failure) std::rethrow_exception(failure);
  return totals;
}

}  // namespace ovek

#include "ovek/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ovek/atom_filter.h"
#include "ovek/documents.h"
#include "ovek/file_reader.h"
#include "ovek/glob.h"
#include "ovek/path_auth.h"
#include "ovek/regex.h"
#include "ovek/skipped_folders.h"
#include "util/folder.h"
#include "util/json_writer.h"
#include "util/path.h"
#include "util/sort_key.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace ovek {
namespace {

struct Entry {
  util::NameSortKey key;
  std::string name;
};

void sort_entries(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

void append_number(std::string& out, std::uint32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// UTF-16 code units in `bytes` (valid UTF-8): one per character, two for
// characters beyond U+FFFF (4-byte sequences).
std::uint32_t utf16_length(std::string_view bytes) {
  std::uint32_t units = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

// The offset of the byte of `literal` least likely in prose: ASCII by
// English letter frequency (space and "e" most common), UTF-8 lead bytes as
// common, other bytes (capitals, digits, punctuation, continuation bytes)
// as rare.
std::size_t rarest_byte(std::string_view literal) {
  constexpr std::string_view kCommonFirst = " etaoinshrdlcumwfgypbvkjxqz";
  const auto commonness = [&](unsigned char byte) -> std::size_t {
    const std::size_t rank = kCommonFirst.find(static_cast<char>(byte));
    if (rank != std::string_view::npos) return kCommonFirst.size() - rank + 1;
    return byte >= 0xC2 && byte <= 0xF4 ? kCommonFirst.size() : 0;
  };
  std::size_t best = 0;
  for (std::size_t k = 1; k < literal.size(); ++k) {
    if (commonness(static_cast<unsigned char>(literal[k])) < commonness(static_cast<unsigned char>(literal[best]))) {
      best = k;
    }
  }
  return best;
}

struct Range {
  std::uint32_t utf16_start;
  std::uint32_t utf16_end;
};

// Searches one file's bytes line by line and writes its result entry.
class FileSearch {
 public:
  FileSearch(const SearchRegex& regex, const AtomFilter* atoms)
      : regex_(regex),
        anchor_offset_(rarest_byte(regex.exact_bytes())),
        atoms_(atoms == nullptr ? nullptr : std::make_unique<AtomFilter::Scanner>(*atoms)) {}

  // Appends the file's SearchFileResult to `out` (after a comma unless it
  // is the first) and answers its match count, at most `budget`.
  std::uint32_t run(std::string_view bytes, std::uint32_t budget, const NativePath& folder, std::string_view name,
                    bool first, std::string& out) {
    bytes_ = bytes;
    lower_at_ = kUnknown;
    upper_at_ = kUnknown;
    std::size_t start = 0;
    std::size_t end = 0;
    if (bytes.empty() || !next_candidate(0, start, end)) return 0;
    // Lines are numbered only once the file has a match: most files that
    // pass the filter have none, and indexing every line cost more than
    // matching the few candidate lines.
    line_starts_.clear();
    hit_lines_.clear();
    ranges_.clear();
    range_ends_.clear();
    count_ = 0;
    if (regex_.is_literal() && !atoms_) {
      match_literal(start, end, budget);
    } else {
      match_candidate_lines(start, end, budget);
    }
    // Only a file with a match needs checking: the answer is the same, and
    // most files have none.
    if (count_ == 0 || !util::is_valid_utf8(bytes)) return 0;
    write_entry(util::join_path(folder, name), first, out);
    return count_;
  }

 private:
  // The next line filter match at or after `from`: a byte search for a
  // case-sensitive literal, an ASCII search ignoring case for other text
  // every match needs (a whole literal, or a line worth matching), the
  // last byte of an atom where vectorscan looks for them, RE2 otherwise.
  bool next_candidate(std::size_t from, std::size_t& start, std::size_t& end) {
    if (from > bytes_.size()) return false;
    const std::string_view literal = regex_.exact_bytes();
    if (!literal.empty()) {
      start = find_exact(from);
      end = start + literal.size();
      return start != std::string_view::npos;
    }
    if (!regex_.required_ascii().empty()) {
      start = find_folded(from);
      end = start + regex_.required_ascii().size();
      return start != std::string_view::npos;
    }
    if (atoms_) {
      start = atoms_->find(bytes_, from);
      end = start + 1;
      return start != std::string_view::npos;
    }
    re2::StringPiece hit;
    if (!regex_.line_filter().Match(bytes_, from, bytes_.size(), RE2::UNANCHORED, &hit, 1)) return false;
    start = static_cast<std::size_t>(hit.data() - bytes_.data());
    end = start + hit.size();
    return true;
  }

  // exact_bytes() at or after `from`: its rarest byte is looked for, then
  // the whole text compared around it.
  std::size_t find_exact(std::size_t from) const {
    const std::string_view literal = regex_.exact_bytes();
    const char anchor = literal[anchor_offset_];
    for (std::size_t search_from = from + anchor_offset_; search_from < bytes_.size();) {
      const std::size_t at = find_byte(anchor, search_from);
      if (at == std::string_view::npos) return std::string_view::npos;
      const std::size_t start = at - anchor_offset_;
      if (start + literal.size() > bytes_.size()) return std::string_view::npos;
      if (std::memcmp(bytes_.data() + start, literal.data(), literal.size()) == 0) return start;
      search_from = at + 1;
    }
    return std::string_view::npos;
  }

  std::size_t find_byte(char byte, std::size_t from) const {
    const void* at = std::memchr(bytes_.data() + from, byte, bytes_.size() - from);
    return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - bytes_.data());
  }

  // required_ascii() at or after `from`, ignoring ASCII case. A leading
  // letter is looked for in both cases, each position kept until passed.
  std::size_t find_folded(std::size_t from) {
    const std::string_view atom = regex_.required_ascii();
    const char first = atom[0];
    const bool letter = first >= 'a' && first <= 'z';
    while (from < bytes_.size()) {
      std::size_t at = 0;
      if (letter) {
        if (lower_at_ == kUnknown || (lower_at_ != std::string_view::npos && lower_at_ < from)) lower_at_ = find_byte(first, from);
        if (upper_at_ == kUnknown || (upper_at_ != std::string_view::npos && upper_at_ < from)) {
          upper_at_ = find_byte(static_cast<char>(first - 'a' + 'A'), from);
        }
        at = std::min(lower_at_, upper_at_);
      } else {
        at = find_byte(first, from);
      }
      if (at == std::string_view::npos || at + atom.size() > bytes_.size()) return std::string_view::npos;
      bool same = true;
      for (std::size_t k = 1; k < atom.size() && same; ++k) {
        char c = bytes_[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == atom[k];
      }
      if (same) return at;
      from = at + 1;
    }
    return std::string_view::npos;
  }

  // The start of the line holding byte `at`, looking no further back than `floor`.
  std::size_t line_start_of(std::size_t at, std::size_t floor) const {
    const void* feed = memrchr(bytes_.data() + floor, '\n', at - floor);
    return feed == nullptr ? floor : static_cast<std::size_t>(static_cast<const char*>(feed) - bytes_.data()) + 1;
  }

  // The line feed ending the line that holds byte `at`, or the end of the bytes.
  std::size_t line_feed_after(std::size_t at) const {
    const std::size_t feed = find_byte('\n', at);
    return feed == std::string_view::npos ? bytes_.size() : feed;
  }

  // Where the text of a line ending at `feed` stops: a carriage return
  // right before the line feed belongs to the terminator.
  std::size_t text_end(std::size_t line_start, std::size_t feed) const {
    return feed < bytes_.size() && feed > line_start && bytes_[feed - 1] == '\r' ? feed - 1 : feed;
  }

  void index_lines() {
    line_starts_.push_back(0);
    const char* data = bytes_.data();
    const char* stop = data + bytes_.size();
    for (const char* at = data; (at = static_cast<const char*>(std::memchr(at, '\n', stop - at))) != nullptr;) {
      ++at;
      if (at == stop) break;
      line_starts_.push_back(static_cast<std::uint32_t>(at - data));
    }
  }

  std::size_t line_of(std::size_t byte_offset) {
    if (line_starts_.empty()) index_lines();
    const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte_offset);
    return static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  }

  // Line `k` without its terminator: "\n", or "\r\n" as a whole.
  std::string_view line_text(std::size_t k) const {
    const std::size_t start = line_starts_[k];
    std::size_t end = k + 1 < line_starts_.size() ? line_starts_[k + 1] : bytes_.size();
    if (end > start && bytes_[end - 1] == '\n') {
      --end;
      if (end > start && bytes_[end - 1] == '\r') --end;
    }
    return bytes_.substr(start, end - start);
  }

  // Each line the filter hits is matched again on its own with the real
  // per-line rules; the search then goes on at the next line.
  void match_candidate_lines(std::size_t start, std::size_t end, std::uint32_t budget) {
    std::size_t line = 0;
    for (;;) {
      line = line_start_of(start, line);
      const std::size_t last_feed = line_feed_after(end > start ? end - 1 : start);
      while (line <= last_feed && line < bytes_.size() && count_ < budget) {
        const std::size_t feed = line_feed_after(line);
        match_line(line, text_end(line, feed), budget);
        line = feed + 1;
      }
      if (count_ >= budget || line >= bytes_.size()) return;
      if (!next_candidate(line, start, end)) return;
    }
  }

  // Matches the line whose text is bytes [line_start, line_end).
  void match_line(std::size_t line_start, std::size_t line_end, std::uint32_t budget) {
    const std::string_view text = bytes_.substr(line_start, line_end - line_start);
    AsciiLines ascii(text);
    std::size_t from = 0;
    while (from <= text.size() && regex_.find(text, from, match_, false, ascii)) {
      if (match_.start == match_.end) {
        // Empty matches are not results; one right after a match is not
        // even a match, and the search resumes a character further on.
        std::size_t length = 1;
        if (match_.start < text.size()) decode_utf8_at(text, match_.start, length);
        from = match_.start + length;
        continue;
      }
      if (count_ == budget) break;
      add_range(line_start + match_.start, line_start + match_.end);
      from = match_.end;
    }
  }

  // Filter matches of a literal are checked where they are, without
  // matching their line again. A match lies within its line unless it
  // holds a line feed or ends with the carriage return of a CRLF; line
  // feeds and carriage returns are not word characters, so the boundaries
  // read the same in the whole bytes as in the line.
  void match_literal(std::size_t start, std::size_t end, std::uint32_t budget) {
    do {
      const bool within_line = std::memchr(bytes_.data() + start, '\n', end - start) == nullptr &&
                               !(end < bytes_.size() && bytes_[end] == '\n' && bytes_[end - 1] == '\r');
      if (within_line && (!regex_.whole_word() ||
                          (is_word_boundary(bytes_, start) && is_word_boundary(bytes_, end)))) {
        if (count_ == budget) return;
        add_range(start, end);
        start = end;
      } else {
        std::size_t length = 1;
        if (start < bytes_.size()) decode_utf8_at(bytes_, start, length);
        start += length;
      }
    } while (next_candidate(start, start, end));
  }

  // Records the match [start, end) (byte offsets in the file).
  void add_range(std::size_t start, std::size_t end) {
    const std::size_t k = line_of(start);
    if (hit_lines_.empty() || hit_lines_.back() != k) {
      hit_lines_.push_back(static_cast<std::uint32_t>(k));
      range_ends_.push_back(ranges_.size());
      utf16_byte_ = line_starts_[k];
      utf16_offset_ = 0;
    }
    utf16_offset_ += utf16_length(bytes_.substr(utf16_byte_, start - utf16_byte_));
    const std::uint32_t utf16_start = utf16_offset_;
    utf16_offset_ += utf16_length(bytes_.substr(start, end - start));
    utf16_byte_ = end;
    ranges_.push_back({utf16_start, utf16_offset_});
    range_ends_.back() = ranges_.size();
    ++count_;
  }

  void write_line(std::size_t k, std::size_t first_range, std::size_t end_range, std::string& out) const {
    out += "{\"line\":";
    append_number(out, static_cast<std::uint32_t>(k + 1));
    out += ",\"text\":";
    util::append_json_string(out, line_text(k));
    out += ",\"ranges\":[";
    for (std::size_t r = first_range; r < end_range; ++r) {
      if (r > first_range) out += ',';
      out += '[';
      append_number(out, ranges_[r].utf16_start);
      out += ',';
      append_number(out, ranges_[r].utf16_end);
      out += ']';
    }
    out += "]}";
  }

  void write_entry(const NativePath& path, bool first, std::string& out) const {
    if (!first) out += ',';
    out += "{\"path\":";
    util::append_json_string(out, util::utf8_lossy(path));
    out += ",\"lines\":[";
    const std::size_t line_count = line_starts_.size();
    std::size_t next_unwritten = 0;
    bool any = false;
    std::size_t range_start = 0;
    for (std::size_t h = 0; h < hit_lines_.size(); ++h) {
      const std::size_t k = hit_lines_[h];
      const std::size_t window_start = k >= kSearchContextLines ? k - kSearchContextLines : 0;
      const std::size_t window_end = std::min(k + kSearchContextLines, line_count - 1);
      // Context after this hit stops before the next hit line, which writes itself.
      const std::size_t next_hit = h + 1 < hit_lines_.size() ? hit_lines_[h + 1] : line_count;
      for (std::size_t line = std::max(window_start, next_unwritten); line <= window_end && line < next_hit; ++line) {
        if (any) out += ',';
        any = true;
        if (line == k) {
          write_line(line, range_start, range_ends_[h], out);
        } else {
          write_line(line, 0, 0, out);
        }
        next_unwritten = line + 1;
      }
      range_start = range_ends_[h];
    }
    out += "]}";
  }

  const SearchRegex& regex_;
  std::size_t anchor_offset_;
  std::unique_ptr<AtomFilter::Scanner> atoms_;
  std::string_view bytes_;
  std::vector<std::uint32_t> line_starts_;
  std::vector<std::uint32_t> hit_lines_;
  std::vector<Range> ranges_;
  std::vector<std::size_t> range_ends_;
  std::uint32_t count_ = 0;
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  // Next places of the leading letter of required_ascii() in each case.
  std::size_t lower_at_ = kUnknown;
  std::size_t upper_at_ = kUnknown;
  // Where the UTF-16 count of the current hit line has got to.
  std::size_t utf16_byte_ = 0;
  std::uint32_t utf16_offset_ = 0;
  RegexMatch match_;
};

std::string_view relative_to(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return path;
  path.remove_prefix(root.size());
  while (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

// Visits the eligible files below a folder in search order, each by its
// folder's descriptor, the folder's path and its name; `folder_done` runs
// after a folder's own files, before its descriptor closes. A visit that
// answers false ends the walk.
struct FileVisitor {
  std::function<bool(int folder_fd, const NativePath& folder, const std::string& name)> file;
  std::function<bool()> folder_done;
};

// Walks the folder open as `folder_fd`, which it takes over.
bool walk_folder(int folder_fd, const NativePath& folder, bool show_hidden, const FileVisitor& visit) {
  const util::FolderListing listing(fdopendir(folder_fd));
  if (!listing) {
    close(folder_fd);
    return true;
  }
  std::vector<Entry> folders;
  std::vector<Entry> files;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!show_hidden && name.starts_with('.')) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (!is_skipped_folder(name)) folders.push_back({util::NameSortKey(util::utf8_lossy(name)), std::string(name)});
    } else if (type == DT_REG && is_document(name)) {
      files.push_back({util::NameSortKey(util::utf8_lossy(name)), std::string(name)});
    }
  }
  sort_entries(folders);
  sort_entries(files);
  for (const Entry& sub : folders) {
    // O_NOFOLLOW: a folder swapped for a link since the listing is not
    // entered, so every folder of the walk is inside the one it started from.
    const int sub_fd = openat(folder_fd, sub.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub_fd < 0) continue;
    if (!walk_folder(sub_fd, util::join_path(folder, sub.name), show_hidden, visit)) return false;
  }
  for (const Entry& file : files) {
    if (!visit.file(folder_fd, folder, file.name)) return false;
  }
  return !visit.folder_done || visit.folder_done();
}

void walk(const NativePath& folder, bool show_hidden, const FileVisitor& visit) {
  auto folder_fd = util::open_folder_without_links(folder, O_RDONLY);
  if (folder_fd) walk_folder(folder_fd->release(), folder, show_hidden, visit);
}

// Readers are kept between searches (each up to 16 × 2 MiB): touching
// fresh buffer pages on every call cost about as much as the rest of the
// search. A forked child makes its own: a ring shared with the parent would
// desynchronise.
class ReaderLease {
 public:
  ReaderLease() {
    Shelf& shelf = shelf_();
    const std::lock_guard lock(shelf.mutex);
    if (shelf.owner != getpid()) {
      shelf.readers.clear();
      shelf.owner = getpid();
    }
    if (shelf.readers.empty()) {
      reader_ = std::make_unique<BatchReader>(kTextDocumentLimit);
    } else {
      reader_ = std::move(shelf.readers.back());
      shelf.readers.pop_back();
    }
  }
  ~ReaderLease() {
    Shelf& shelf = shelf_();
    const std::lock_guard lock(shelf.mutex);
    if (shelf.owner == getpid()) shelf.readers.push_back(std::move(reader_));
  }
  ReaderLease(const ReaderLease&) = delete;
  ReaderLease& operator=(const ReaderLease&) = delete;

  BatchReader& reader() { return *reader_; }

 private:
  struct Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<BatchReader>> readers;
    pid_t owner = 0;
  };
  static Shelf& shelf_() {
    static Shelf shelf;
    return shelf;
  }

  std::unique_ptr<BatchReader> reader_;
};

// A folder of the walk, kept open for the files of it still to be read.
struct OpenFolder {
  util::UniqueFd fd;
  NativePath path;
};

// Reads and matches files on a pool of threads while the caller walks the
// folder and writes the answer. The entries are written in walk order and
// the match cap falls where it falls single-threaded: each file is matched
// in full on its own, and the one the cap cuts is matched again by the
// writer with what is left of the cap.
class PooledSearch {
 public:
  PooledSearch(const SearchRegex& regex, const AtomFilter* atoms, unsigned threads, std::string& out)
      : regex_(regex), atoms_(atoms), out_(out), writer_search_(regex, atoms), writer_reader_(kTextDocumentLimit) {
    for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { work(); });
  }

  ~PooledSearch() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
  }

  PooledSearch(const PooledSearch&) = delete;
  PooledSearch& operator=(const PooledSearch&) = delete;

  // Queues a file; false once the answer is complete.
  bool add(const std::shared_ptr<const OpenFolder>& folder, const std::string& name) {
    std::unique_lock lock(mutex_);
    if (stop_) return false;
    jobs_.push_back({folder, name});
    if (first_job_ + jobs_.size() - next_claim_ >= BatchReader::kBatchSize) work_ready_.notify_one();
    if (!write_finished(lock)) return false;
    // The files read ahead of the next one to write stay few, and so do
    // their entries in memory.
    while (jobs_.size() >= kMostQueued) {
      job_done_.wait(lock, [this] { return jobs_.front().done; });
      if (!write_finished(lock)) return false;
    }
    return true;
  }

  // Lets the workers take the queued files even when they are fewer than a batch.
  void flush() { work_ready_.notify_all(); }

  // Writes the entries of every queued file; answers the match total.
  std::uint32_t finish() {
    std::unique_lock lock(mutex_);
    walk_done_ = true;
    work_ready_.notify_all();
    while (!stop_ && !jobs_.empty()) {
      job_done_.wait(lock, [this] { return jobs_.front().done; });
      if (!write_finished(lock)) break;
    }
    return total_;
  }

 private:
  static constexpr std::size_t kMostQueued = 256;

  struct Job {
    std::shared_ptr<const OpenFolder> folder;
    std::string name;
    bool done = false;
    std::uint32_t count = 0;
    std::string entry;
  };

  // Writes the finished files at the head of the queue; false once the cap is reached.
  bool write_finished(std::unique_lock<std::mutex>& lock) {
    while (!jobs_.empty() && jobs_.front().done) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      ++first_job_;
      lock.unlock();
      const std::uint32_t written = write(job);
      lock.lock();
      // Workers read the total under the lock.
      total_ += written;
      if (total_ >= kSearchMatchLimit) {
        stop_ = true;
        work_ready_.notify_all();
        return false;
      }
      // Past the last file needed without the cap: the file the cap cut
      // changed before the writer read it again. The files after it count
      // (those a worker passed over meanwhile stay out: the folder changed
      // while it was searched).
      if (first_job_ > last_needed_) {
        last_needed_ = std::numeric_limits<std::size_t>::max();
        find_last_needed();
        last_needed_seen_.store(last_needed_);
        work_ready_.notify_all();
      }
    }
    return true;
  }

  // Appends the file's entry; answers its match count.
  std::uint32_t write(Job& job) {
    if (job.count > kSearchMatchLimit - total_) {
      job.entry.clear();
      std::string_view bytes;
      int error_number = 0;
      job.count = 0;
      if (writer_reader_.read(job.folder->fd.get(), job.name.c_str(), bytes, error_number) ==
          FileReader::Outcome::kRead) {
        job.count = writer_search_.run(bytes, kSearchMatchLimit - total_, job.folder->path, job.name, true, job.entry);
      }
    }
    if (job.count == 0) return 0;
    if (total_ > 0) out_ += ',';
    out_ += job.entry;
    return job.count;
  }

  struct Claimed {
    std::size_t job;
    std::shared_ptr<const OpenFolder> folder;
    std::string name;
    std::uint32_t count = 0;
    std::string entry;
  };

  // Once the files found so far hold the cap's worth of matches, the files
  // after the last of them that counts cannot be in the answer.
  void find_last_needed() {
    std::uint64_t matches = total_;
    for (std::size_t k = 0; k < jobs_.size(); ++k) {
      if (jobs_[k].done) matches += jobs_[k].count;
      if (matches >= kSearchMatchLimit) {
        last_needed_ = first_job_ + k;
        return;
      }
    }
  }

  // Takes up to a batch of queued files; false when there will be no more.
  bool claim(std::vector<Claimed>& claimed) {
    std::unique_lock lock(mutex_);
    const auto queued = [this] { return first_job_ + jobs_.size() - next_claim_; };
    const auto available = [&] { return queued() > 0 && next_claim_ <= last_needed_; };
    work_ready_.wait(lock, [&] { return stop_ || available() || (walk_done_ && queued() == 0); });
    if (stop_ || !available()) return false;
    std::size_t count = std::min<std::size_t>(queued(), BatchReader::kBatchSize);
    if (last_needed_ - next_claim_ < count) count = last_needed_ - next_claim_ + 1;
    claimed.resize(count);
    for (Claimed& file : claimed) {
      const Job& job = jobs_[next_claim_ - first_job_];
      file.job = next_claim_++;
      file.folder = job.folder;
      file.name = job.name;
      file.count = 0;
      file.entry.clear();
    }
    return true;
  }

  void work() {
    ReaderLease lease;
    BatchReader& batch = lease.reader();
    FileReader reader(kTextDocumentLimit);
    FileSearch search(regex_, atoms_);
    std::vector<Claimed> claimed;
    while (claim(claimed)) {
      const auto search_file = [&](Claimed& file, FileReader::Outcome outcome, std::string_view bytes) {
        if (outcome == FileReader::Outcome::kRead && file.job <= last_needed_seen_.load()) {
          file.count = search.run(bytes, kSearchMatchLimit, file.folder->path, file.name, true, file.entry);
        }
        publish(file);
      };
      if (batch.available()) {
        for (const Claimed& file : claimed) batch.add(file.folder->fd.get(), file.name.c_str());
        batch.read_batch();
        for (std::size_t i = 0; i < claimed.size(); ++i) {
          std::string_view bytes;
          const auto outcome = batch.result(i, bytes);
          search_file(claimed[i], outcome, bytes);
        }
        batch.clear();
      } else {
        for (Claimed& file : claimed) {
          std::string_view bytes;
          int error_number = 0;
          search_file(file, reader.read(file.folder->fd.get(), file.name.c_str(), bytes, error_number), bytes);
        }
      }
    }
  }

  // Each file's result goes out as soon as it is known: the writer may be
  // waiting for it, and with it the others of the batch may turn out not needed.
  void publish(Claimed& file) {
    {
      const std::lock_guard lock(mutex_);
      Job& job = jobs_[file.job - first_job_];
      job.count = file.count;
      job.entry = std::move(file.entry);
      job.done = true;
      if (job.count > 0) {
        find_last_needed();
        last_needed_seen_.store(last_needed_);
      }
    }
    job_done_.notify_one();
  }

  const SearchRegex& regex_;
  const AtomFilter* atoms_;
  std::string& out_;
  std::uint32_t total_ = 0;
  // The writer's own, for the file the cap cuts.
  FileSearch writer_search_;
  FileReader writer_reader_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  // Queued files from the first not yet written on; `first_job_` numbers
  // the first of them in walk order, `next_claim_` the next for a worker.
  std::deque<Job> jobs_;
  std::size_t first_job_ = 0;
  std::size_t next_claim_ = 0;
  bool walk_done_ = false;
  bool stop_ = false;
  std::size_t last_needed_ = std::numeric_limits<std::size_t>::max();
  // last_needed_ for workers between files of a batch.
  std::atomic<std::size_t> last_needed_seen_{std::numeric_limits<std::size_t>::max()};
  // Last: joined before the rest goes.
  std::vector<std::jthread> workers_;
};

}  // namespace

void collect_search_files(const NativePath& folder, bool show_hidden, std::vector<NativePath>& list) {
  walk(folder, show_hidden, {[&](int, const NativePath& parent, const std::string& name) {
                                list.push_back(util::join_path(parent, name));
                                return true;
                              },
                              {}});
}

SearchEngine default_search_engine() {
  return {std::clamp(std::thread::hardware_concurrency(), 1U, 4U), true};
}

Result<std::string> search_in_folder(OvekState& state, const SearchRequest& request, const SearchEngine& engine) {
  std::optional<NativePath> root;
  {
    auto slot = state.root.lock();
    if (!slot) return fail(error::kLockPoisoned);
    root = **slot;
  }
  if (!root) return fail(error::kNoWorkspace);
  if (request.query.empty()) return std::string(R"({"files":[],"matchCount":0,"truncated":false})");

  auto regex = build_search_regex(request.query, request.case_sensitive, request.whole_word, request.is_regex);
  if (!regex) return std::unexpected(std::move(regex.error()));
  auto include = build_glob_set(request.include_globs);
  if (!include) return std::unexpected(std::move(include.error()));
  auto exclude = build_glob_set(request.exclude_globs);
  if (!exclude) return std::unexpected(std::move(exclude.error()));
  // Where no plain byte search serves, vectorscan looks for RE2's atoms.
  std::shared_ptr<const AtomFilter> atoms;
  if (engine.atom_filter && regex->exact_bytes().empty() && regex->required_ascii().empty()) {
    atoms = AtomFilter::build(regex->exact_pattern());
  }
  const auto eligible = [&](const NativePath& folder, const std::string& name) {
    if (!*include && !*exclude) return true;
    const std::string relative = util::utf8_lossy(relative_to(util::join_path(folder, name), *root));
    if (*include && !(*include)->matches(relative)) return false;
    return !*exclude || !(*exclude)->matches(relative);
  };

  std::string out = R"({"files":[)";
  std::uint32_t total = 0;
  if (engine.threads > 1) {
    PooledSearch pool(*regex, atoms.get(), engine.threads, out);
    std::shared_ptr<const OpenFolder> folder_open;
    const auto visit_file = [&](int folder_fd, const NativePath& folder, const std::string& name) {
      if (!eligible(folder, name)) return true;
      if (!folder_open) {
        util::UniqueFd copy(fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
        if (!copy) return true;
        folder_open = std::make_shared<const OpenFolder>(OpenFolder{std::move(copy), folder});
      }
      return pool.add(folder_open, name);
    };
    // A folder none of whose files were queued wakes no worker.
    const auto folder_done = [&] {
      if (folder_open) {
        folder_open.reset();
        pool.flush();
      }
      return true;
    };
    walk(*root, request.show_hidden, {visit_file, folder_done});
    total = pool.finish();
  } else {
    FileReader reader(kTextDocumentLimit);
    ReaderLease lease;
    BatchReader& batch = lease.reader();
    std::pair<const NativePath*, const std::string*> queued[BatchReader::kBatchSize];
    FileSearch search(*regex, atoms.get());
    const auto search_file = [&](FileReader::Outcome outcome, std::string_view bytes, const NativePath& folder,
                                 const std::string& name) {
      if (outcome == FileReader::Outcome::kRead) {
        total += search.run(bytes, kSearchMatchLimit - total, folder, name, total == 0, out);
      }
      return total < kSearchMatchLimit;
    };
    // Batched files are searched in walk order once their batch is read.
    const auto search_batch = [&] {
      if (batch.empty()) return true;
      batch.read_batch();
      bool more = true;
      for (std::size_t i = 0; i < batch.size() && more; ++i) {
        std::string_view bytes;
        const auto outcome = batch.result(i, bytes);
        more = search_file(outcome, bytes, *queued[i].first, *queued[i].second);
      }
      batch.clear();
      return more;
    };
    const auto visit_file = [&](int folder_fd, const NativePath& folder, const std::string& name) {
      if (!eligible(folder, name)) return true;
      if (batch.available()) {
        queued[batch.size()] = {&folder, &name};
        batch.add(folder_fd, name.c_str());
        return !batch.full() || search_batch();
      }
      std::string_view bytes;
      int error_number = 0;
      const auto outcome = reader.read(folder_fd, name.c_str(), bytes, error_number);
      return search_file(outcome, bytes, folder, name);
    };
    walk(*root, request.show_hidden, {visit_file, search_batch});
  }
  out += R"(],"matchCount":)";
  append_number(out, total);
  out += total >= kSearchMatchLimit ? R"(,"truncated":true})" : R"(,"truncated":false})";
  return out;
}

}  // namespace ovek

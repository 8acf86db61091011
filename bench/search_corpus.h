/*
 * Fills a folder with pseudo-random text from one fixed seed, so that repeated generation gives
 * the same words, sizes and extensions. generate_corpus() owns the only generator and passes it by
 * reference through write_file() to append_line(). Since all draws come from that one sequence,
 * adding, dropping or reordering a draw or a word changes the text that follows.
 */
#pragma once

// Writes the search benchmark's corpus: about 20,000 Markdown and text
// files (about 200 MB) of mixed ASCII and non-ASCII prose, a few large
// files and a few above the search's size limit, with planted words whose
// counts keep each benchmark query below the match limit.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ovek::bench {

// A 64-bit xorshift generator: each step depends only on the previous state, with no library
// distribution whose results could differ between implementations.
class Random {
 public:
  // The seed must not be zero: shifting and xoring zero gives zero again, so each draw would be 0.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to bound - 1; the bound must not be zero, as it is the divisor.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

// A word listed twice, such as "search", is drawn twice as often. Some literals are split because
// a hex escape takes in any hex digit after it, as the "e" after \x9F would be. Two entries add an
// "s" after or a "d" before the planted \xC3\xA9t\xC3\xA9, near misses for the whole-word query.
inline const std::vector<std::string>& corpus_words() {
  static const std::vector<std::string> words = {
      "the", "of", "and", "to", "in", "is", "for", "on", "with", "as", "that", "by", "this", "from", "notes",
      "meeting", "project", "design", "review", "draft", "summary", "editor", "markdown", "folder", "search",
      "replace", "window", "search", "render", "preview", "table", "list", "header", "link", "image", "quote",
      "value", "result", "number", "system", "memory", "thread", "buffer", "kernel", "network", "river", "garden",
      "mountain", "letter", "winter", "summer", "coffee", "morning", "evening", "journey", "library", "history",
      "science", "music", "painting", "kitchen", "harbor", "market", "village", "station", "bridge", "forest",
      "caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "se\xC3\xB1or", "ma\xC3\xB1" "ana", "d\xC3\xA9j\xC3\xA0",
      "\xC3\xA9t\xC3\xA9s", "d\xC3\xA9t\xC3\xA9", "gar\xC3\xA7on", "\xC3\xBC" "ber", "sch\xC3\xB6n",
      "\xD0\xB4\xD0\xBE\xD0\xBC", "\xD1\x8F\xD0\xB7\xD1\x8B\xD0\xBA", "\xD0\xBC\xD0\xB8\xD1\x80",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x96\x87\xE5\xAD\x97",
      "\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1", "\xF0\x9F\x98\x80", "\xF0\x9F\x93\x9D", "2024", "42", "v1.2.3",
  };
  return words;
}

// Rare words: one line in `every` gets one, so a query for them stays uncapped.
struct Planted {
  const char* text;
  std::size_t every;
};

// In a million lines about 400 get "Zanzibar" and 250 each of the other two spellings, so ignoring
// case finds about 900.
inline const std::vector<Planted>& planted_words() {
  static const std::vector<Planted> planted = {
      {"Zanzibar", 2500}, {"ZANZIBAR", 4000}, {"zanzibar", 4000}, {"l'\xC3\xA9t\xC3\xA9", 1500},
      {"\xC3\xA9t\xC3\xA9", 2500}, {"KQX-20491", 3000}, {"ABD-771", 3000},
  };
  return planted;
}

inline void append_line(Random& random, std::string& out) {
  const auto& words = corpus_words();
  const std::size_t count = 5 + random.below(10);
  if (random.below(12) == 0) out += random.below(2) == 0 ? "## " : "- ";
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) out += ' ';
    out += words[random.below(words.size())];
  }
  // Each planted word has its own draw, so one line may end with several of them.
  for (const Planted& word : planted_words()) {
    if (random.below(word.every) == 0) {
      out += ' ';
      out += word.text;
    }
  }
  out += random.below(20) == 0 ? "\r\n" : "\n";
}

inline void write_file(Random& random, const std::filesystem::path& path, std::size_t size) {
  std::string content;
  // Lines are added whole, so the text can pass `size` by part of a line; the extra 200 bytes
  // leave room for that.
  content.reserve(size + 200);
  while (content.size() < size) append_line(random, content);
  std::ofstream(path, std::ios::binary) << content;
}

// 40 × 25 × 20 = 20,000 small files averaging about 8 KB give 160 MB; the large folder adds about
// 46 MB.
inline void generate_corpus(const std::filesystem::path& root) {
  Random random(0x5EA7C4);
  constexpr int kSections = 40;
  constexpr int kFoldersEach = 25;
  constexpr int kFilesEach = 20;
  // Repeated entries act as weights: about 80% md, 10% txt and 10% markdown.
  const char* kExtensions[] = {"md", "md", "md", "md", "md", "md", "md", "md", "txt", "markdown"};
  for (int section = 0; section < kSections; ++section) {
    for (int folder = 0; folder < kFoldersEach; ++folder) {
      const auto path = root / ("section-" + std::to_string(section)) / ("topic " + std::to_string(folder));
      std::filesystem::create_directories(path);
      for (int file = 0; file < kFilesEach; ++file) {
        // Drawn in its own statement to fix its place before the extension draw; the order of two
        // draws among one call's arguments would be unspecified.
        const std::size_t size = 2'000 + random.below(12'000);
        write_file(random, path / ("note-" + std::to_string(file) + "." + kExtensions[random.below(10)]), size);
      }
    }
  }
  const auto large = root / "large";
  std::filesystem::create_directories(large);
  // Sizes from 1,000,000 to just under 2,000,000 stay below the 2M limit the benchmark gives rg,
  // while the 2,500,000 bytes below exceed it.
  for (int file = 0; file < 24; ++file) {
    write_file(random, large / ("book-" + std::to_string(file) + ".md"), 1'000'000 + random.below(1'000'000));
  }
  for (int file = 0; file < 4; ++file) {
    write_file(random, large / ("over-limit-" + std::to_string(file) + ".md"), 2'500'000);
  }
}

}  // namespace ovek::bench

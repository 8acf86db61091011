/*
 * Checks how the shell's own files survive damage and stay private, from the JSON parser up to the
 * store operations the page calls. One list of damaged contents is fed to the parser, the window
 * state reader and writer, and the stores, so each layer must cope with the same cases. The file
 * tests fix the umask and then compare the modes of folders and files after a write. The store
 * tests go through the operation table, so they cover argument checks, loading, changing and
 * saving together.
 */
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/config_file.h"
#include "shell/store.h"
#include "shell/window_state_file.h"
#include "temp_tree.h"

namespace ovek::shell {
namespace {

using testing::TempTree;

// nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A file that cannot be read gives a text that no test expects, so the comparison fails instead of
// throwing.
std::string read_text(const std::string& file) { return read_config_file(file).value_or("(unreadable)"); }

// Follows links. If the path is missing the mode stays 0, which matches none of the expected
// modes.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// What the shell may find in one of its files after a crash, a full disk or a careless hand.
const std::vector<std::pair<const char*, std::string>> kDamagedObjects = {
    {"empty", ""},
    {"cut short", R"({"ovek-settings": {"theme": "da)"},
    {"a list", "[1, 2]"},
    {"a text", R"("settings")"},
    {"null", "null"},
    {"a number", "42"},
    {"trailing text", R"({"a": 1} and more)"},
    {"invalid UTF-8", "{\"a\": \"\xff\xfe\"}"},
    {"zeros where the text was", std::string(64, '\0')},
    {"text after a NUL byte", std::string("{\"a\": 1}\0{", 10)},
    {"binary", std::string("\x1f\x8b\x08\x00\x00\x00", 6)},
    {"nested past any sane depth", R"({"a": )" + nested(200000) + "}"},
};

// Valid JSON that is not an object counts as damaged too, such as [1, 2] or 42. The deepest case
// nests 200000 lists and must be refused without running out of stack.
TEST(ParseJsonObject, RefusesEveryDamagedContent) {
  for (const auto& [name, text] : kDamagedObjects) EXPECT_EQ(parse_json_object(text), std::nullopt) << name;
}

// Together with the damaged list this brackets the depth limit: 100 levels inside an object pass,
// 200000 do not. The object keeps the file's key order, with "b" ahead of "a".
TEST(ParseJsonObject, ReadsAnObjectOfOrdinaryDepth) {
  const auto json = parse_json_object(R"({"b": 1, "a": )" + nested(100) + "}");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->begin().key(), "b");
  EXPECT_EQ(json->at("a").dump(), nested(100));
}

TEST(WindowStateFile, ReadsEveryFieldOnItsOwn) {
  // Every flag is set to the opposite of its default, so a flag that was not read cannot pass
  // unnoticed.
  WindowState saved;
  saved.width = 1024;
  saved.height = 700;
  saved.x = -1200;
  saved.y = 40;
  saved.maximized = true;
  saved.visible = false;
  saved.decorated = false;
  saved.fullscreen = true;
  const std::string good =
      R"({"main": {"width": 1024, "height": 700, "x": -1200, "y": 40, "maximized": true, "visible": false,)"
      R"( "decorated": false, "fullscreen": true}})";
  EXPECT_EQ(read_window_state(good, "main"), saved);

  // Width and height stand or fall together, and so do x and y: one bad member resets its pair but
  // leaves every other field as saved.
  WindowState unsized = saved;
  unsized.width = 0;
  unsized.height = 0;
  WindowState unplaced = saved;
  unplaced.x.reset();
  unplaced.y.reset();
  // Returns the good text with one field's value swapped. The value starts after two quotes, a
  // colon and a space, hence the 4: for "width" that is 5 + 4 = 9 characters past the match. It
  // ends at the next comma or closing brace.
  const auto with = [&](const std::string& field, const std::string& value) {
    std::string text = good;
    const std::size_t at = text.find("\"" + field + "\": ") + field.size() + 4;
    text.replace(at, text.find_first_of(",}", at) - at, value);
    return text;
  };
  // A bad flag falls back to its own default and affects nothing else, unlike the paired numbers.
  const auto flag_default = [&](bool WindowState::*flag) {
    WindowState state = saved;
    state.*flag = WindowState{}.*flag;
    return state;
  };
  // Range and type are both checked. 18446744073709551615 is 2^64 - 1, which would turn into -1 if
  // narrowed to a signed number first, and 1e3 is refused although its value is whole, because
  // JSON numbers with an exponent are read as floating point.
  const std::vector<std::tuple<std::string, std::string, WindowState>> cases = {
      {"a width that is text", with("width", R"("big")"), unsized},
      {"a height that is a list", with("height", "[700]"), unsized},
      {"a width of zero", with("width", "0"), unsized},
      {"a negative height", with("height", "-5"), unsized},
      {"a width past any screen", with("width", "40000"), unsized},
      {"a width past 64 bits", with("width", "18446744073709551615"), unsized},
      {"a fractional width", with("width", "800.5"), unsized},
      {"a width of null", with("width", "null"), unsized},
      {"a position that is text", with("x", R"("left")"), unplaced},
      {"a position far off", with("y", "-99999"), unplaced},
      {"a position that is a fraction", with("y", "1e3"), unplaced},
      {"maximized that is text", with("maximized", R"("yes")"), flag_default(&WindowState::maximized)},
      {"visible that is a number", with("visible", "0"), flag_default(&WindowState::visible)},
      {"decorated that is null", with("decorated", "null"), flag_default(&WindowState::decorated)},
      {"full screen that is an object", with("fullscreen", "{}"), flag_default(&WindowState::fullscreen)},
  };
  for (const auto& [name, text, expected] : cases) EXPECT_EQ(read_window_state(text, "main"), expected) << name;
}

TEST(WindowStateFile, AFileWithNothingUsableForTheWindowRestoresNothing) {
  std::vector<std::pair<std::string, std::string>> cases(kDamagedObjects.begin(), kDamagedObjects.end());
  cases.insert(cases.end(), {{"no entry for the window", R"({"other": {"width": 800, "height": 600}})"},
                             {"an entry that is text", R"({"main": "800x600"})"},
                             {"an entry that is a list", R"({"main": [800, 600]})"}});
  for (const auto& [name, text] : cases) EXPECT_EQ(read_window_state(text, "main"), std::nullopt) << name;
  // An empty entry is still an entry: it gives the defaults, whereas a missing or unusable one
  // gives nullopt.
  EXPECT_EQ(read_window_state(R"({"main": {}})", "main"), WindowState{});
}

TEST(WindowStateFile, WritingReplacesADamagedFileAndKeepsOtherWindows) {
  WindowState state;
  state.width = 900;
  state.height = 640;
  state.x = 10;
  state.y = 20;
  for (const auto& [name, text] : kDamagedObjects) {
    // Text that cannot be parsed is dropped and a new object started, so the result holds the one
    // window only. It is compared as parsed JSON so that spacing does not matter.
    const std::string written = write_window_state(text, "main", state);
    EXPECT_EQ(parse_json_object(written), lib::Json::parse(R"({"main": {"width": 900, "height": 640, "x": 10, "y": 20,)"
                                                           R"( "maximized": false, "visible": true, "decorated": true,)"
                                                           R"( "fullscreen": false}})"))
        << name;
  }
  // The other window's entry is carried over untouched although its width is unusable. Only the
  // entry being written is replaced, here a width of 1 by 900.
  const std::string both = write_window_state(R"({"other": {"width": "big"}, "main": {"width": 1}})", "main", state);
  EXPECT_EQ(read_window_state(both, "main"), state);
  EXPECT_EQ(parse_json_object(both)->at("other"), lib::Json::parse(R"({"width": "big"})"));
}

class PrivateFile : public ::testing::Test {
 protected:
  // With umask 022 new folders and files would normally get 0755 and 0644, so the private modes
  // expected below must be asked for by the code. The old umask is kept for the destructor to
  // restore, since it applies to the whole process.
  PrivateFile() : umask_(umask(022)) {}
  ~PrivateFile() override { umask(umask_); }

  TempTree tree;
  mode_t umask_;
};

// Neither config nor config/ovek exists yet, and each level that gets created must be 0700, not
// just the last.
TEST_F(PrivateFile, AMissingFolderAndFileAreMadePrivate) {
  const std::string config_home = tree.path("config");
  ASSERT_TRUE(write_private_file(config_home + "/ovek/settings.json", "{}"));
  EXPECT_EQ(mode_of(config_home), 0700u);
  EXPECT_EQ(mode_of(config_home + "/ovek"), 0700u);
  EXPECT_EQ(mode_of(config_home + "/ovek/settings.json"), 0600u);
  EXPECT_EQ(read_text(config_home + "/ovek/settings.json"), "{}");
}

TEST_F(PrivateFile, AFolderAndFileOthersCouldReadAreNarrowedWhenWritten) {
  const std::string folder = tree.folder("config/ovek");
  const std::string file = tree.file("config/ovek/session.json", "{\"old\": 1}");
  const std::string untouched = tree.file("config/ovek/notes.txt", "not ours");
  chmod(tree.path("config").c_str(), 0755);
  chmod(folder.c_str(), 0777);
  chmod(file.c_str(), 0664);
  chmod(untouched.c_str(), 0644);
  ASSERT_TRUE(write_private_file(file, "{\"new\": 1}"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_text(file), "{\"new\": 1}");
  // Only what we write is ours to narrow: the parent and the folder's other files stay as they were.
  EXPECT_EQ(mode_of(tree.path("config")), 0755u);
  EXPECT_EQ(mode_of(untouched), 0644u);
}

// Narrowing only takes bits away: 0664 became 0600 in the test above, but 0400 must not gain the
// owner's write bit. The write still has to succeed, although this mode keeps everyone but root
// from opening the file for writing.
TEST_F(PrivateFile, AFileTheUserMadeReadOnlyKeepsThatMode) {
  const std::string file = tree.file("ovek/settings.json", "{}");
  chmod(tree.path("ovek").c_str(), 0700);
  chmod(file.c_str(), 0400);
  ASSERT_TRUE(write_private_file(file, "{\"a\": 1}"));
  EXPECT_EQ(mode_of(file), 0400u);
}

TEST_F(PrivateFile, AFolderInTheWayIsAnError) {
  const std::string file = tree.folder("ovek/settings.json");
  const auto written = write_private_file(file, "{}");
  ASSERT_FALSE(written);
  // The error text names the path, so a message shown or logged tells which file is blocked.
  EXPECT_NE(written.error().find(file), std::string::npos) << written.error();
}

// The stores through the operations the page calls.
class Stores : public PrivateFile {
 protected:
  // Runs after all members are built, so both the stores and the table exist when the operations
  // are added.
  Stores() { stores.add_operations(table); }

  // The operation answers through a callback that writes to a local variable, so it has to answer
  // before it returns; one that does not is reported as "no answer". An unknown operation name
  // makes at() throw.
  lib::Answer call(const std::string& name, const lib::Json& args) {
    std::optional<lib::Answer> answer;
    table.at("plugin:store|" + name)(args, [&](lib::Answer given) { answer = std::move(given); });
    return answer.value_or(lib::Rejection{"no answer"});
  }
  // Turns either kind of answer into one string, so that a single comparison covers both and a
  // failure prints the rejection's text.
  static std::string describe(const lib::Answer& answer) {
    if (const auto* json = std::get_if<lib::Json>(&answer)) return json->dump();
    if (const auto* rejection = std::get_if<lib::Rejection>(&answer)) return "rejected: " + rejection->text;
    return "other answer";
  }

  // Declared before stores, whose initializer uses it; members are built in the order of
  // declaration. The folder is only named here, not created.
  std::string folder = tree.path("config/ovek");
  StoreSet stores{folder};
  FacilityTable table;
};

TEST_F(Stores, ADamagedStoreLoadsEmptyAndItsNextSaveRepairsIt) {
  int index = 0;
  for (const auto& [name, text] : kDamagedObjects) {
    // Each case gets a store of its own, because the StoreSet lives through the whole loop and
    // could still hold the values of the case before.
    const std::string store = "damaged-" + std::to_string(index++) + ".json";
    tree.file("config/ovek/" + store, text);
    EXPECT_EQ(describe(call("load", {{"store", store}, {"autoSaveMs", 100}})), "null") << name;
    // Some of the damaged texts begin with a readable "a". Getting null shows that nothing is
    // salvaged from a broken file.
    EXPECT_EQ(describe(call("get", {{"store", store}, {"key", "a"}})), "null") << name;
    EXPECT_EQ(describe(call("set", {{"store", store}, {"key", "theme"}, {"value", "dark"}})), "null") << name;
    EXPECT_EQ(describe(call("save", {{"store", store}})), "null") << name;
    // The saved file holds just the new key, indented by two spaces. The explicit save above means
    // the test need not wait for the automatic one.
    EXPECT_EQ(read_text(folder + "/" + store), "{\n  \"theme\": \"dark\"\n}") << name;
    EXPECT_EQ(mode_of(folder + "/" + store), 0600u) << name;
  }
}

TEST_F(Stores, KeepValuesInAPrivateFile) {
  tree.file("config/ovek/settings.json", R"({"ovek-settings": {"theme": "dark"}, "other": [1]})");
  chmod(tree.path("config/ovek/settings.json").c_str(), 0644);
  chmod(folder.c_str(), 0755);
  // No load came first: the first use of a store reads its file.
  EXPECT_EQ(describe(call("get", {{"store", "settings.json"}, {"key", "ovek-settings"}})), R"({"theme":"dark"})");
  EXPECT_EQ(describe(call("set", {{"store", "settings.json"}, {"key", "k"}, {"value", {1, 2}}})), "null");
  EXPECT_EQ(describe(call("save", {{"store", "settings.json"}})), "null");
  // Saving keeps the keys that were already in the file and adds the new one, while the modes
  // loosened above are narrowed again.
  EXPECT_EQ(parse_json_object(read_text(folder + "/settings.json")),
            lib::Json::parse(R"({"ovek-settings": {"theme": "dark"}, "other": [1], "k": [1, 2]})"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder + "/settings.json"), 0600u);
}

TEST_F(Stores, RefuseMalformedArguments) {
  // A name with a folder part is refused, as it would lead out of the config folder. A missing key
  // and a key that is not text get the same answer.
  const std::vector<std::pair<lib::Json, std::string>> cases = {
      {{{"store", 5}, {"key", "a"}}, "rejected: a store is named by a plain file name"},
      {{{"store", "../x.json"}, {"key", "a"}}, "rejected: a store is named by a plain file name"},
      {{{"store", "x.json"}, {"key", {1}}}, "rejected: get needs a key"},
      {{{"store", "x.json"}}, "rejected: get needs a key"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(describe(call("get", args)), expected) << args.dump();
  // An unusable autosave delay, whether text or negative, does not keep the store from loading.
  EXPECT_EQ(describe(call("load", {{"store", "x.json"}, {"autoSaveMs", "soon"}})), "null");
  EXPECT_EQ(describe(call("load", {{"store", "x.json"}, {"autoSaveMs", -1}})), "null");
}

}  // namespace
}  // namespace ovek::shell

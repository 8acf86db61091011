/*
 * Starts watches on temporary trees, changes files there and checks the messages that arrive on a
 * channel. The Watches fixture goes through the "watch_start" command and waits with saw() until a
 * fitting message is in. To show that something is not reported, tests write a marker file
 * afterwards and wait for it, relying on events arriving in order. Two channels whose send() can
 * be held back pin a watch's thread at a known point, for stopping against a stalled page and for
 * overflowing the event queue.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "lib/commands.h"
#include "temp_tree.h"
#include "unprivileged.h"
#include "watcher/watch_manager.h"

namespace ovek::lib {
namespace {

using ovek::testing::FakeApp;
using ovek::testing::RecordingChannel;
using ovek::testing::TempTree;

// True if the message is of one of `kinds` and lists exactly `path`. Callers pass several kinds
// where either may come first, such as "create" or "modify" for a new file.
bool names(const Json& message, const std::set<std::string>& kinds, const std::string& path) {
  if (!kinds.contains(message["kind"].get<std::string>())) return false;
  for (const Json& named : message["paths"]) {
    if (named == path) return true;
  }
  return false;
}

// A page that has stopped taking messages: a send waits until the test lets
// it go or, when `close_frees`, until the channel is closed.
class StalledChannel : public Channel {
 public:
  explicit StalledChannel(bool close_frees) : close_frees_(close_frees) {}

  // Announces itself through waiting_ before it blocks, so a test can tell that the watch's thread
  // is really inside a send. If the channel was closed meanwhile, the message is dropped and the
  // answer is false, even when release() was what woke it.
  bool send(const Json& message) override {
    std::unique_lock hold(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return released_ || (closed_ && close_frees_); });
    --waiting_;
    if (!closed_) delivered_.push_back(message);
    // Wakes wait_senders() again, now that the count has gone down.
    changed_.notify_all();
    return !closed_;
  }

  // Frees a waiting sender only with close_frees_; otherwise the sender stays blocked until
  // release(), but its message is dropped all the same.
  void close() override {
    std::lock_guard hold(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Lasting: released_ is never reset, so later sends pass without waiting.
  void release() {
    std::lock_guard hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // Waits until as many sends as `count` are waiting; answers whether that happened.
  bool wait_senders(int count) {
    // Needs the exact count, so zero can be awaited as well, to learn that a sender has left.
    // Gives up after ten seconds.
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return waiting_ == count; });
  }

  // Hands out a copy made under the lock, since a sender may still be adding messages.
  std::vector<Json> delivered() {
    std::lock_guard hold(mutex_);
    return delivered_;
  }

 private:
  const bool close_frees_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
  bool closed_ = false;
  std::vector<Json> delivered_;
};

class Watches : public testing::CommandFixture {
 protected:

  // Starts a watch whose events go to a channel of its own.
  std::shared_ptr<RecordingChannel> watch(const std::string& path, const Json& recursive = nullptr,
                                          const Json& skip_ignored = nullptr) {
    // A new number for each watch keeps the messages of two watches in one test apart.
    const std::uint32_t channel = ++channels_;
    Json args{{"path", path}, {"onEvent", channel}};
    // Null means that the key is left out altogether. A test that wants an explicit null in the
    // command has to call value() itself.
    if (!recursive.is_null()) args["recursive"] = recursive;
    if (!skip_ignored.is_null()) args["skipIgnored"] = skip_ignored;
    last_id_ = value("watch_start", args);
    return app_.channel(channel);
  }

  // Searches all messages received so far, so one that arrived before the call also counts. Tests
  // that need a further event of the same kind must count them instead. A time-out is recorded as
  // a failure, but the test goes on.
  static bool saw(RecordingChannel& channel, const std::set<std::string>& kinds, const std::string& path) {
    const bool seen = channel.wait_for([&](const std::vector<Json>& messages) {
      for (const Json& message : messages) {
        if (names(message, kinds, path)) return true;
      }
      return false;
    });
    if (!seen) ADD_FAILURE() << "no " << *kinds.begin() << " event for " << path;
    return seen;
  }

  // The commands find the manager through this pointer, so it must be set before the first
  // watch_start.
  Watches() { context_.watches = &watches_; }

  // Declared before the manager, so the manager is destroyed first, while the tree object still
  // exists.
  TempTree tree_;
  watcher::WatchManager watches_;
  std::uint32_t channels_ = 0;
  Json last_id_;
};

TEST_F(Watches, IdsCountFromOneAndEventsNameTheFile) {
  const std::string folder = tree_.folder("notes");
  auto events = watch(folder);
  EXPECT_EQ(last_id_, 1);
  watch(tree_.folder("other"));
  EXPECT_EQ(last_id_, 2);

  const std::string file = tree_.file("notes/a.md", "first");
  saw(*events, {"create", "modify"}, file);
  tree_.file("notes/a.md", "second, longer");
  saw(*events, {"modify"}, file);
  std::remove(file.c_str());
  saw(*events, {"remove"}, file);

  for (const Json& message : events->messages()) {
    // Two members, the kind and the paths, and the kind comes first.
    ASSERT_EQ(message.size(), 2u);
    EXPECT_EQ(message.begin().key(), "kind");
    EXPECT_TRUE(std::set<std::string>({"create", "modify", "remove", "access", "other"}).contains(message["kind"]));
  }
}

TEST_F(Watches, RecursiveWatchFollowsFoldersMadeBeforeAndAfterItStarted) {
  // Made before the watch, so the folders on the way down must be picked up when it starts.
  tree_.file("old/inner/keep.md");
  auto events = watch(tree_.root());

  const std::string deep_old = tree_.file("old/inner/new.md", "x");
  saw(*events, {"create", "modify"}, deep_old);

  const std::string later = tree_.folder("later");
  // Waiting for the folder's own event first keeps this the slow case, in contrast to the burst
  // further down.
  saw(*events, {"create"}, later);
  const std::string file = tree_.file("later/a.md", "x");
  saw(*events, {"create", "modify"}, file);
  tree_.file("later/a.md", "changed");
  saw(*events, {"modify"}, file);
  std::remove(file.c_str());
  saw(*events, {"remove"}, file);

  // Made faster than a watch can be added level by level: the scan of each new folder finds it.
  const std::string nested = tree_.file("burst/one/two/three.md", "x");
  saw(*events, {"create"}, nested);
  tree_.file("burst/one/two/three.md", "changed");
  saw(*events, {"modify"}, nested);
}

TEST_F(Watches, RecursiveWatchFollowsFoldersMovedWithinAndStopsAtThoseMovedOut) {
  tree_.folder("before");
  auto events = watch(tree_.root());
  // A rename inside the tree is reported as a "modify" that names the new path.
  std::filesystem::rename(tree_.path("before"), tree_.path("after"));
  saw(*events, {"modify"}, tree_.path("after"));
  const std::string file = tree_.file("after/a.md", "x");
  saw(*events, {"create", "modify"}, file);

  // A second tree outside the watch, so that the move takes the folder out of sight. A rename
  // works only within one file system, so both trees have to share one.
  const TempTree elsewhere;
  std::filesystem::rename(tree_.path("after"), elsewhere.path("gone"));
  saw(*events, {"modify"}, tree_.path("after"));
  elsewhere.file("gone/b.md", "x");
  const std::string marker = tree_.file("marker.md", "x");
  saw(*events, {"create", "modify"}, marker);
  for (const Json& message : events->messages()) {
    // The system's watches belong to the folder itself and not to its path. "before/a.md" would
    // appear if the old path were kept after the first move, and "after/b.md" if the folder were
    // still followed after it had left.
    for (const char* stale : {"before/a.md", "after/b.md"}) {
      EXPECT_FALSE(names(message, {"create", "modify"}, tree_.path(stale))) << message;
    }
  }
}

TEST_F(Watches, NonRecursiveWatchReportsDirectEntriesButNothingTwoLevelsDown) {
  tree_.folder("sub");
  auto events = watch(tree_.root(), false);
  const std::string deep = tree_.file("sub/deep.md", "x");
  tree_.folder("fresh");
  const std::string deep_in_fresh = tree_.file("fresh/deep.md", "x");
  // Events arrive in order: once this one is in, the deeper writes would have been reported.
  const std::string top = tree_.file("top.md", "x");
  saw(*events, {"create", "modify"}, top);
  // A new folder directly below the root is itself reported, although what happens inside it is
  // not.
  saw(*events, {"create"}, tree_.path("fresh"));
  for (const Json& message : events->messages()) {
    for (const std::string& path : {deep, deep_in_fresh}) EXPECT_FALSE(names(message, {"create", "modify"}, path)) << message;
  }
}

TEST_F(Watches, AbsentOrNullRecursiveCountsAsTrue) {
  tree_.folder("sub");
  auto absent = watch(tree_.root());
  // Channel 50 lies well clear of the numbers that watch() hands out from 1. The null is sent as
  // such here, while the watch above leaves the key out.
  EXPECT_EQ(value("watch_start", {{"path", tree_.root()}, {"recursive", nullptr}, {"onEvent", 50}}), 2);
  const std::string deep = tree_.file("sub/deep.md", "x");
  saw(*absent, {"create", "modify"}, deep);
  saw(*app_.channel(50), {"create", "modify"}, deep);
}

TEST_F(Watches, MissingPathFailsWithoutTakingAnId) {
  // The second path goes through a plain file instead of a folder, and has to give the same
  // message as a name that does not exist.
  for (const std::string& missing : {tree_.path("missing"), tree_.file("plain.md") + "/below"}) {
    const std::string error = rejection("watch_start", {{"path", missing}, {"onEvent", 1}});
    EXPECT_TRUE(error.starts_with("watch failed: No path was found.")) << error;
  }
  // The path holds a zero byte right after the root. Passed on as a C string it would end there
  // and name the existing root, so it must be refused rather than silently shortened.
  EXPECT_EQ(rejection("watch_start", {{"path", tree_.root() + std::string("\0/x", 3)}, {"onEvent", 1}}),
            "watch failed: Invalid argument (os error 22)");
  watch(tree_.root());
  // The first successful watch still gets 1, so none of the failures above used up an id.
  EXPECT_EQ(last_id_, 1);
}

TEST_F(Watches, UnreadableFoldersAndAServiceWithoutDescriptorsFailWithoutTakingAnId) {
  // Modes are set outright, so they do not depend on the umask: the unprivileged code must be able
  // to pass through the root but not into "locked".
  chmod(tree_.root().c_str(), 0755);
  const std::string locked = tree_.folder("locked");
  chmod(locked.c_str(), 0700);
  const std::string open = tree_.folder("open");
  // The outcomes come back as text and are compared outside, all at once.
  const std::string report = ovek::testing::unprivileged([&] {
    // A manager of its own, so that ids start from 1 here whatever the fixture has done.
    watcher::WatchManager manager;
    const auto channel = std::make_shared<RecordingChannel>();
    const auto outcome = [](const Result<std::uint32_t>& started) {
      return started ? "id " + std::to_string(*started) : started.error();
    };
    std::string lines = outcome(manager.start(locked, true, false, channel)) + "\n";
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // With a soft limit of zero no new descriptor can be opened, while those already open keep
    // working. The hard limit stays as it was, because an unprivileged process could not raise it
    // again.
    const rlimit no_new_descriptors{0, limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &no_new_descriptors);
    lines += outcome(manager.start(open, true, false, channel)) + "\n";
    // Has to be undone before the last start, which is expected to succeed with the first id.
    setrlimit(RLIMIT_NOFILE, &limit);
    return lines + outcome(manager.start(open, true, false, channel));
  });
  EXPECT_EQ(report,
            "watch failed: Permission denied (os error 13)\n"
            "watcher init failed: Too many open files (os error 24)\n"
            "id 1");
}

TEST_F(Watches, StopEndsTheEventsAndASecondStopFindsNothing) {
  auto stopped = watch(tree_.root());
  const Json stopped_id = last_id_;
  // A second watch on the same tree stays alive, so its message shows that the write made after
  // the stop was noticed.
  auto marker = watch(tree_.root());
  tree_.file("before.md", "x");
  saw(*stopped, {"create", "modify"}, tree_.path("before.md"));

  EXPECT_EQ(value("watch_stop", {{"id", stopped_id}}), Json(nullptr));
  // Counted after watch_stop has answered: from then on the number must not grow.
  const std::size_t seen_before_stop = stopped->messages().size();
  tree_.file("after.md", "x");
  saw(*marker, {"create", "modify"}, tree_.path("after.md"));
  EXPECT_EQ(stopped->messages().size(), seen_before_stop);

  EXPECT_EQ(rejection("watch_stop", {{"id", stopped_id}}), "watcher not found");
  EXPECT_EQ(rejection("watch_stop", {{"id", 4000}}), "watcher not found");
}

// The watch's thread waits in a send to a page that is behind: the stop
// answers without waiting for it, and nothing is delivered after it.
TEST_F(Watches, StopAnswersWhileThePageIsStalled) {
  for (const bool close_frees : {true, false}) {
    SCOPED_TRACE(close_frees ? "closing frees the sender" : "only the page frees the sender");
    const auto stalled = std::make_shared<StalledChannel>(close_frees);
    // Goes to the manager directly, since the test needs its own channel in place of the recording
    // one.
    const auto started = watches_.start(tree_.root(), true, false, stalled);
    ASSERT_TRUE(started.has_value()) << started.error();
    tree_.file(close_frees ? "first.md" : "second.md", "x");
    // Without this wait the stop could run before the thread is stuck in send(), and the test
    // would prove nothing.
    ASSERT_TRUE(stalled->wait_senders(1));

    // Runs on another thread, so a stop that hangs becomes a failure instead of blocking the whole
    // test.
    auto stopped = std::async(std::launch::async, [&] { return call("watch_stop", {{"id", *started}}); });
    if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "watch_stop waited for the stalled page";
      // Lets the hanging stop finish; otherwise stopped.get() below would wait for ever.
      stalled->release();
    }
    EXPECT_TRUE(std::holds_alternative<Json>(stopped.get()));
    if (close_frees) {
      // Closing alone must be enough here, so this is checked before release().
      EXPECT_TRUE(stalled->wait_senders(0));
    }
    stalled->release();
    // The sender has to be out of send() before the delivered messages are read, or a late one
    // could be missed.
    EXPECT_TRUE(stalled->wait_senders(0));
    EXPECT_EQ(stalled->delivered(), std::vector<Json>());
  }
}

TEST_F(Watches, PathsAreReportedWithSymbolicLinksResolved) {
  tree_.folder("real");
  const std::string link = tree_.link("shortcut", tree_.path("real"));
  auto events = watch(link);
  tree_.file("real/a.md", "x");
  saw(*events, {"create", "modify"}, tree_.path("real/a.md"));
}

// Saving by rename replaces the file: the watch must outlive the first save.
TEST_F(Watches, AWatchedFileIsFollowedAcrossReplacingSavesAndItsRemoval) {
  const std::string file = tree_.file("doc.md", "v1");
  const std::string sibling = tree_.file("sibling.md");
  auto events = watch(file);
  // Counts instead of using saw(), which would accept the "modify" left over from the save before.
  const auto modifications = [&](const std::vector<Json>& messages) {
    return std::count_if(messages.begin(), messages.end(), [&](const Json& m) { return names(m, {"modify"}, file); });
  };
  for (const char* content : {"v2", "v3"}) {
    const auto before = modifications(events->messages());
    value("fs_write_file", {{"path", file}, {"content", content}});
    EXPECT_TRUE(events->wait_for([&](const std::vector<Json>& messages) { return modifications(messages) > before; }))
        << content;
  }
  tree_.file("sibling.md", "not watched");
  std::remove(file.c_str());
  saw(*events, {"remove"}, file);
  // Holds for every message, so neither the sibling nor any other file touched during a save may
  // show up beside the watched one.
  for (const Json& message : events->messages()) EXPECT_EQ(message["paths"], Json::array({file})) << message;
}

// The added slash limits the match to what lies inside: the folder itself does not count, nor does
// a neighbour whose name merely begins the same.
bool any_within(const std::vector<Json>& messages, const std::string& folder) {
  for (const Json& message : messages) {
    for (const Json& path : message["paths"]) {
      if (path.get<std::string>().starts_with(folder + "/")) return true;
    }
  }
  return false;
}

TEST_F(Watches, SkippedFoldersAreNeverEnteredWhenAsked) {
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "skipping" : "not skipping");
    const TempTree tree;
    tree.file(".git/HEAD", "ref");
    tree.file("src/node_modules/pkg/index.js", "a");
    // Skipping concerns folders, so a plain file called "dist" must still be reported.
    tree.file("dist", "a file of that name is no folder");
    auto events = skip ? watch(tree.root(), nullptr, true) : watch(tree.root());

    tree.file(".git/HEAD", "other ref");
    tree.file("src/node_modules/pkg/index.js", "b");
    tree.file("dist", "changed");
    saw(*events, {"modify"}, tree.path("dist"));
    const std::string later = tree.folder("src/later/target");
    const std::string moved_in = tree.folder("moved/.git/deep");
    tree.file("moved/.git/deep/config", "x");
    // The move brings in a whole folder with a .git already inside, so the names must be checked
    // during the scan of a new folder too.
    std::filesystem::rename(tree.path("moved"), tree.path("src/moved"));
    saw(*events, {"create"}, later);
    // A skipped folder is itself announced; only its contents stay silent.
    saw(*events, {"create"}, tree.path("src/moved/.git"));
    tree.file("src/later/target/out.o", "x");
    tree.file("src/moved/.git/deep/config", "changed");
    // Events arrive in order: once this one is in, the writes above would have been reported.
    saw(*events, {"create", "modify"}, tree.file("src/marker.md", "x"));

    const auto messages = events->messages();
    for (const std::string folder : {".git", "src/node_modules", "src/later/target", "src/moved/.git"}) {
      // The round without skipping demands events from inside each folder, which proves that these
      // writes would be seen if nothing held them back.
      EXPECT_EQ(any_within(messages, tree.path(folder)), !skip) << folder;
    }
  }
}

// The watch's own thread adds the folders below the root: changes made while
// it scans a big tree wait in the queue and are all reported.
TEST_F(Watches, ChangesMadeWhileTheTreeIsScannedArrive) {
  // Makes 300 folders, enough for the scan to be still running, most likely, when the changes
  // below are made.
  for (int group = 0; group < 10; ++group) {
    for (int folder = 0; folder < 30; ++folder) {
      tree_.file("big/g" + std::to_string(group) + "/f" + std::to_string(folder) + "/old.md", "old");
    }
  }
  auto events = watch(tree_.root());
  // Made before the scan reaches these folders, most likely: their events cannot be, the scan reports them.
  std::vector<std::string> early;
  // Starts with the last group, whose folders the scan is likely to reach late.
  for (int group = 9; group >= 0; --group) {
    const std::string folder = "big/g" + std::to_string(group) + "/f29/";
    early.push_back(tree_.file(folder + "old.md", "changed"));
    early.push_back(tree_.file(folder + "early.md", "x"));
  }
  const std::string top = tree_.file("top.md", "x");
  const std::string fresh = tree_.file("fresh/new.md", "x");
  saw(*events, {"create", "modify"}, top);
  // The whole folder is new, so its file may be found by a scan and not through an event of its
  // own.
  saw(*events, {"create"}, fresh);
  for (const std::string& path : early) saw(*events, {"create", "modify"}, path);
  // Events are handled once the scan is over: the deepest, last folder is watched by now.
  saw(*events, {"create", "modify"}, tree_.file("big/g9/f29/deep.md", "x"));
}

// A page that takes no message until the test opens the gate.
class GatedChannel : public RecordingChannel {
 public:
  // Holds the watch's thread until open() is called. The inner block ends the gate's lock before
  // the message is recorded, so recording does not block open().
  bool send(const Json& message) override {
    {
      std::unique_lock hold(gate_mutex_);
      gate_changed_.wait(hold, [&] { return open_; });
    }
    return RecordingChannel::send(message);
  }
  // Stays open for good, so the messages that follow pass straight through.
  void open() {
    std::lock_guard hold(gate_mutex_);
    open_ = true;
    gate_changed_.notify_all();
  }

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool open_ = false;
};

TEST_F(Watches, AQueueOverflowIsReportedAsOtherWithoutPaths) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  // Stays zero if the file cannot be read, which leads to the skip below, as does a limit too
  // large to fill in reasonable time.
  long limit = 0;
  limit_file >> limit;
  if (limit <= 0 || limit > 200'000) GTEST_SKIP() << "queue limit " << limit;
  const auto gated = std::make_shared<GatedChannel>();
  const auto started = watches_.start(tree_.root(), true, false, gated);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The thread waits in its first send while the queue fills past its limit (whatever the thread read before);
  // alternating files keeps the system from merging events.
  std::ofstream first(tree_.path("a.md")), second(tree_.path("b.md"));
  // Each flush is a write of its own and so an event of its own. With a limit of 16,384 the loop
  // makes 32,769 writes, about twice what the queue holds.
  for (long write = 0; write <= 2 * limit; ++write) {
    (write % 2 == 0 ? first : second) << 'x' << std::flush;
  }
  gated->open();
  // The dropped events are unknown, so the message cannot name a path and its list is empty.
  const Json overflow = {{"kind", "other"}, {"paths", Json::array()}};
  // Remembers how far the list has been searched, so each new look covers only the messages added
  // since. That works because messages are only ever appended.
  std::size_t checked = 0;
  EXPECT_TRUE(gated->wait_for([&](const std::vector<Json>& messages) {
    const bool found = std::find(messages.begin() + checked, messages.end(), overflow) != messages.end();
    checked = messages.size();
    return found;
  })) << "no overflow message";
}

}  // namespace
}  // namespace ovek::lib

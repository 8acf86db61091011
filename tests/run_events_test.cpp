/*
 * Checks how files that the system asks to open reach the app. Paths are queued in the state and
 * handed over once by take_pending_open_paths, while handle_open_request turns URLs into paths,
 * queues the local ones and emits an event. The event carries no paths, so the receiver has to
 * take the queue to learn them.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "lib/run_events.h"

namespace ovek::lib {
namespace {

TEST(PendingOpenPaths, TakeAnswersTheQueueOnceInOrder) {
  OvekState state;
  testing::FakeApp app;
  Context context{state, app};
  ASSERT_TRUE(queue_open_paths(state, {"/a.md", "/b.md"}));
  ASSERT_TRUE(queue_open_paths(state, {"/c.md"}));

  const auto first = dispatch("take_pending_open_paths", Json::object(), context);
  ASSERT_TRUE(first && std::holds_alternative<Json>(*first));
  EXPECT_EQ(std::get<Json>(*first), Json({"/a.md", "/b.md", "/c.md"}));

  // The first take emptied the queue, so the second answers an empty list and not an error.
  const auto second = dispatch("take_pending_open_paths", Json::object(), context);
  EXPECT_EQ(std::get<Json>(*second), Json::array());
}

// The exception leaves the block while the guard is held, and that marks the list as poisoned.
// Queueing and taking must then both answer an error, so the half-made entry is never handed out.
TEST(PendingOpenPaths, APoisonedListRefusesBothWays) {
  OvekState state;
  try {
    auto guard = state.pending_open_paths.lock();
    (*guard)->push_back("/half");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(queue_open_paths(state, {"/a.md"}).error(), "lockPoisoned");
  EXPECT_EQ(take_pending_open_paths(state).error(), "lockPoisoned");
}

}  // namespace
}  // namespace ovek::lib

namespace ovek::lib {
namespace {

struct UrlCase {
  const char* url;
  std::optional<std::string> path;
};

// The scheme and localhost are compared without regard to case, and another host gives no path.
// Escapes decode to raw bytes, so %E9 becomes one byte that is not UTF-8, while the invalid %zz
// stays as written.
TEST(LocalPathFromUrl, KeepsOnlyLocalFilesAndDecodes) {
  const UrlCase cases[] = {
      {"file:///home/u/a.md", "/home/u/a.md"},
      {"file://localhost/home/u/a.md", "/home/u/a.md"},
      {"FILE://LocalHost/x.md", "/x.md"},
      {"file:///home/u/my%20notes/%C3%89t%C3%A9.md", "/home/u/my notes/\xC3\x89t\xC3\xA9.md"},
      {"file:///tmp/caf%E9.md", std::string("/tmp/caf\xE9.md")},
      {"file:///tmp/100%25.md", "/tmp/100%.md"},
      {"file:///tmp/bad%zz.md", "/tmp/bad%zz.md"},
      {"file://server/share/a.md", std::nullopt},
      {"file://localhost.example/a.md", std::nullopt},
      {"https://example.com/a.md", std::nullopt},
      {"file:relative.md", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_from_url(c.url), c.path) << c.url;
}

TEST(OpenRequest, QueuesLocalFilesAndEmitsOnce) {
  OvekState state;
  testing::FakeApp app;
  Context context{state, app};
  handle_open_request(context, {"file:///a.md", "https://example.com/", "file:///tmp/caf%E9.md"});
  // Two of the three URLs are local, yet there is one event for the whole request.
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "ovek://open-request");
  EXPECT_EQ(app.events[0].second, Json(nullptr));
  // The lone byte E9 is not valid UTF-8 and is queued as the replacement character U+FFFD.
  EXPECT_EQ(*take_pending_open_paths(state), (std::vector<std::string>{"/a.md", "/tmp/caf\xEF\xBF\xBD.md"}));
}

TEST(OpenRequest, NothingLocalMeansNoEvent) {
  OvekState state;
  testing::FakeApp app;
  Context context{state, app};
  handle_open_request(context, {"https://example.com/a.md", "file://nas/a.md"});
  EXPECT_TRUE(app.events.empty());
  EXPECT_TRUE(take_pending_open_paths(state)->empty());
}

}  // namespace
}  // namespace ovek::lib

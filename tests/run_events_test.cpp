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

  const auto second = dispatch("take_pending_open_paths", Json::object(), context);
  EXPECT_EQ(std::get<Json>(*second), Json::array());
}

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

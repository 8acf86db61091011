/*
 * Checks that the two state slots start empty, that read_state copies both, and that a slot stays
 * unusable after an exception has unwound through a held guard. The poison helper puts a slot into
 * that condition, and the tests then look at it directly, through read_state and through
 * lib::dispatch. Each test builds its own OvekState, so a poisoned slot does not reach the next
 * test.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/state.h"

namespace ovek {
namespace {

// The throw leaves the inner block while guard is alive, so the guard's destructor runs during
// unwinding, and that marks the slot. The exception ends here, and the caller is left with the
// poisoned slot alone.
void poison(Slot<std::optional<NativePath>>& slot) {
  try {
    // lock() gives a result that may hold no guard: the first * unwraps it, the second reaches the
    // value in the slot.
    auto guard = slot.lock();
    **guard = "/half/written";
    throw std::runtime_error("failed half-way");
  } catch (const std::runtime_error&) {
  }
}

TEST(OvekState, StartsEmpty) {
  OvekState state;
  auto snapshot = read_state(state);
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->root);
  EXPECT_FALSE(snapshot->opened_file);
}

TEST(OvekState, ReadStateCopiesBothSlots) {
  OvekState state;
  **state.root.lock() = "/home/u/notes";
  **state.opened_file.lock() = "/tmp/x.md";
  auto snapshot = read_state(state);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->root, "/home/u/notes");
  EXPECT_EQ(snapshot->opened_file, "/tmp/x.md");
}

TEST(Slot, ReportedFailuresDoNotPoison) {
  OvekState state;
  { auto guard = state.root.lock(); }
  EXPECT_FALSE(state.root.poisoned());
  EXPECT_TRUE(state.root.lock().has_value());
}

TEST(Slot, AnExceptionWhileHeldPoisonsForGood) {
  OvekState state;
  poison(state.root);
  // Repeated because a failed lock must not clear the mark for the next one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(state.root.lock().has_value());
    auto snapshot = read_state(state);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), "lockPoisoned");
  }
}

TEST(Slot, AnExceptionThatStartedBeforeTheLockDoesNotPoison) {
  OvekState state;
  struct LocksWhileUnwinding {
    OvekState& state;
    // An exception is already in flight when guard is taken and still in flight when it is
    // released. Only one that begins in between may poison the slot.
    ~LocksWhileUnwinding() { auto guard = state.root.lock(); }
  };
  try {
    LocksWhileUnwinding locker{state};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.root.poisoned());
}

TEST(Slot, APoisonedSlotLeavesTheOthersWorking) {
  OvekState state;
  testing::FakeApp app;
  lib::Context context{state, app};
  poison(state.root);

  // The snapshot needs both slots, so one poisoned slot fails it as a whole.
  EXPECT_FALSE(read_state(state));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto answer = lib::dispatch("take_pending_open_paths", lib::Json::object(), context);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<lib::Json>(*answer));
    EXPECT_EQ(std::get<lib::Json>(*answer), lib::Json::array());
  }
  EXPECT_TRUE(state.opened_file.lock().has_value());
}

}  // namespace
}  // namespace ovek

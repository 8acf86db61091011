/*
 * Drives the pty commands by name through lib::dispatch with JSON arguments, against a PtyManager
 * that runs real shells. Each session streams to a recording channel: data pieces, shell marks
 * and, last, one exit message. Output comes in whenever the shell produces it, so tests wait for a
 * text or for the exit message before they judge. The terminal also echoes what is typed, so the
 * awaited texts are ones that the echoed command line does not contain, such as an expanded value
 * or a line end.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "pty/pty_manager.h"
#include "temp_tree.h"
#include "util/app_environment.h"

namespace ovek::pty {
namespace {

using lib::Answer;
using lib::Json;
using testing::FakeApp;
using testing::read_all;
using testing::RecordingChannel;
using testing::TempTree;
using Messages = std::vector<Json>;


// A text may be split over several data messages at any point, so searches run over the joined
// output and not over single messages.
std::string output_of(const Messages& messages) {
  std::string text;
  for (const auto& message : messages) {
    if (message["type"] == "data") text += message["data"].get<std::string>();
  }
  return text;
}

// Only the last message counts: anything sent after the exit message would make the waiting tests
// time out.
bool ended(const Messages& messages) { return !messages.empty() && messages.back()["type"] == "exit"; }

// `size` bytes of numbered lines, different for every `chunk`, so bytes out of order show.
std::string numbered_lines(int chunk, std::size_t size) {
  std::string text;
  // The loop may overshoot by part of a line before the cut. Lines are 43 bytes here, so 65536
  // bytes take 1524 whole lines (65532 bytes) and the first 4 bytes of another.
  text.reserve(size + 64);
  for (int line = 0; text.size() < size; ++line) {
    char numbered[64];
    std::snprintf(numbered, sizeof numbered, "chunk %04d line %06d of input that waits\n", chunk, line);
    text += numbered;
  }
  text.resize(size);
  return text;
}

// Runs `steps` on a thread of its own. Steps still running after a while
// (far longer than they take) are taken as hung: the test fails and
// `unblock` lets them end.
void expect_no_hang(const std::function<void()>& steps, const std::function<void()>& unblock) {
  auto done = std::async(std::launch::async, steps);
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "a command waited for a terminal that does not read";
    // This has to happen before done.get(), which waits for the steps without a limit; even
    // leaving the function would wait, because the future's destructor joins the thread.
    unblock();
  }
  done.get();
}

// A process that is gone, or a zombie nobody reaps in this container.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // Without a stat file the process has been reaped.
  if (!std::getline(stat, line)) return true;
  // The state letter follows the command name in parentheses: in "412 (sleep) Z 1" the match is at
  // 10 and the letter at 12.
  const auto state = line.find(") ");
  return state != std::string::npos && line[state + 2] == 'Z';
}

class Pty : public ::testing::Test {
 protected:
  // HOME and SHELL are the defaults a session falls back to. TERM and COLORTERM are set to values
  // no session should show, so the ones a shell reports must come from the manager and not from
  // the test's environment.
  void SetUp() override {
    setenv("HOME", home_.root().c_str(), 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("TERM", "dumb", 1);
    unsetenv("COLORTERM");
  }

  Answer call(std::string_view name, const Json& args) {
    auto answer = lib::dispatch(name, args, context_);
    EXPECT_TRUE(answer.has_value()) << name << " was not handled";
    return answer.value_or(lib::Rejection{"not handled"});
  }

  // A rejection fails the test but does not stop it: the caller goes on with null. A comparison
  // with null would therefore still hold, and it is the recorded failure that counts.
  static Json value_of(const Answer& answer) {
    if (const auto* rejection = std::get_if<lib::Rejection>(&answer)) ADD_FAILURE() << "rejected: " << rejection->text;
    return std::holds_alternative<Json>(answer) ? std::get<Json>(answer) : Json();
  }

  static std::string rejection_of(const Answer& answer) {
    if (const auto* rejection = std::get_if<lib::Rejection>(&answer)) return rejection->text;
    ADD_FAILURE() << "expected a rejection, got " << (std::holds_alternative<Json>(answer) ? std::get<Json>(answer).dump() : "?");
    return {};
  }

  // Starts a session streaming to a fresh channel; answers its id.
  std::uint32_t create(Json args) {
    // Numbers start at 101, apart from the small ones some tests pass themselves. channel() looks
    // up the latest number, so it must be called before the next create().
    args["onEvent"] = ++last_channel_;
    if (!args.contains("cols")) args["cols"] = 80;
    if (!args.contains("rows")) args["rows"] = 24;
    const Json id = value_of(call("pty_create", args));
    EXPECT_TRUE(id.is_number_unsigned()) << id.dump();
    return id.is_number_unsigned() ? id.get<std::uint32_t>() : 0;
  }

  std::shared_ptr<RecordingChannel> channel() { return app_.channel(last_channel_); }

  void write(std::uint32_t id, const std::string& data) {
    EXPECT_EQ(value_of(call("pty_write", {{"id", id}, {"data", data}})), Json(nullptr));
  }

  static bool wait_output(RecordingChannel& channel, const std::string& text) {
    const bool seen = channel.wait_for([&](const Messages& m) { return output_of(m).find(text) != std::string::npos; });
    EXPECT_TRUE(seen) << "waiting for " << text << " in " << output_of(channel.messages());
    return seen;
  }

  static Messages wait_end(RecordingChannel& channel) {
    EXPECT_TRUE(channel.wait_for(ended)) << output_of(channel.messages());
    return channel.messages();
  }

  Json list() { return value_of(call("pty_list", Json::object())); }

  TempTree home_;
  OvekState state_;
  FakeApp app_;
  // Members are destroyed in reverse order, so sessions a test leaves running end while the app
  // and its channels still exist. Declared above app_, the manager would outlive them.
  PtyManager ptys_;
  lib::Context context_{state_, app_, &ptys_};
  std::uint32_t last_channel_ = 100;
};

class EachShell : public Pty, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachShell, OutputStreamsAndExitEndsTheSession) {
  const auto id = create({{"shell", GetParam()}});
  auto events = channel();
  // The echoed line shows the sum, not its result, so "42" can only come from the shell.
  write(id, "echo $((6*7))\n");
  wait_output(*events, "42");
  write(id, "exit 3\n");
  const Messages messages = wait_end(*events);
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(messages.back().dump(), R"({"type":"exit","code":3})");
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) EXPECT_EQ(messages[i]["type"], "data") << messages[i].dump();
  EXPECT_EQ(list(), Json::array());
  EXPECT_EQ(rejection_of(call("pty_write", {{"id", id}, {"data", "x"}})), "session not found");
}

TEST_P(EachShell, KillAnswersAtOnceAndTheStreamEndsWithCodeOne) {
  const auto id = create({{"shell", GetParam()}});
  auto events = channel();
  EXPECT_EQ(value_of(call("pty_kill", {{"id", id}})), Json(nullptr));
  // The session is gone from the list, and a second kill is refused, as soon as the first kill
  // answers; the exit message may come later.
  EXPECT_EQ(list(), Json::array());
  EXPECT_EQ(rejection_of(call("pty_kill", {{"id", id}})), "session not found");
  EXPECT_EQ(wait_end(*events).back().dump(), R"({"type":"exit","code":1})");
}

TEST_P(EachShell, PromptMarkComesBeforeTheDataThatCarriesIt) {
  const auto id = create({{"shell", GetParam()}});
  auto events = channel();
  // The shell receives backslash sequences and printf turns them into the ESC and BEL bytes. The
  // echo therefore shows only plain characters and yields no mark, which is why exactly one is
  // expected.
  write(id, "printf '\\033]133;A\\007marked\\n'\n");
  wait_output(*events, "marked\r\n");
  const Messages messages = events->messages();
  std::size_t marks = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i]["type"] != "shell") continue;
    ++marks;
    EXPECT_EQ(messages[i].dump(), R"({"type":"shell","event":{"kind":"promptStart"}})");
    ASSERT_LT(i + 1, messages.size());
    EXPECT_EQ(messages[i + 1]["type"], "data");
    // The mark is reported in addition to the data: the escape sequence stays in the text.
    EXPECT_NE(messages[i + 1]["data"].get<std::string>().find("\x1b]133;A\x07marked"), std::string::npos);
  }
  EXPECT_EQ(marks, 1u);
}

// The suite's names are the shell paths without their first five characters, "/bin/", since a test
// name may not contain slashes.
INSTANTIATE_TEST_SUITE_P(Pty, EachShell, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

TEST_F(Pty, TerminalVariablesAndAnInteractiveNonLoginShell) {
  const auto id = create(Json::object());
  auto events = channel();
  // A login shell would show a dash at the start of $0, and an interactive one has "i" among its
  // flags in $-.
  write(id, "echo \"[$TERM|$COLORTERM|$0]\"; case $- in *i*) echo interactive;; esac\n");
  wait_output(*events, "[xterm-256color|truecolor|/bin/sh]\r\ninteractive\r\n");
}

TEST_F(Pty, TheShellGetsTheUsersVariablesButNotThoseTheAppSetForItself) {
  setenv("OVEK_TEST_USER_VARIABLE", "user", 1);
  // Both variables are in this process's environment, so the empty second value shows that this
  // one was held back from the shell.
  util::set_for_app("OVEK_TEST_APP_VARIABLE", "app");
  const auto id = create(Json::object());
  auto events = channel();
  write(id, "echo \"[$OVEK_TEST_USER_VARIABLE|$OVEK_TEST_APP_VARIABLE]\"\n");
  wait_output(*events, "[user|]\r\n");
  util::unset_app_variables();
  unsetenv("OVEK_TEST_USER_VARIABLE");
}

TEST_F(Pty, SizesBelowOneAreRaisedToOneAndResizeReachesTheShell) {
  const auto id = create({{"cols", 0}, {"rows", 0}});
  auto events = channel();
  write(id, "stty size\n");
  wait_output(*events, "1 1\r\n");
  // stty prints rows before columns, so 132 columns and 43 rows read "43 132".
  EXPECT_EQ(value_of(call("pty_resize", {{"id", id}, {"cols", 132}, {"rows", 43}})), Json(nullptr));
  write(id, "stty size\n");
  wait_output(*events, "43 132\r\n");
  EXPECT_EQ(value_of(call("pty_resize", {{"id", id}, {"cols", 0}, {"rows", 7}})), Json(nullptr));
  write(id, "stty size\n");
  wait_output(*events, "7 1\r\n");
}

TEST_F(Pty, StartFolder) {
  TempTree other;
  // Whatever cannot be a start folder falls back to HOME. The row with a NUL begins with an
  // existing folder: a path cut at the NUL would start the shell there, and the row would fail.
  const struct {
    Json cwd;
    std::string expected;
  } cases[] = {
      {nullptr, home_.root()},
      {"", home_.root()},
      {"/no/such/folder", home_.root()},
      {home_.file("plain-file"), home_.root()},
      {other.root() + std::string("\0/x", 3), home_.root()},
      {other.root(), other.root()},
  };
  for (const auto& each : cases) {
    Json args = Json::object();
    if (!each.cwd.is_null()) args["cwd"] = each.cwd;
    const auto id = create(args);
    write(id, "pwd\n");
    wait_output(*channel(), each.expected + "\r\n");
  }
}

TEST_F(Pty, ShellChoiceIdsAndList) {
  EXPECT_EQ(rejection_of(call("pty_create", {{"cols", 80}, {"rows", 24}, {"shell", "/no/such/shell"}, {"onEvent", 1}})),
            "spawn failed: No such file or directory (os error 2)");
  // The 9 bytes include the NUL and the "x". Cut at the NUL, the name would be /bin/sh and the
  // shell would start.
  EXPECT_EQ(rejection_of(call("pty_create", {{"cols", 80}, {"rows", 24}, {"shell", std::string("/bin/sh\0x", 9)},
                                             {"onEvent", 1}})),
            "spawn failed: Invalid argument (os error 22)");
  // The two failed attempts used up no id, so the first session that starts gets 1.
  EXPECT_EQ(create({{"shell", ""}}), 1u);
  // A bare name is looked up on the search path, and the list shows it as it was given.
  EXPECT_EQ(create({{"shell", "bash"}}), 2u);
  EXPECT_EQ(list().dump(), R"([{"id":1,"shell":"/bin/sh"},{"id":2,"shell":"bash"}])");

  // Without SHELL the fallback is /bin/zsh, which may not be installed. Either way the next
  // session to start gets id 3, because a failed start takes none.
  unsetenv("SHELL");
  const Answer fallback = call("pty_create", {{"cols", 80}, {"rows", 24}, {"onEvent", 2}});
  if (access("/bin/zsh", X_OK) == 0) {
    EXPECT_EQ(value_of(fallback), Json(3));
    EXPECT_EQ(list()[2].dump(), R"({"id":3,"shell":"/bin/zsh"})");
  } else {
    EXPECT_EQ(rejection_of(fallback), "spawn failed: No such file or directory (os error 2)");
    setenv("SHELL", "/bin/sh", 1);
    EXPECT_EQ(create(Json::object()), 3u);
  }
}

TEST_F(Pty, ACharacterSplitBetweenReadsArrivesWhole) {
  // The script prints "a" and the first byte of "é", waits for a line, then prints the second
  // byte. Echo is off so that the newline typed by the test does not become output of its own.
  const std::string script = home_.file("split.sh", "#!/bin/sh\nstty -echo\nprintf 'a\\303'\nread line\nprintf '\\251'\n");
  chmod(script.c_str(), 0755);
  const auto id = create({{"shell", script}});
  auto events = channel();
  // The newline may be sent only once the first piece has arrived; sent earlier, both halves could
  // come in one read and nothing would be split.
  ASSERT_TRUE(events->wait_for([](const Messages& m) { return !m.empty(); }));
  write(id, "\n");
  const Messages messages = wait_end(*events);
  // The lone first byte is held back, so the messages are "a", the whole "é" and the exit.
  ASSERT_EQ(messages.size(), 3u) << output_of(messages);
  EXPECT_EQ(messages[0]["data"], "a");
  EXPECT_EQ(messages[1]["data"], "\xC3\xA9");
  EXPECT_EQ(messages[2].dump(), R"({"type":"exit","code":0})");
}

TEST_F(Pty, LargeOutputArrivesWhole) {
  const auto id = create(Json::object());
  auto events = channel();
  // The echoed command line has no "A"; the output is 300,000 of them.
  write(id, "head -c 300000 /dev/zero | tr '\\0' '\\101'; exit\n");
  // The exit message must come after the last output, so nothing may be lost when the shell ends
  // with data still unread.
  const std::string output = output_of(wait_end(*events));
  EXPECT_EQ(std::count(output.begin(), output.end(), 'A'), 300000);
}

TEST_F(Pty, AClosedChannelStopsMessagesButTheSessionStillEnds) {
  const auto id = create(Json::object());
  auto events = channel();
  ASSERT_TRUE(events->wait_for([](const Messages& m) { return !m.empty(); }));
  events->close();
  const std::size_t before = events->messages().size();
  write(id, "echo more; exit 4\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The closed channel will not show the exit message, so the end of the session is read from the
  // list.
  while (!list().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(list(), Json::array());
  // One message may already have been on its way when the channel closed.
  EXPECT_LE(events->messages().size(), before + 1);
}

// A program that reads none of its input until the test opens the gate,
// then copies everything it reads, unchanged, to a file.
class PtyInputThatWaits : public Pty {
 protected:
  std::uint32_t start_reader_behind_gate() {
    // Raw mode passes every byte on unchanged and without waiting for line ends, and without echo
    // the input does not come back as output. "ready" is printed after stty, so a test that has
    // seen it knows the mode is in force. The received file is created only when cat starts, after
    // the gate has opened.
    const std::string script = home_.file(
        "gate.sh", "#!/bin/sh\nstty raw -echo\necho ready\nwhile [ ! -e '" + gate_ + "' ]; do sleep 0.05; done\n" +
                       "exec cat > '" + received_ + "'\n");
    chmod(script.c_str(), 0755);
    const auto id = create({{"shell", script}});
    wait_output(*channel(), "ready");
    return id;
  }

  void open_gate() const { std::ofstream opened(gate_); }

  // Waits until the program has copied `size` bytes; answers what it copied.
  std::string received(std::size_t size) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto copied = [&] {
      std::error_code missing;
      const auto bytes = std::filesystem::file_size(received_, missing);
      // On failure file_size returns the largest possible number, which would look like a finished
      // copy, so a file that is not there yet counts as 0.
      return missing ? 0 : bytes;
    };
    while (copied() < size && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_all(received_);
  }

  // Opens the gate and expects the program to copy exactly `sent`, in order.
  void expect_copied_in_order(const std::string& sent) const {
    open_gate();
    // On a timeout received() returns what has arrived so far, so the sizes are compared before
    // the contents.
    const std::string copied = received(sent.size());
    ASSERT_EQ(copied.size(), sent.size());
    // EXPECT_EQ would print both texts, which can be megabytes long.
    EXPECT_TRUE(copied == sent) << "the input arrived out of order";
  }

  const std::string gate_ = home_.path("gate");
  const std::string received_ = home_.path("received");
};

TEST_F(PtyInputThatWaits, WritesReturnAtOnceAndArriveInOrderOnceTheProgramReads) {
  const auto id = start_reader_behind_gate();
  const std::string other = home_.file("other.md", "answered");
  std::string sent;
  expect_no_hang(
      [&] {
        // 64 chunks of 64 KiB make 4 MiB, far more than a terminal buffers, so writes that waited
        // for the program would hang here while the gate is shut.
        for (int chunk = 0; chunk < 64; ++chunk) {
          const std::string data = numbered_lines(chunk, 64 * 1024);
          write(id, data);
          sent += data;
        }
        // Another command is answered while the input still waits.
        EXPECT_EQ(value_of(call("fs_read_file", {{"path", other}})), "answered");
      },
      [&] { open_gate(); });
  expect_copied_in_order(sent);
}

// The queue is bounded; a write that does not fit is refused whole, and what
// was accepted before it still arrives complete and in order.
TEST_F(PtyInputThatWaits, AWriteThatDoesNotFitIsRefusedWhole) {
  const auto id = start_reader_behind_gate();
  constexpr std::size_t kChunk = 1 << 20;
  std::string accepted;
  std::string refusal;
  expect_no_hang(
      [&] {
        // The loop ends at the first refusal, and the refused chunk is not added, so a partly
        // queued chunk would show as surplus bytes at the end. 40 MiB are offered at most, so the
        // queue's limit must stay below that.
        for (int chunk = 0; chunk < 40 && refusal.empty(); ++chunk) {
          const std::string data = numbered_lines(chunk, kChunk);
          const Answer answer = call("pty_write", {{"id", id}, {"data", data}});
          if (const auto* rejection = std::get_if<lib::Rejection>(&answer)) {
            refusal = rejection->text;
          } else {
            accepted += data;
          }
        }
      },
      [&] { open_gate(); });
  // A chunk is refused only when less than one chunk of room is left, which gives the lower bound
  // below.
  EXPECT_EQ(refusal, "write failed: No buffer space available (os error 105)");
  // The terminal itself holds far less than one chunk.
  EXPECT_GE(accepted.size(), kInputQueueLimitBytes - kChunk);
  // The upper bound allows for input that has already left the queue for the terminal.
  EXPECT_LE(accepted.size(), kInputQueueLimitBytes + kChunk);
  expect_copied_in_order(accepted);
}

TEST_F(PtyInputThatWaits, KillEndsASessionWithInputStillQueued) {
  const auto id = start_reader_behind_gate();
  auto events = channel();
  expect_no_hang(
      [&] {
        for (int chunk = 0; chunk < 4; ++chunk) write(id, numbered_lines(chunk, 1 << 20));
        EXPECT_EQ(value_of(call("pty_kill", {{"id", id}})), Json(nullptr));
      },
      [&] { open_gate(); });
  EXPECT_EQ(wait_end(*events).back().dump(), R"({"type":"exit","code":1})");
  EXPECT_EQ(list(), Json::array());
  // The gate was never opened, so the program must have ended while still waiting, without
  // reaching cat.
  EXPECT_FALSE(std::filesystem::exists(received_));
}

TEST_F(Pty, UnknownSessionsAndBadArguments) {
  // No session exists, so any id is unknown. The row with 70000 columns shows that arguments are
  // checked before the session is looked up.
  const struct {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"pty_write", {{"id", 7}, {"data", "ls\n"}}, "session not found"},
      {"pty_resize", {{"id", 7}, {"cols", 10}, {"rows", 10}}, "session not found"},
      {"pty_kill", {{"id", 7}}, "session not found"},
      {"pty_resize", {{"id", 7}, {"cols", 70000}, {"rows", 10}},
       "invalid argument `cols` of command `pty_resize`: expected an unsigned 16-bit integer from 0 to 65535, got 70000"},
      {"pty_create", {{"cols", 80}, {"rows", 24}}, "invalid argument `onEvent` of command `pty_create`: missing required value"},
  };
  for (const auto& each : cases) EXPECT_EQ(rejection_of(call(each.command, each.args)), each.expected) << each.command;
  // The create call without a channel must not leave a session behind.
  EXPECT_EQ(list(), Json::array());
}

// At shutdown every shell gets the hang-up of a closing terminal; one that
// ignores it is killed, and every reader thread has ended.
TEST_F(Pty, ShutdownHangsUpEveryShell) {
  // A manager of the test's own, so that it can be destroyed while the channels are still there to
  // look at.
  auto ptys = std::make_unique<PtyManager>();
  lib::Context context{state_, app_, ptys.get()};
  std::vector<std::shared_ptr<RecordingChannel>> channels;
  std::vector<pid_t> pids;
  const auto start = [&](const std::string& command, const std::string& ready) {
    channels.push_back(app_.channel(static_cast<std::uint32_t>(channels.size() + 1)));
    // The channel has just been added, so the size of the list is its number: 1 for the first.
    const auto answer = lib::dispatch(
        "pty_create", {{"cols", 80}, {"rows", 24}, {"onEvent", channels.size()}}, context);
    const auto id = value_of(*answer).get<std::uint32_t>();
    lib::dispatch("pty_write", {{"id", id}, {"data", command}}, context);
    // The echoed command line shows "$$"; the answer shows digits and a line end.
    ASSERT_TRUE(channels.back()->wait_for([&](const Messages& m) {
      const std::string output = output_of(m);
      // Each match is tried in turn, as the echoed one comes first. A number counts only when a
      // carriage return follows: output ending in "shell=41" may be the first part of
      // "shell=4127".
      for (auto at = output.find(ready); at != std::string::npos; at = output.find(ready, at + 1)) {
        const auto digits = output.find_first_not_of("0123456789", at + ready.size());
        if (digits == at + ready.size() || digits == std::string::npos || output[digits] != '\r') continue;
        pids.push_back(std::stoi(output.substr(at + ready.size())));
        return true;
      }
      return false;
    }));
  };
  start("echo shell=$$\n", "shell=");
  // exec keeps the process id, so the number printed by the inner shell is that of the sleep, a
  // child of the session's shell.
  start("sh -c 'echo child=$$; exec sleep 1000'\n", "child=");
  // An ignored signal stays ignored across exec, so the sleep ignores the hang-up too and has to
  // be killed.
  start("trap '' HUP; echo stubborn=$$; exec sleep 1000\n", "stubborn=");
  // A failed ASSERT inside the lambda only leaves the lambda, so this check is what stops the test
  // when a shell did not report its id.
  ASSERT_EQ(pids.size(), 3u);

  // The messages are read right afterwards without waiting, so the destructor may return only when
  // every stream has had its exit message.
  ptys.reset();
  // A shell that meets the closed terminal before the hang-up ends it exits with a status of its
  // own, so only the message, not its code, is certain here.
  for (auto& events : channels) {
    const Messages messages = events->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().at("type"), "exit");
  }
  for (const pid_t pid : pids) {
    // A process may take a moment to disappear after the manager is gone, the sleep started by the
    // second shell above all, so its end is polled for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(process_ended(pid)) << pid;
  }
}

}  // namespace
}  // namespace ovek::pty

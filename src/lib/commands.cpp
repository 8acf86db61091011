/*
 * Maps the command names a page can call to handlers and runs the one that a call names.
 * dispatch() finds the name in a table built on first use; typed() then reads the arguments by
 * key, and only a complete set reaches the lambda, which passes them on to the workspace, file,
 * watcher or terminal code. The result becomes an Answer: a Json value, ready JSON text, raw bytes
 * or a Rejection. Three commands also stream messages through a channel that the caller names by
 * id. What must last between calls is reached through the Context or the data folder, not kept in
 * the handlers.
 */
#include "lib/commands.h"

#include <chrono>
#include <exception>
#include <map>
#include <string>

#include "fs.h"
#include "lib/app_commands.h"
#include "lib/run_events.h"
#include "ovek/backups.h"
#include "ovek/documents.h"
#include "ovek/file_ops.h"
#include "ovek/replace.h"
#include "ovek/search.h"
#include "ovek/tree.h"
#include "pty/pty_manager.h"
#include "watcher/watch_manager.h"

namespace ovek {

// Found by argument-dependent lookup when a list of targets is read.
bool read_arg(const lib::Json& value, ReplaceTarget& out, std::string& problem) {
  // Reads one entry of the `targets` list. The fields are written to `out` as they are read, so
  // after a failure it may already hold the path; the list reader drops that half-filled value.
  if (!value.is_object()) {
    problem = "expected a target {path, occurrences}";
    return false;
  }
  const auto path = value.find("path");
  if (path == value.end() || !lib::read_arg(*path, out.path, problem)) {
    // A missing path never reaches read_arg, so `problem` holds no text for it and the words are
    // supplied here. Each level puts its own place in front: for [{"path": 5}] the caller reads
    // "invalid argument `targets` of command `replace_in_files`: list item: target path: expected
    // a string".
    problem = "target path: " + (path == value.end() ? std::string("missing required value") : problem);
    return false;
  }
  // A missing key is allowed and leaves `out.occurrences` as the list reader created it; a key
  // that is present must convert.
  const auto occurrences = value.find("occurrences");
  if (occurrences != value.end() && !lib::read_arg(*occurrences, out.occurrences, problem)) {
    problem = "target occurrences: " + problem;
    return false;
  }
  return true;
}

}  // namespace ovek

namespace ovek::lib {
namespace {

using CommandTable = std::map<std::string, Handler, std::less<>>;

// Runs `fn` on the data folder that the environment names now.
template <typename Fn>
Answer in_data_folder(Fn fn) {
  // The folder is looked up again on every call, so a failed lookup rejects only this call and the
  // next one tries afresh. `fn` borrows the path and must not keep a reference to it after
  // returning.
  const auto folder = app_data_folder();
  if (!folder) return Rejection{folder.error()};
  return fn(*folder);
}

// Wall-clock time since the Unix epoch, cut to whole milliseconds. Unlike a steady clock it can be
// compared between runs of the program, but it jumps when the system's time is set.
std::int64_t now_in_milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An entry states its arguments three times: as types for typed(), as JSON keys and as the
// lambda's parameters. They are matched by position, so all three must keep one order. Swapping
// the keys of two neighbours with the same type still compiles, and so does leaving a key out,
// which makes its name empty. emplace() keeps the first entry when a name is used twice.
CommandTable build_table() {
  CommandTable table;
  table.emplace("greet", typed<std::string>({"name"}, [](Context&, std::string name) -> Answer {
                  return Json(greet(name));
                }));
  table.emplace("app_info", typed<>({}, [](Context&) -> Answer { return Json(app_info()); }));
  table.emplace("quit_app", typed<>({}, [](Context& context) -> Answer {
                  quit_app(context.app);
                  return Json(nullptr);
                }));
  // to_answer() makes a Rejection of a failed Result, null of a void success and a Json value of
  // anything else, so a handler with nothing more to decide ends in it.
  table.emplace("take_pending_open_paths", typed<>({}, [](Context& context) {
                  return to_answer(take_pending_open_paths(context.state));
                }));
  table.emplace("open_file", typed<std::string>({"path"}, [](Context& context, std::string path) {
                  return to_answer(ovek::open_file(context.state, path));
                }));
  table.emplace("open_file_binary", typed<std::string>({"path"}, [](Context& context, std::string path) {
                  return to_answer(ovek::open_file_binary(context.state, path));
                }));
  table.emplace("read_file", typed<std::string>({"path"}, [](Context& context, std::string path) {
                  return to_answer(ovek::read_file(context.state, path));
                }));
  // The content is moved into RawBytes rather than passed to to_answer(), which would make a JSON
  // value of it. The two returns have different types, so the lambda has to name Answer as its
  // return type.
  table.emplace("read_file_binary", typed<std::string>({"path"}, [](Context& context, std::string path) -> Answer {
                  auto bytes = ovek::read_file_binary(context.state, path);
                  if (!bytes) return Rejection{std::move(bytes.error())};
                  return RawBytes{std::move(*bytes)};
                }));
  // `documentPath` may be missing or null and then arrives as an empty optional; `source` is
  // required.
  table.emplace("read_preview_image",
                typed<std::optional<std::string>, std::string>(
                    {"documentPath", "source"},
                    [](Context& context, std::optional<std::string> document, std::string source) -> Answer {
                      auto bytes = ovek::read_preview_image(context.state, document, source);
                      if (!bytes) return Rejection{std::move(bytes.error())};
                      return RawBytes{std::move(*bytes)};
                    }));
  // Without a `baseVersion` the write gets an empty optional, not a version made of zeros. A value
  // that is present but malformed rejects the call before anything is written.
  table.emplace("write_file", typed<std::string, std::string, std::optional<FileVersion>>(
                                  {"path", "content", "baseVersion"},
                                  [](Context& context, std::string path, std::string content,
                                     std::optional<FileVersion> base) {
                                    return to_answer(ovek::write_file(context.state, path, content, base));
                                  }));
  table.emplace("file_version", typed<std::string>({"path"}, [](Context& context, std::string path) -> Answer {
                  auto version = ovek::file_version(context.state, path);
                  if (!version) return Rejection{std::move(version.error())};
                  // Two layers are unwrapped here: the Result, whose failure was answered above,
                  // and the optional inside it. An empty optional is a success and is answered
                  // with null, so the caller can tell it from an error.
                  return *version ? Json(**version) : Json(nullptr);
                }));
  table.emplace("save_file_as", typed<std::string, std::string>({"path", "content"}, [](Context& context,
                                                                                        std::string path,
                                                                                        std::string content) {
                  return to_answer(ovek::save_file_as(context.state, path, content));
                }));
  // Unlike save_file_as, this passes no workspace state along, only the path and the content.
  table.emplace("export_file", typed<std::string, std::string>({"path", "content"}, [](Context&, std::string path,
                                                                                     std::string content) {
                  return to_answer(ovek::export_file(path, content));
                }));
  table.emplace("backup_write",
                typed<std::optional<std::string>, std::string, std::optional<FileVersion>, std::optional<std::string>>(
                    {"path", "content", "version", "root"},
                    [](Context&, std::optional<std::string> path, std::string content,
                       std::optional<FileVersion> version, std::optional<std::string> root) {
                      // The fields are filled by position and must follow the order in which
                      // Backup declares them. The time is taken here, so a caller cannot choose
                      // it. The lambda below may borrow `backup` because in_data_folder() runs it
                      // before returning.
                      const Backup backup{std::move(path), std::move(content), version, std::move(root),
                                          now_in_milliseconds()};
                      return in_data_folder([&](const std::string& folder) {
                        return to_answer(write_backup(folder, backup));
                      });
                    }));
  // A missing or null path is not an error here; remove_backup() receives it as an empty optional.
  table.emplace("backup_remove", typed<std::optional<std::string>>({"path"}, [](Context&,
                                                                              std::optional<std::string> path) {
                  return in_data_folder([&](const std::string& folder) { return to_answer(remove_backup(folder, path)); });
                }));
  table.emplace("backup_list", typed<>({}, [](Context&) {
                  return in_data_folder([](const std::string& folder) { return to_answer(list_backups(folder)); });
                }));
  table.emplace("backup_clear", typed<>({}, [](Context&) {
                  return in_data_folder([](const std::string& folder) { return to_answer(clear_backups(folder)); });
                }));
  table.emplace("run_begin", typed<>({}, [](Context&) {
                  return in_data_folder([](const std::string& folder) -> Answer {
                    const auto abnormal_end = begin_run(folder);
                    // This tests whether begin_run() failed, not the value it holds. A successful
                    // false is therefore answered as {"abnormalEnd": false} and not as a
                    // rejection.
                    if (!abnormal_end) return Rejection{abnormal_end.error()};
                    return Json{{"abnormalEnd", *abnormal_end}};
                  });
                }));
  table.emplace("run_end", typed<>({}, [](Context&) {
                  return in_data_folder([](const std::string& folder) { return to_answer(end_run(folder)); });
                }));
  table.emplace("close_file", typed<>({}, [](Context& context) { return to_answer(ovek::close_file(context.state)); }));
  table.emplace("clear_workspace", typed<>({}, [](Context& context) {
                  return to_answer(ovek::clear_workspace(context.state));
                }));
  table.emplace("set_root_dir", typed<std::string, bool>({"path", "showHidden"},
                                                         [](Context& context, std::string path, bool show_hidden) {
                                                           // to_json_answer() sends the result as text that it
                                                           // serialises itself, so no Json tree is built for
                                                           // what may be a large listing.
                                                           return to_json_answer(set_root_dir(context.state, path, show_hidden));
                                                         }));
  table.emplace("list_tree", typed<bool, std::vector<std::string>>(
                                 {"showHidden", "expanded"},
                                 [](Context& context, bool show_hidden, std::vector<std::string> expanded) {
                                   // `expanded` is required, so a call without it is rejected,
                                   // while an empty list is accepted and gives an empty
                                   // ExpandedFolders.
                                   return to_json_answer(list_tree(context.state, show_hidden,
                                                                   ExpandedFolders(expanded.begin(), expanded.end())));
                                 }));
  table.emplace("create_file", typed<std::string>({"path"}, [](Context& context, std::string path) {
                  return to_answer(ovek::create_file(context.state, path));
                }));
  table.emplace("create_dir", typed<std::string>({"path"}, [](Context& context, std::string path) {
                  return to_answer(ovek::create_dir(context.state, path));
                }));
  // Both arguments are strings, so only the order of the keys keeps source and destination apart;
  // the compiler would not notice a swap.
  table.emplace("move_entry", typed<std::string, std::string>({"from", "to"}, [](Context& context, std::string from,
                                                                                 std::string to) {
                  return to_answer(ovek::move_entry(context.state, from, to));
                }));
  table.emplace("copy_entry", typed<std::string, std::string>({"from", "to"}, [](Context& context, std::string from,
                                                                                 std::string to) {
                  return to_answer(ovek::copy_entry(context.state, from, to));
                }));
  table.emplace("delete_entry", typed<std::string>({"path"}, [](Context& context, std::string path) {
                  return to_answer(ovek::delete_entry(context.state, path));
                }));
  table.emplace("search_in_folder",
                typed<std::string, bool, bool, bool, std::string, std::string, bool>(
                    {"query", "caseSensitive", "wholeWord", "isRegex", "includeGlobs", "excludeGlobs", "showHidden"},
                    [](Context& context, std::string query, bool case_sensitive, bool whole_word, bool is_regex,
                       std::string include_globs, std::string exclude_globs, bool show_hidden) -> Answer {
                      // The options are filled by position, with three flags side by side, so this
                      // order must match the declaration of the struct. The search returns
                      // finished JSON text, which is moved into the answer without being parsed
                      // again.
                      auto text = ovek::search_in_folder(
                          context.state, {std::move(query), case_sensitive, whole_word, is_regex,
                                          std::move(include_globs), std::move(exclude_globs), show_hidden});
                      if (!text) return Rejection{std::move(text.error())};
                      return JsonText{std::move(*text)};
                    }));
  // A missing or null `occurrences` arrives as no list at all, while [] arrives as a list with no
  // entries; the two stay distinct on the way to replace_in_file().
  table.emplace("replace_in_file",
                typed<std::string, std::string, bool, bool, bool, std::string, std::optional<std::vector<std::uint32_t>>>(
                    {"path", "query", "caseSensitive", "wholeWord", "isRegex", "replacement", "occurrences"},
                    [](Context& context, std::string path, std::string query, bool case_sensitive, bool whole_word,
                       bool is_regex, std::string replacement,
                       std::optional<std::vector<std::uint32_t>> occurrences) -> Answer {
                      auto count = ovek::replace_in_file(
                          context.state, {std::move(path), std::move(query), case_sensitive, whole_word, is_regex,
                                          std::move(replacement), std::move(occurrences)});
                      if (!count) return Rejection{std::move(count.error())};
                      return Json{{"replacedCount", *count}};
                    }));
  table.emplace("replace_in_files",
                typed<std::string, bool, bool, bool, std::string, std::vector<ReplaceTarget>, ChannelId>(
                    {"query", "caseSensitive", "wholeWord", "isRegex", "replacement", "targets", "onProgress"},
                    [](Context& context, std::string query, bool case_sensitive, bool whole_word, bool is_regex,
                       std::string replacement, std::vector<ReplaceTarget> targets, ChannelId on_progress) -> Answer {
                      // The channel is opened before the work starts because the callback below
                      // sends through it. The callback holds only a reference to this local, so it
                      // may be called only until this handler returns.
                      const auto channel = context.app.open_channel(on_progress);
                      const auto totals = ovek::replace_in_files(
                          context.state,
                          {std::move(query), case_sensitive, whole_word, is_regex, std::move(replacement),
                           std::move(targets)},
                          [&](std::span<const FileOutcome> outcomes) {
                            // Each batch of outcomes becomes one message, such as {"files":
                            // [{"path": "a.md", "replacedCount": 2}]}. Starting from an array
                            // keeps an empty batch as [] instead of null.
                            Json files = Json::array();
                            for (const auto& outcome : outcomes) {
                              // The test is for success, not for a count above zero: a successful
                              // count of 0 is reported as a count. A file that failed carries its
                              // error text here and does not by itself reject the command.
                              if (outcome.count) {
                                files.push_back({{"path", outcome.path}, {"replacedCount", *outcome.count}});
                              } else {
                                files.push_back({{"path", outcome.path}, {"error", outcome.count.error()}});
                              }
                            }
                            // send() waits while the page is behind, so a slow page slows the
                            // replacing down. Its answer is not used, so a page that has gone does
                            // not end the work through this callback.
                            channel->send(Json{{"files", std::move(files)}});
                          });
                      // Every report reaches the page before the answer does.
                      channel->wait_handled();
                      // Checked only after the wait, so the reports sent before a failure also
                      // reach the page ahead of the rejection.
                      if (!totals) return Rejection{totals.error()};
                      return Json{{"replacedCount", totals->replaced},
                                  {"filesChanged", totals->files_changed},
                                  {"filesFailed", totals->files_failed}};
                    }));
  // The commands starting with fs_ are not given the workspace state; they pass the caller's path
  // straight to the fs functions.
  table.emplace("fs_list_dir", typed<std::string>({"path"}, [](Context&, std::string path) {
                  return to_answer(fs::list_dir(path));
                }));
  table.emplace("fs_read_file", typed<std::string>({"path"}, [](Context&, std::string path) {
                  return to_answer(fs::read_file(path));
                }));
  table.emplace("fs_write_file", typed<std::string, std::string>({"path", "content"}, [](Context&, std::string path,
                                                                                         std::string content) {
                  return to_answer(fs::write_file(path, content));
                }));
  table.emplace("watch_start", typed<std::string, std::optional<bool>, ChannelId, std::optional<bool>>(
                                   {"path", "recursive", "onEvent", "skipIgnored"},
                                   [](Context& context, std::string path, std::optional<bool> recursive,
                                      ChannelId on_event, std::optional<bool> skip_ignored) {
                                     // The two flags are optional, so their defaults are set here:
                                     // {"path": "/a", "onEvent": 7} starts a recursive watch that
                                     // does not skip ignored entries and reports on channel 7.
                                     // Keys and start() parameters differ in order. `watches` must
                                     // be set in the Context, as it is used without a check.
                                     return to_answer(context.watches->start(path, recursive.value_or(true),
                                                                              skip_ignored.value_or(false),
                                                                              context.app.open_channel(on_event)));
                                   }));
  table.emplace("watch_stop", typed<std::uint32_t>({"id"}, [](Context& context, std::uint32_t id) {
                  return to_answer(context.watches->stop(id));
                }));
  table.emplace("fs_home_dir", typed<>({}, [](Context&) -> Answer { return Json(fs::home_dir()); }));
  table.emplace("pty_create",
                typed<std::uint16_t, std::uint16_t, std::optional<std::string>, std::optional<std::string>, ChannelId>(
                    {"cols", "rows", "cwd", "shell", "onEvent"},
                    [](Context& context, std::uint16_t cols, std::uint16_t rows, std::optional<std::string> cwd,
                       std::optional<std::string> shell, ChannelId on_event) {
                      auto channel = context.app.open_channel(on_event);
                      // The session can outlive this handler, so the callback copies the shared
                      // pointer and keeps the channel alive as long as it exists itself. It
                      // returns send()'s answer, which is how the session learns that the page can
                      // no longer receive.
                      return to_answer(context.ptys->create({cols, rows}, cwd, shell, [channel](const Json& message) {
                        return channel->send(message);
                      }));
                    }));
  table.emplace("pty_write", typed<std::uint32_t, std::string>({"id", "data"}, [](Context& context, std::uint32_t id,
                                                                                   std::string data) {
                  return to_answer(context.ptys->write(id, data));
                }));
  table.emplace("pty_resize", typed<std::uint32_t, std::uint16_t, std::uint16_t>(
                                  {"id", "cols", "rows"},
                                  [](Context& context, std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
                                    // Columns come before rows, as in pty_create; both have the
                                    // same type, so a swap would compile.
                                    return to_answer(context.ptys->resize(id, {cols, rows}));
                                  }));
  table.emplace("pty_kill", typed<std::uint32_t>({"id"}, [](Context& context, std::uint32_t id) {
                  return to_answer(context.ptys->kill(id));
                }));
  table.emplace("pty_list", typed<>({}, [](Context& context) -> Answer {
                  // Starts as an array so that having no sessions is answered with [] and not
                  // null.
                  Json sessions = Json::array();
                  for (const auto& info : context.ptys->list()) sessions.push_back(pty::to_json(info));
                  return sessions;
                }));
  return table;
}

const CommandTable& command_table() {
  // C++ runs this initialiser once even when several threads arrive together. The table is const
  // from then on, so looking up a name needs no lock.
  static const CommandTable table = build_table();
  return table;
}

}  // namespace

std::string command_not_found(std::string_view name) { return "command not found: " + std::string(name); }

std::optional<Answer> dispatch(std::string_view name, const Json& args, Context& context) {
  const auto& table = command_table();
  // The map's std::less<> comparator lets a string_view be looked up without first copying it into
  // a std::string.
  const auto command = table.find(name);
  if (command == table.end()) return std::nullopt;
  // Nothing may cross the bridge as an exception; a slot it unwound through
  // is already poisoned by then.
  try {
    // The handler also reads the arguments, so an exception thrown while converting them is caught
    // here too.
    return command->second(name, args, context);
  } catch (const std::exception& failure) {
    return Rejection{std::string("internal error in ") + std::string(name) + ": " + failure.what()};
  } catch (...) {
    // Something thrown that is not a std::exception has no text to pass on, so only the command's
    // name is given.
    return Rejection{std::string("internal error in ") + std::string(name)};
  }
}

}  // namespace ovek::lib

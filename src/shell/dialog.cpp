/*
 * Answers the page's open and save requests with the system's file chooser. Both operations choose
 * an action and hand the JSON arguments to run_chooser(), which sets up the title, filters and
 * starting place and shows the dialog without waiting for it. The responder travels to the
 * "response" handler as a heap object; the handler answers with the path or null and frees it.
 * Arguments of the wrong type count as absent.
 */
#include "shell/dialog.h"

#include <filesystem>
#include <memory>
#include <string>

#include "util/utf8.h"

namespace ovek::shell {
namespace {

// An absent key and a value that is not a string both give an empty text, which stands for no
// title and no default path.
std::string text_arg(const lib::Json& args, const char* key) {
  const auto value = args.find(key);
  return value != args.end() && value->is_string() ? value->get<std::string>() : std::string();
}

bool flag_arg(const lib::Json& args, const char* key) {
  const auto value = args.find(key);
  return value != args.end() && value->is_boolean() && value->get<bool>();
}

// "md" → "*.[mM][dD]": file choosers match patterns by case.
std::string case_insensitive_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    // The ASCII conversion ignores the locale and leaves digits and the bytes of non-ASCII letters
    // alone, so `7z` becomes `*.7[zZ]`.
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const lib::Json& args) {
  const auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& filter : *filters) {
    if (!filter.is_object()) continue;
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, text_arg(filter, "name").c_str());
    if (const auto extensions = filter.find("extensions"); extensions != filter.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) {
          gtk_file_filter_add_pattern(file_filter, case_insensitive_pattern(extension.get<std::string>()).c_str());
        }
      }
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, file_filter);
  }
}

// A default path names a folder to start in, a file name to suggest, or both. Without one the
// chooser starts in the home folder: its "Recent" view ignores a typed path.
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
  if (default_path.empty()) {
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    return;
  }
  const std::filesystem::path path(default_path);
  std::error_code error;
  // With an error code the test gives false for a path that cannot be examined, where the other
  // form would throw.
  if (std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  // For `/home/me/a.md`, a save starts in `/home/me` and suggests `a.md`; opening uses the folder
  // alone. A bare `a.md` has no parent, so the name is set and the folder is left to the chooser.
  if (saving && path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

void run_chooser(GtkWindow* parent, GtkFileChooserAction action, const lib::Json& args, Responder respond) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string title = text_arg(args, "title");
  if (title.empty()) title = saving ? "Save" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Open Folder" : "Open";
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  apply_default_path(chooser, text_arg(args, "defaultPath"), saving);

  auto* pending = new Responder(std::move(respond));
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes the responder back, so it is deleted on leaving the handler, after
                     // the answer has been given.
                     std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
                     lib::Json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = util::utf8_lossy(file);
                         g_free(file);
                       }
                     }
                     (*respond)(std::move(chosen));
                     // Drops the reference from gtk_file_chooser_native_new(), the one that kept
                     // the dialog alive while shown.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// `parent` is called at each request, not here, so it gives the window of that moment.
void add_dialog_operations(FacilityTable& table, std::function<GtkWindow*()> parent) {
  table.emplace("plugin:dialog|open", [parent](const lib::Json& args, Responder respond) {
    const bool folder = flag_arg(args, "directory");
    run_chooser(parent(), folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, args,
                std::move(respond));
  });
  table.emplace("plugin:dialog|save", [parent](const lib::Json& args, Responder respond) {
    run_chooser(parent(), GTK_FILE_CHOOSER_ACTION_SAVE, args, std::move(respond));
  });
}

}  // namespace ovek::shell

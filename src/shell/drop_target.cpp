#include "shell/drop_target.h"

namespace ovek::shell {
namespace {

struct DropTarget {
  std::function<void(std::vector<std::string>)> on_drop;
};

constexpr const char* kDataKey = "ovek-drop-target";

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program; the page's own drags (tabs, tree rows)
// have the view as their source and are left to it.
bool is_outside_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

// The view's own drag handlers run after these; answering TRUE (or stopping the
// emission) keeps the page from seeing an outside file drag at all.
gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer) {
  if (is_outside_file_drag(context)) g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_file_drag(context)) return FALSE;
  gtk_drag_get_data(view, context, uri_list(), time);
  return TRUE;
}

void on_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                      gpointer self) {
  if (!is_outside_file_drag(context)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  std::vector<std::string> addresses;
  if (gtk_selection_data_get_data_type(data) == uri_list()) {
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) addresses.emplace_back(*uri);
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !addresses.empty(), FALSE, time);
  if (!addresses.empty()) static_cast<DropTarget*>(self)->on_drop(std::move(addresses));
}

}  // namespace

void accept_file_drops(GtkWidget* view, std::function<void(std::vector<std::string>)> on_drop_callback) {
  auto* target = new DropTarget{std::move(on_drop_callback)};
  g_object_set_data_full(G_OBJECT(view), kDataKey, target, [](gpointer data) { delete static_cast<DropTarget*>(data); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), target);
}

}  // namespace ovek::shell

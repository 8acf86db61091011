/*
 * Reads a folder from disk into sorted nodes, going deeper only where the caller marks a
 * sub-folder as expanded, and writes such nodes as JSON text. Opening a folder validates and lists
 * it first and only then stores it in the shared state; listing again starts from the stored root.
 * Both ways meet in one function that opens the folder and hands the stream to a recursive lister.
 */
#include "ovek/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "ovek/path_auth.h"
#include "ovek/skipped_folders.h"
#include "util/folder.h"
#include "util/json_writer.h"
#include "util/path.h"
#include "util/sort_key.h"
#include "util/utf8.h"

namespace ovek {
namespace {

// The key is built once per entry, so comparisons during the sort need not derive it again.
struct Sortable {
  util::NameSortKey key;
  FileNode node;
};

// Entries with equal keys keep the order in which the folder gave them. The nodes are moved out,
// so `entries` must not be read afterwards.
void sort_into(std::vector<Sortable>& entries, std::vector<FileNode>& out) {
  std::stable_sort(entries.begin(), entries.end(), [](const Sortable& a, const Sortable& b) { return a.key < b.key; });
  for (auto& entry : entries) out.push_back(std::move(entry.node));
}

// Lists the open folder `listing`, whose path as text is `folder_text`.
// Expanded sub-folders are opened through it, never through a link.
Result<std::vector<FileNode>> list_folder(DIR* listing, const std::string& folder_text, bool show_hidden,
                                          const ExpandedFolders& expanded) {
  std::vector<Sortable> folders;
  std::vector<Sortable> files;
  for (;;) {
    // A null from readdir means either the end or a failure, and only errno tells them apart. It
    // is cleared on every round because calls in the loop body may set it.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) return fail_os(error::kFolderReadFailed, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!show_hidden && name.starts_with('.')) continue;

    const util::EntryKind kind = util::entry_kind(listing, *entry);
    if (kind == util::EntryKind::kFolder) {
      // Applies even when hidden entries are shown, so `.git` stays out either way.
      if (is_skipped_folder(name)) continue;
      std::string text_name = util::utf8_lossy(name);
      std::string text_path = util::join_path(folder_text, text_name);
      std::vector<FileNode> children;
      // Without a match the folder is still listed, with no children, just like an empty one.
      if (expanded.contains(text_path)) {
        // Opened by the raw entry name, since the lossy text can differ from the bytes on disk.
        const util::FolderListing sub = util::list_sub_folder(dirfd(listing), entry->d_name);
        // No longer a folder (removed, or swapped for a link) since the listing: passed over.
        if (!sub && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) continue;
        // A sub-folder that cannot be listed (no permission) shows empty, so the rest still opens.
        if (sub) children = list_folder(sub.get(), text_path, show_hidden, expanded).value_or(std::vector<FileNode>());
      }
      // The name is copied here because the key takes it by move on the next line.
      FileNode node{text_name, std::move(text_path), true, std::move(children)};
      folders.push_back({util::NameSortKey(std::move(text_name)), std::move(node)});
    } else if (kind == util::EntryKind::kFile && (is_document(name) || is_binary_document(name))) {
      std::string text_name = util::utf8_lossy(name);
      FileNode node{text_name, util::join_path(folder_text, text_name), false, {}};
      files.push_back({util::NameSortKey(std::move(text_name)), std::move(node)});
    }
  }

  std::vector<FileNode> nodes;
  nodes.reserve(folders.size() + files.size());
  // Folders go first whatever their names: a folder "b" and a file "a" come out as b, a.
  sort_into(folders, nodes);
  sort_into(files, nodes);
  return nodes;
}

}  // namespace

namespace {

// Recurses once per level of children; a file or an unexpanded folder ends it with "children":[].
void append_nodes(std::string& out, const std::vector<FileNode>& nodes) {
  out += '[';
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const FileNode& node = nodes[i];
    if (i > 0) out += ',';
    out += "{\"name\":";
    util::append_json_string(out, node.name);
    out += ",\"path\":";
    util::append_json_string(out, node.path);
    out += node.is_dir ? ",\"isDir\":true,\"children\":" : ",\"isDir\":false,\"children\":";
    append_nodes(out, node.children);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string to_json_text(const std::vector<FileNode>& nodes) {
  std::string out;
  append_nodes(out, nodes);
  return out;
}

std::string to_json_text(const OpenedFolder& folder) {
  std::string out = "{\"root\":";
  util::append_json_string(out, folder.root);
  out += ",\"tree\":";
  append_nodes(out, folder.tree);
  out += '}';
  return out;
}

Result<std::vector<FileNode>> build_tree(const NativePath& folder, bool show_hidden, const ExpandedFolders& expanded) {
  auto folder_fd = util::open_folder_without_links(folder, O_RDONLY);
  if (!folder_fd) return fail_os(error::kFolderReadFailed, folder_fd.error());
  const util::FolderListing listing(fdopendir(folder_fd->get()));
  if (!listing) return fail_os(error::kFolderReadFailed, errno);
  // Once fdopendir succeeds the stream owns the descriptor, so the wrapper must let go or it would
  // be closed twice. On the failure path above, the wrapper still owns it.
  folder_fd->release();
  return list_folder(listing.get(), util::utf8_lossy(folder), show_hidden, expanded);
}

Result<OpenedFolder> set_root_dir(OvekState& state, const std::string& path, bool show_hidden) {
  if (auto checked = check_absolute_without_parent_refs(path); !checked) return std::unexpected(checked.error());
  auto canonical = canonicalize(path);
  if (!canonical) return std::unexpected(canonical.error());
  struct stat info {};
  if (stat(canonical->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail(error::kNotAFolder);
  // Listed before any slot is written, so a folder that cannot be read leaves the previous one
  // open. The empty set means only the top level is read.
  auto tree = build_tree(*canonical, show_hidden, {});
  if (!tree) return std::unexpected(tree.error());
  {
    // The block drops this guard before the next slot is locked, so the two locks are never held
    // together.
    auto root = state.root.lock();
    if (!root) return fail(error::kLockPoisoned);
    **root = *canonical;
  }
  {
    auto opened = state.opened_file.lock();
    if (!opened) return fail(error::kLockPoisoned);
    **opened = std::nullopt;
  }
  return OpenedFolder{util::utf8_lossy(*canonical), std::move(*tree)};
}

Result<std::vector<FileNode>> list_tree(OvekState& state, bool show_hidden, const ExpandedFolders& expanded) {
  std::optional<NativePath> root;
  {
    auto slot = state.root.lock();
    if (!slot) return fail(error::kLockPoisoned);
    // Copied out so that the lock is free again before the slow disk reading starts.
    root = **slot;
  }
  if (!root) return fail(error::kNoWorkspace);
  return build_tree(*root, show_hidden, expanded);
}

}  // namespace ovek

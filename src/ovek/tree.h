#pragma once

#include <string>
#include <vector>

#include "lib/answer.h"
#include "ovek/errors.h"
#include "ovek/state.h"

namespace ovek {

// One entry of the tree; names and paths are text (lossy UTF-8).
struct FileNode {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::vector<FileNode> children;
};

struct OpenedFolder {
  std::string root;
  std::vector<FileNode> tree;
};

// Compact JSON of a listing ([FileNode…]) and of an OpenedFolder
// ({"root", "tree"}), written straight from the nodes: listings are big.
std::string to_json_text(const std::vector<FileNode>& nodes);
std::string to_json_text(const OpenedFolder& folder);

// The folders (first) and openable files below `folder`, sorted; never
// follows links nor enters build and version-control folders. A sub-folder
// that cannot be listed shows with no children; only `folder` itself
// failing fails the listing.
Result<std::vector<FileNode>> build_tree(const NativePath& folder, bool show_hidden);

Result<OpenedFolder> set_root_dir(OvekState& state, const std::string& path, bool show_hidden);
Result<std::vector<FileNode>> list_tree(OvekState& state, bool show_hidden);

}  // namespace ovek

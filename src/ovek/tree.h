#pragma once

#include <string>
#include <unordered_set>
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

// Paths (as text) of the folders whose children a listing holds: the folders
// open in the page. A giant folder costs only what is shown of it.
using ExpandedFolders = std::unordered_set<std::string>;

// The folders (first) and openable files in `folder`, sorted, with the
// children of each sub-folder named in `expanded` below it (a folder not
// named has none listed, nor anything deeper); never follows links nor enters
// build and version-control folders. A sub-folder that cannot be listed shows
// with no children; only `folder` itself failing fails the listing.
Result<std::vector<FileNode>> build_tree(const NativePath& folder, bool show_hidden, const ExpandedFolders& expanded);

// Opens `path` as the root and answers its top level.
Result<OpenedFolder> set_root_dir(OvekState& state, const std::string& path, bool show_hidden);
Result<std::vector<FileNode>> list_tree(OvekState& state, bool show_hidden, const ExpandedFolders& expanded);

}  // namespace ovek

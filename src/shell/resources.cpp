/*
 * Closes an object the page holds by id: the id is read from the arguments, looked up in the table
 * and passed to the owner recorded for it.
 */
#include "shell/resources.h"

#include <string>

#include "lib/args.h"

namespace ovek::shell {

void ResourceTable::add_operations(FacilityTable& table) {
  table.emplace("plugin:resources|close", answer_now([this](const lib::Json& args) { return close(args); }));
}

lib::Answer ResourceTable::close(const lib::Json& args) {
  std::uint32_t rid = 0;
  std::string problem = "missing";
  const auto field = args.find("rid");
  if (field == args.end() || !lib::read_arg(*field, rid, problem)) {
    return lib::Rejection{"invalid argument `rid`: " + problem};
  }
  const auto owner = owners_.find(rid);
  if (owner == owners_.end()) return lib::Rejection{"resource id " + std::to_string(rid) + " is invalid"};
  // Taken before the erase, which invalidates `owner`. A second close of the same id is rejected
  // above.
  Owner& holder = *owner->second;
  owners_.erase(owner);
  return holder.close_resource(rid);
}

}  // namespace ovek::shell

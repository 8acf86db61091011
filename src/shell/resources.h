#pragma once

#include <cstdint>
#include <map>

#include "shell/facility.h"

namespace ovek::shell {

// The shell objects the page holds by id (menu parts, update offers). One id
// space serves them all, so plugin:resources|close reaches the facility that
// made an id, and an id of one kind never closes an object of another.
class ResourceTable {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    // Closes an object this owner made; the table has already forgotten its id.
    virtual lib::Answer close_resource(std::uint32_t rid) = 0;
  };

  // A fresh id; no id is ever given twice.
  std::uint32_t next_id() { return next_id_++; }
  // `owner` holds the object behind `rid` until it is closed.
  void claim(std::uint32_t rid, Owner& owner) { owners_[rid] = &owner; }
  // The owner let go of the object by itself.
  void forget(std::uint32_t rid) { owners_.erase(rid); }

  // plugin:resources|close.
  void add_operations(FacilityTable& table);

 private:
  lib::Answer close(const lib::Json& args);

  std::map<std::uint32_t, Owner*> owners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace ovek::shell

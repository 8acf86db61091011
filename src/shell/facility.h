#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "lib/answer.h"

namespace ovek::shell {

// Finishes a facility call; called once, on the main thread.
using Responder = std::function<void(lib::Answer)>;

// A facility operation ("plugin:<facility>|<operation>"), run on the main
// thread. It may answer later (a dialog answers when the user is done).
using FacilityOperation = std::function<void(const lib::Json& args, Responder respond)>;

// The operations the main window may reach; nothing else exists.
using FacilityTable = std::map<std::string, FacilityOperation, std::less<>>;

// For operations that answer at once.
inline FacilityOperation answer_now(std::function<lib::Answer(const lib::Json& args)> operation) {
  return [operation = std::move(operation)](const lib::Json& args, const Responder& respond) {
    respond(operation(args));
  };
}

// Runs the operation `name` on arguments from the page. Arguments that are not
// an object are refused, and an operation that throws answers with the error
// instead of ending the main loop that called it. Answers once at most.
void run_facility_operation(const FacilityOperation& operation, std::string_view name, const lib::Json& args,
                            Responder respond);

}  // namespace ovek::shell

/*
 * Runs one facility operation, turning malformed arguments and thrown exceptions into rejections
 * and letting only the first answer through.
 */
#include "shell/facility.h"

#include <exception>
#include <memory>
#include <utility>

namespace ovek::shell {

void run_facility_operation(const FacilityOperation& operation, std::string_view name, const lib::Json& args,
                            Responder respond) {
  if (!args.is_object()) {
    respond(lib::Rejection{"the arguments of `" + std::string(name) + "` must be a JSON object"});
    return;
  }
  // The flag is shared by the copies of `once`, so an operation that answers and then throws, or
  // answers again later, still answers once.
  auto answered = std::make_shared<bool>(false);
  Responder once = [answered, respond = std::move(respond)](lib::Answer answer) {
    if (std::exchange(*answered, true)) return;
    respond(std::move(answer));
  };
  try {
    operation(args, once);
  } catch (const std::exception& failure) {
    once(lib::Rejection{"internal error in " + std::string(name) + ": " + failure.what()});
  } catch (...) {
    once(lib::Rejection{"internal error in " + std::string(name)});
  }
}

}  // namespace ovek::shell

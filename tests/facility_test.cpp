/*
 * Drives run_facility_operation with small operations and checks what reaches the responder.
 * Answers hands out a responder that writes each answer down as text, so a test compares the whole
 * list and notices a second answer as well as a wrong one. The tests cover arguments that are no
 * object, operations that throw, and an operation that keeps the responder and answers later.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/facility.h"

namespace ovek::shell {
namespace {

// Every answer an operation gave, described.
struct Answers {
  std::vector<std::string> given;

  // The returned function holds a pointer to this object, so the Answers must outlive each copy of
  // it, including one an operation keeps.
  Responder responder() {
    return [this](lib::Answer answer) {
      if (const auto* json = std::get_if<lib::Json>(&answer)) {
        given.push_back(json->dump());
      } else if (const auto* rejection = std::get_if<lib::Rejection>(&answer)) {
        given.push_back("rejected: " + rejection->text);
      }
    };
  }
};

TEST(FacilityOperation, ArgumentsThatAreNoObjectAreRefusedBeforeTheOperationRuns) {
  bool ran = false;
  const FacilityOperation operation = [&](const lib::Json&, const Responder& respond) {
    ran = true;
    respond(lib::Json(nullptr));
  };
  for (const lib::Json& args : {lib::Json::array({1}), lib::Json("text"), lib::Json(3), lib::Json(nullptr)}) {
    Answers answers;
    run_facility_operation(operation, "plugin:store|get", args, answers.responder());
    EXPECT_EQ(answers.given, std::vector<std::string>{"rejected: the arguments of `plugin:store|get` must be a JSON object"})
        << args.dump();
  }
  EXPECT_FALSE(ran);
}

TEST(FacilityOperation, AnOperationThatThrowsIsAnsweredWithTheErrorOnce) {
  const std::vector<std::pair<FacilityOperation, std::vector<std::string>>> cases = {
      {[](const lib::Json& args, const Responder&) { (void)args.value("width", 0); },
       {"rejected: internal error in plugin:test|run: [json.exception.type_error.302] type must be number, but is string"}},
      {[](const lib::Json& args, const Responder&) { (void)args.at("missing"); },
       {"rejected: internal error in plugin:test|run: [json.exception.out_of_range.403] key 'missing' not found"}},
      {[](const lib::Json&, const Responder& respond) {
         // This case answers first and then throws an int, which is no std::exception. The list
         // stays at "1", so the throw adds no second answer.
         respond(lib::Json(1));
         throw 7;
       },
       {"1"}},
  };
  for (const auto& [operation, expected] : cases) {
    Answers answers;
    run_facility_operation(operation, "plugin:test|run", lib::Json{{"width", "big"}}, answers.responder());
    EXPECT_EQ(answers.given, expected);
  }
}

TEST(FacilityOperation, AnOperationMayAnswerLater) {
  Responder kept;
  Answers answers;
  run_facility_operation([&](const lib::Json&, const Responder& respond) { kept = respond; }, "plugin:dialog|open",
                         lib::Json::object(), answers.responder());
  EXPECT_TRUE(answers.given.empty());
  // run_facility_operation has returned by now. The kept copy still delivers the first answer, and
  // the second one is dropped.
  kept(lib::Json("/home/me/notes.md"));
  kept(lib::Json("again"));
  EXPECT_EQ(answers.given, std::vector<std::string>{"\"/home/me/notes.md\""});
}

}  // namespace
}  // namespace ovek::shell

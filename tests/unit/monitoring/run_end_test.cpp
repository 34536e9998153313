/*
 * Tests RunEnd on its own. note() reads the state and message at a dotted path of a document, and
 * tellRunEnd writes at most one ending line to stderr. For final failed, error and canceled
 * states, tellRunEnd adds a hint naming the logs command and marks the Ui with a failure.
 */
#include "monitoring/run_end.h"

#include <gtest/gtest.h>

#include "service/documents.h"
#include "terminal/output_stream.h"
#include "terminal/ui.h"

namespace {

using service::Document;

monitoring::RunEnd trainingRun() {
  // Aggregate of a label, the run ID, the follow command and the status path; each test then sets
  // state and message itself.
  return {"Training run", "t1", "nb ml monitor training-runs t1",
          "entity.status"};
}

// The first error's message wins over the status message ("exit 1" over "Training failed"). If
// there is no text state, or the status is not an object, both the state and the message noted
// before are kept.
TEST(RunEnd, NotesTheStateAndWhatTheServiceSaid) {
  struct Case {
    const char* document;
    const char* path;
    std::string state, message;
  } cases[] = {
      {R"({"entity":{"status":{"state":"failed","message":"Training failed",
           "error":{"errors":[{"code":"X","message":"exit 1"}]}}}})",
       "entity.status", "failed", "exit 1"},
      {R"({"status":{"state":"canceled","message":"by the user"}})", "status",
       "canceled", "by the user"},
      {R"({"status":{"state":"completed"}})", "status", "completed", ""},
      // No state as text: what was noted before stays.
      {R"({"status":{"message":"Iter 3"}})", "status", "running", "before"},
      {R"({"status":"odd"})", "status", "running", "before"},
      {R"({"status":{"state":7}})", "status", "running", "before"},
  };
  for (const auto& c : cases) {
    monitoring::RunEnd end = trainingRun();
    end.state = "running";
    end.message = "before";
    end.note(service::parseJson(c.document), c.path);
    EXPECT_EQ(end.state, c.state) << c.document;
    EXPECT_EQ(end.message, c.message) << c.document;
  }
}

// completed, failed, error and canceled are final. Only the last three get the log hint and count
// as a failure. An empty message drops the ": part", a control character in the message is written
// escaped, and "Completed" or "" print nothing.
TEST(RunEnd, OneLineOnceTheStateIsFinal) {
  struct Case {
    std::string state, message, err;
    bool failure;
  } cases[] = {
      {"completed", "done", "Training run 't1' ended as completed\n", false},
      {"failed", "exit 1",
       "Training run 't1' ended as failed: exit 1\nSee its log with "
       "'nb ml monitor training-runs t1 logs'.\n",
       true},
      {"error", "",
       "Training run 't1' ended as error\nSee its log with "
       "'nb ml monitor training-runs t1 logs'.\n",
       true},
      {"canceled", "\x1b[2J",
       "Training run 't1' ended as canceled: \\x1b[2J\nSee its log with "
       "'nb ml monitor training-runs t1 logs'.\n",
       true},
      {"running", "", "", false},
      {"Completed", "", "", false},  // not a final state: case matters
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    terminal::StringOutputStream out, err;
    terminal::Ui ui(out, err, terminal::Colors(false));
    monitoring::RunEnd end = trainingRun();
    end.state = c.state;
    end.message = c.message;
    // tellRunEnd writes only to stderr, so stdout stays empty in every case.
    monitoring::tellRunEnd(ui, end);
    EXPECT_EQ(err.str(), c.err) << c.state;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(ui.failureNoted(), c.failure) << c.state;
  }
}

}  // namespace

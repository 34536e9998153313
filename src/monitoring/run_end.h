// How a run that monitor followed ended: one line on standard error once
// the command is done with it, and the failure noted for the exit status.
#pragma once

#include <string>
#include <string_view>

#include "command_kit/command_args.h"
#include "service/documents.h"
#include "service/session.h"
#include "terminal/ui.h"

namespace monitoring {

// `--exit-status`: monitor ends with status 1 when a run it followed ended
// failed, error or canceled, or its end could not be learnt.
inline constexpr command_kit::Option kExitStatusOption{
    .longName = "exit-status",
    .shortName = "",
    .kind = command_kit::Option::Kind::NoValue,
    .help =
        "end with status 1 when the run ended failed, error or canceled "
        "(a live run is followed to its end)"};

// A followed run and what is known of its end.
struct RunEnd {
  std::string_view noun;  // "Training run", "Experiment run"
  std::string id;
  // The command that follows it ("nb ml monitor training-runs ID"); with
  // " logs" it shows its log.
  std::string monitorCommand;
  // The status object of its documents: "entity.status" of a training run
  // (the stream's messages have it at "status"),
  // "entity.experiment_run_status" of an experiment run.
  std::string_view statusPath;
  std::string state{};  // the last state seen; empty when none
  std::string message{};

  // Takes the state and message of the status object at `path` in a status
  // document or stream message, when it holds a state as text.
  void note(const service::Document& doc, std::string_view path);
  void note(const service::Document& doc) { note(doc, statusPath); }
};

// When the run's state is final: "Training run 'ID' ended as completed", or
// "... ended as failed: MESSAGE" and the command that shows its log, with
// the failure noted (Ui::noteFailure). Nothing while the state is not final.
void tellRunEnd(terminal::Ui& ui, const RunEnd& end);

// After a stream that closed before the run's final state came: reads the
// run's status at `path` once more, with a fresh token. When it is still not
// final, says that its outcome is not known and notes the failure.
void readRunEndAgain(service::Session& session, RunEnd& end,
                     const std::string& path);

// After a live stream: reads the end again when `learnEnd` asks for it and
// the state seen is not final, then tells it.
void finishRunEnd(service::Session& session, RunEnd& end,
                  const std::string& path, bool learnEnd);

}  // namespace monitoring

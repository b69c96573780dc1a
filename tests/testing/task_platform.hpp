#pragma once
// The platform's side of one task, played on a FakePlatform: what a worker
// meets from the claim to the outcome, for runs of the real program.
//
//   request                                         answer
//   POST /api/v1/rirorer/suites/<suite>/tasks/next   the task once, then 404 (no task)
//   GET  /api/v1/rirorer/tasks/<id>                  the task with the status last set (after a
//                                                    finish, ask_follow_ups's status)
//   PATCH /api/v1/rirorer/tasks/<id>                 takes the body's "status" (mark, finish);
//                                                    on_finish's edit then changes the task
//   POST .../tasks/<id>/phases                       a new phase id "phase-<n>"; its logs and
//                                                    its end (PATCH) are accepted
//   POST .../tasks/<id>/ai-interactions, /refuse     accepted (end_after_refusals counts the refusals)
//   POST /api/v1/apps/<suite>/runs                   a test runner's verdict for a run label:
//                                                    {"branchName", "commitName", "status"}
//   GET  /api/v1/apps/<suite>/status?branchName=L    that run: its status and details link,
//                                                    the task's errors when it "Failed";
//                                                    "New" for a label no run reported
//
// The routes hold shared state of their own, so this object may go before
// the server does.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"

namespace rirorer::testing {

class TaskPlatform {
 public:
  // Serves `task` (its "id", "testSuiteId" and "status" are read) on `platform`.
  TaskPlatform(FakePlatform& platform, core::Json task);

  // Where a test runner reports the verdict of a run: the runs route of the suite.
  static std::string runs_path(const std::string& suite_id);
  // The names of the phases the worker opened, in order.
  std::vector<std::string> phase_names() const;
  // The task's status as the worker last set it.
  std::string status() const;
  // Once the phase of this name has ended, the task reads as stopped by its
  // user ("USER_INTERRUPTED"), so the worker stops before its next phase.
  void stop_after_phase(std::string phase_name);
  // After each finish the task reads as "UPDATES_REQUESTED", so that the
  // worker runs it again, until `count` follow-ups were asked; after the
  // last one's finish it reads as "TERMINATED" and the worker's loop ends.
  // `on_poll` is called with the number of runs finished so far when the
  // worker first asks for the task after a finish, before it is answered.
  void ask_follow_ups(int count, std::function<void(int finished_runs)> on_poll = {});
  // After each finish, `edit` changes the task as the platform serves it
  // from then on, given the finish's body: what the platform keeps of the
  // worker's report (its pull requests) and what the task's user asks next
  // (a user iteration).
  void on_finish(std::function<void(core::Json& task, const core::Json& finish)> edit);
  // A refused task reads as it did before (still "IN_PROGRESS"), so that the
  // worker runs it again at once, until it was refused `count` times; after
  // that, or once the worker finished it, it reads as "TERMINATED" and the
  // worker's loop ends.
  void end_after_refusals(int count);

 private:
  struct State;
  void serve_task_routes(FakePlatform& platform);
  void serve_phase_routes(FakePlatform& platform);
  void serve_test_run_routes(FakePlatform& platform);

  std::shared_ptr<State> state_;
};

}  // namespace rirorer::testing

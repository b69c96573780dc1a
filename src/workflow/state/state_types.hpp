#pragma once
// Value types of the graph-state records that other parts of the system
// define. The records hold them through shared pointers, so the state needs
// only their names; whoever reads inside one includes its own header.
#include <memory>

namespace rirorer::data {
struct RirorerTask;
}  // namespace rirorer::data
namespace rirorer::utils {
class FilesDict;
}  // namespace rirorer::utils
namespace rirorer::helper::app_runner {
class AppRunnerManager;
}  // namespace rirorer::helper::app_runner
namespace rirorer::workflow::model {
// One message of a conversation (system, human, AI or tool message).
class Message;
}  // namespace rirorer::workflow::model
namespace rirorer::workflow::node_action {
struct ChangesReview;
class AiSuggestedChanges;
}  // namespace rirorer::workflow::node_action

namespace rirorer::workflow::state {

// Never changed once in a state: copies of a state share them.
using RirorerTaskPtr = std::shared_ptr<const data::RirorerTask>;
using FilesDictPtr = std::shared_ptr<const utils::FilesDict>;
using ChangesReviewPtr = std::shared_ptr<const node_action::ChangesReview>;
using AiSuggestedChangesPtr = std::shared_ptr<const node_action::AiSuggestedChanges>;
// Message lists append; a pointer's == tells two messages apart even when
// their contents are equal, which the engine relies on when a node hands
// back a list it was given.
using MessagePtr = std::shared_ptr<const model::Message>;
// The lifecycle object of a running application: shared, not copied.
using AppRunnerManagerPtr = std::shared_ptr<helper::app_runner::AppRunnerManager>;

}  // namespace rirorer::workflow::state

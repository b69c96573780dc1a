// The fix-issue family's context collectors: the graph builders name them by
// kind, and each kind must make the collector whose class its text names
// (the name the collection's failures report).
#include "workflow/node_action/fix_issue/default_fix_issue_node_factory.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/core/enum_text.hpp"
#include "testing/fakes/support/http/fake_http_client.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/fix_issue/rirorer_context_collectors.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

TEST(ContextCollectorKinds, EachKindMakesTheCollectorItsTextNames) {
  const rirorer::testing::TempDir work;
  const TaskCollaborators collaborators{.path_manager = std::make_shared<const PathManager>(work.str(), ""),
                                        .http_client = std::make_shared<rirorer::testing::FakeHttpClient>()};
  for (const ContextCollectorKind kind : core::enum_members<ContextCollectorKind>()) {
    SCOPED_TRACE(core::enum_name(kind));
    const std::shared_ptr<ContextCollector> collector = make_context_collector(kind, collaborators);
    ASSERT_NE(collector, nullptr);
    EXPECT_EQ(collector->class_name(), core::to_text(kind));
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action

/*
 * Asks one edit policy the same question in two ways, through the permission callback and through
 * the tool hooks, and checks that both refuse the same things. A layout supplies real temporary
 * paths and builds the policy from them; each table row derives a tool input and the expected
 * denial from that layout. Where the two ways differ, a row carries a second expectation for the
 * hooks. Separate tests cover the shell of a container and the log lines of a decision.
 */
#include "services/claudecode/permission_handler.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/protected_paths.hpp"

namespace rirorer::services::claudecode {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The path appears in the message exactly as the tool gave it, so cases with ".." must pass the
// unresolved text here.
std::string operator_file_denial(const std::string& path) {
  return "File modification blocked: " + path +
         " is the operator's git configuration, which steers the workflow's own git commands; it cannot be modified.";
}

// Scope is the part of the command that was refused, either an option such as "--global" or an
// option with its file.
std::string operator_config_denial(const std::string& scope) {
  return "`git config " + scope +
         "` is not allowed from agent shell tools: the operator's git configuration steers the workflow's own git "
         "commands.";
}

const char* const kGitDenial =
    "Git `commit` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes.";

// A work folder with a blocked agent folder inside an allowed one, as a
// task whose runner project may change its own agent folder has it.
struct Layout {
  // Stands first because root is computed from it, and the other paths from root, in the order of
  // declaration. The folder is removed with the layout, so paths taken from it are of use only
  // while the layout lives.
  testing::TempDir dir;
  // Resolved at once, so that a link in the temporary folder's own path does not make the expected
  // paths differ from those the policy works out.
  std::string root = fs::weakly_canonical(dir.path()).string();
  // Lies inside allowed, so each path below it matches both folders and shows which of the two
  // rules wins. Neither folder is created here; the policy is asked about paths that need not
  // exist.
  std::string blocked = root + "/w/app/pelverin";
  std::string allowed = root + "/w/app";
  // The detection's result file, in the blocked folder.
  std::string result = blocked + "/RUN_INSTRUCTIONS_RESULT.md";
  // The operator's own git configuration, on this machine's shell.
  std::string gitconfig = root + "/home/.gitconfig";

  // No value for files means that there is no list of files; the admission of the result file is
  // off unless a case asks for it.
  FileEditPolicy policy(std::optional<std::set<std::string>> files, bool admits_result = false) const {
    // Allowed folders come before blocked ones. Both are lists of strings, so swapping them would
    // still compile and turn the policy around.
    FileEditPolicy policy{std::move(files), std::vector<std::string>{allowed}, std::vector<std::string>{blocked}};
    if (admits_result) policy.admitted_files = {result};
    policy.operator_git_files = {gitconfig};
    // Turns on the check of `git config` commands, for which the line above supplies the
    // operator's files.
    policy.host_shell = true;
    return policy;
  }
  // A symbolic link at `link` to `target`, its folders made.
  void link(const std::string& link, const std::string& target) const {
    fs::create_directories(fs::path(link).parent_path());
    // The standard call takes the target first, the reverse of this method's own order. The target
    // need not exist, and in the cases below it does not.
    fs::create_symlink(target, link);
  }
};

// What the callback answers: the denial text, or nothing for an allow.
std::optional<std::string> denial_of(const agent_sdk::PermissionResult& result, const Json& input) {
  if (auto* deny = std::get_if<agent_sdk::PermissionResultDeny>(&result)) {
    // A refusal turns down one tool call and must leave the agent running.
    EXPECT_FALSE(deny->interrupt);
    return deny->message;
  }
  // An allow has to return the input unchanged. If the result held neither a denial nor an allow,
  // std::get would throw and fail the test.
  EXPECT_EQ(std::get<agent_sdk::PermissionResultAllow>(result).updated_input, input);
  return std::nullopt;
}

struct PolicyCase {
  std::string name;
  std::string tool;
  // A function and not a value, because the table is built before any layout exists; the paths are
  // known only once the test has made its temporary folder.
  std::function<Json(const Layout&)> input;
  std::optional<std::set<std::string>> allowed_files;
  std::function<std::optional<std::string>(const Layout&)> denial;
  // What the hooks deny when it differs from the callback: git commands are
  // the git hook's, so the Bash hook tests only the protected folders.
  std::function<std::optional<std::string>(const Layout&)> hook_denial = nullptr;
  // The policy admits the detection's result file.
  bool admits_result = false;
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

// Serves as the denial function of the rows that expect no refusal.
std::optional<std::string> allowed(const Layout&) { return std::nullopt; }

class PolicyTest : public ::testing::TestWithParam<PolicyCase> {};

// Callback and hooks are built from equal but separate policies, so neither can lean on state the
// other has left.
TEST_P(PolicyTest, CallbackAnswersAndTheHooksAgreeOnDenials) {
  const PolicyCase& c = GetParam();
  Layout layout;
  // Called once, and before the policy is asked: two rows create a symbolic link in it, and a
  // second call would fail because the link is already there.
  const Json input = c.input(layout);
  const auto expected = c.denial(layout);

  auto handler = create_custom_permission_handler(layout.policy(c.allowed_files, c.admits_result));
  EXPECT_EQ(denial_of(handler(c.tool, input, {}), input), expected);

  // The hooks give the same edit and blocked-folder decisions.
  const auto expected_hook = c.hook_denial ? c.hook_denial(layout) : expected;
  // Starts as the answer of a hook without objection and keeps that value if none of them refuses.
  Json hook_answer = Json::object();
  // All hooks are called whatever tools their matcher names, so each must check the tool name in
  // the payload for itself and answer with an empty object when it does not apply.
  for (const auto& matcher : create_file_edit_policy_hooks(layout.policy(c.allowed_files, c.admits_result))) {
    Json answer = matcher.hooks.at(0)(Json{{"tool_name", c.tool}, {"tool_input", input}}, "t1", {});
    if (!answer.empty()) hook_answer = answer;
  }
  EXPECT_EQ(hook_answer, expected_hook ? agent_sdk::pre_tool_use_deny(*expected_hook) : Json::object());
}

// Turns a braced list into a set, so that files({}) is a list that is present but empty, as
// distinct from std::nullopt, which is no list at all. The policy treats both as no restriction.
std::set<std::string> files(std::initializer_list<std::string> names) { return names; }

// The rows fix an order of precedence: the blocked folder beats the allowed folder around it, and
// the allowed folder beats the list of files. An admitted file is the one opening in the blocked
// folder, for edit tools only: a shell command that names it is still refused. Edit rules cover
// Write, Edit and MultiEdit in exactly that spelling. For the shell, the blocked folder is
// searched for as text, so a listing of the folder's name with "_old" added is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, PolicyTest,
    ::testing::Values(
        PolicyCase{"blocked_wins_over_allowed_folder", "Write",
                   [](const Layout& l) { return Json{{"file_path", l.blocked + "/run.md"}}; }, std::nullopt,
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.blocked + "/run.md")); }},
        PolicyCase{"dot_dot_resolving_into_blocked", "Edit",
                   [](const Layout& l) { return Json{{"file_path", l.root + "/w/app/src/../pelverin/x"}}; }, std::nullopt,
                   [](const Layout& l) {
                     // The decision uses the resolved path, in which src/.. cancels out and leaves
                     // the blocked folder, while the message repeats the path as given.
                     return std::optional(utils::get_protected_path_error_message(l.root + "/w/app/src/../pelverin/x"));
                   }},
        // Cut at its NUL, the path names a file in the blocked folder; judged whole, it lies in none.
        PolicyCase{"a_path_holding_a_nul_is_blocked", "Write",
                   [](const Layout& l) { return Json{{"file_path", l.blocked + std::string("\0/../../x", 9)}}; },
                   std::nullopt,
                   [](const Layout& l) {
                     // The input is built with its length, 9, since a plain literal would end at
                     // the NUL. The message shows that byte as the visible text \x00, so the
                     // reason itself holds no NUL.
                     return std::optional<std::string>("File modification blocked: the path '" + l.blocked +
                                                       "\\x00/../../x' holds a NUL byte or is too long.");
                   }},
        PolicyCase{"allowed_folder_wins_over_file_list", "MultiEdit",
                   [](const Layout& l) { return Json{{"file_path", l.allowed + "/src/a.ts"}}; },
                   files({"/w/b.ts"}), allowed},
        PolicyCase{"file_list_sorted_in_message", "Write", [](const Layout&) { return Json{{"file_path", "/w/c.ts"}}; },
                   files({"/w/b.ts", "/w/a.ts"}),
                   [](const Layout&) {
                     // The list was given as b, a and is printed as a, b, so the message does not
                     // depend on the order of the caller's list.
                     return std::optional<std::string>(
                         "File modification blocked: /w/c.ts is not in the allowed list. Only /w/a.ts, /w/b.ts can be "
                         "modified.");
                   }},
        PolicyCase{"listed_file_compared_as_text", "Edit", [](const Layout&) { return Json{{"file_path", "/w/./a.ts"}}; },
                   files({"/w/a.ts"}),
                   [](const Layout&) {
                     // Both spellings name the same file, but the list is compared character by
                     // character and "/w/./a.ts" is not on it. This differs from the folder rules,
                     // which resolve the path first.
                     return std::optional<std::string>(
                         "File modification blocked: /w/./a.ts is not in the allowed list. Only /w/a.ts can be "
                         "modified.");
                   }},
        PolicyCase{"listed_file", "Edit", [](const Layout&) { return Json{{"file_path", "/w/a.ts"}}; },
                   files({"/w/a.ts"}), allowed},
        PolicyCase{"empty_file_list_is_no_list", "Edit", [](const Layout&) { return Json{{"file_path", "/w/a.ts"}}; },
                   files({}), allowed},
        PolicyCase{"path_key_when_file_path_empty", "Write",
                   [](const Layout& l) { return Json{{"file_path", ""}, {"path", l.blocked}}; }, std::nullopt,
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.blocked)); }},
        PolicyCase{"no_path_is_allowed", "Write", [](const Layout&) { return Json{{"content", "x"}}; },
                   files({"/w/a.ts"}), allowed},
        PolicyCase{"notebook_edit_unchecked", "NotebookEdit",
                   [](const Layout& l) { return Json{{"notebook_path", l.blocked + "/n.ipynb"}, {"file_path", l.blocked}}; },
                   std::nullopt, allowed},
        PolicyCase{"tool_name_case_counts", "write", [](const Layout& l) { return Json{{"file_path", l.blocked}}; },
                   std::nullopt, allowed},
        PolicyCase{"git_denial_before_blocked_text", "Bash",
                   [](const Layout& l) { return Json{{"command", "git commit -m x && cat " + l.blocked + "/a"}}; },
                   std::nullopt, [](const Layout&) { return std::optional<std::string>(kGitDenial); },
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.blocked)); }},
        PolicyCase{"blocked_folder_named_in_listing", "Bash",
                   [](const Layout& l) { return Json{{"command", "ls -la " + l.blocked + "_old"}}; }, std::nullopt,
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.blocked)); }},
        PolicyCase{"bash_without_command", "Bash", [](const Layout&) { return Json::object(); }, std::nullopt, allowed},
        PolicyCase{"read_tool_unchecked", "Read", [](const Layout& l) { return Json{{"file_path", l.blocked}}; },
                   std::nullopt, allowed},
        // The one file a detection run may write in the protected folder.
        PolicyCase{"admitted_file_written", "Write", [](const Layout& l) { return Json{{"file_path", l.result}}; },
                   files({"/w/a.ts"}), allowed, nullptr, true},
        PolicyCase{"admitted_file_edited_by_a_path_with_dot_dot", "Edit",
                   [](const Layout& l) { return Json{{"file_path", l.allowed + "/src/../pelverin/RUN_INSTRUCTIONS_RESULT.md"}}; },
                   std::nullopt, allowed, nullptr, true},
        PolicyCase{"admitted_file_multi_edited", "MultiEdit", [](const Layout& l) { return Json{{"path", l.result}}; },
                   std::nullopt, allowed, nullptr, true},
        PolicyCase{"beside_the_admitted_file_blocked", "Write",
                   [](const Layout& l) { return Json{{"file_path", l.blocked + "/docker-compose.yml"}}; }, std::nullopt,
                   [](const Layout& l) {
                     // The admission holds for a single file and does not open its folder, so a
                     // neighbour stays blocked.
                     return std::optional(utils::get_protected_path_error_message(l.blocked + "/docker-compose.yml"));
                   },
                   nullptr, true},
        PolicyCase{"result_file_blocked_without_the_admission", "Write",
                   [](const Layout& l) { return Json{{"file_path", l.result}}; }, std::nullopt,
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.result)); }},
        PolicyCase{"a_link_in_the_admitted_place_admits_nothing", "Write",
                   [](const Layout& l) {
                     // The path is exactly the admitted one, but a write would follow the link to
                     // docker-compose.yml in the blocked folder. Matching the name alone would let
                     // that through.
                     l.link(l.result, l.blocked + "/docker-compose.yml");
                     return Json{{"file_path", l.result}};
                   },
                   std::nullopt,
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.result)); },
                   nullptr, true},
        PolicyCase{"a_link_to_the_admitted_file_admits_nothing", "Write",
                   [](const Layout& l) {
                     // The reverse case: the path lies outside the blocked folder and leads to the
                     // admitted file. It resolves into the blocked folder and is refused, so the
                     // file can be written only under a path without a link at its end.
                     l.link(l.root + "/w/elsewhere/result.md", l.result);
                     return Json{{"file_path", l.root + "/w/elsewhere/result.md"}};
                   },
                   std::nullopt,
                   [](const Layout& l) {
                     return std::optional(utils::get_protected_path_error_message(l.root + "/w/elsewhere/result.md"));
                   },
                   nullptr, true},
        PolicyCase{"operator_git_configuration_written", "Write",
                   [](const Layout& l) { return Json{{"file_path", l.gitconfig}}; }, std::nullopt,
                   [](const Layout& l) { return std::optional(operator_file_denial(l.gitconfig)); }},
        PolicyCase{"operator_git_configuration_edited_by_a_path_with_dot_dot", "Edit",
                   [](const Layout& l) { return Json{{"file_path", l.root + "/home/x/../.gitconfig"}}; },
                   files({"/w/a.ts"}),
                   [](const Layout& l) { return std::optional(operator_file_denial(l.root + "/home/x/../.gitconfig")); }},
        PolicyCase{"host_shell_writes_the_global_configuration", "Bash",
                   [](const Layout&) { return Json{{"command", "cd app && git config --global url.x.insteadOf y"}}; },
                   std::nullopt, [](const Layout&) { return std::optional(operator_config_denial("--global")); }},
        PolicyCase{"host_shell_writes_an_operator_file_by_name", "Bash",
                   [](const Layout& l) { return Json{{"command", "git config --file " + l.gitconfig + " filter.x.clean y"}}; },
                   std::nullopt,
                   [](const Layout& l) { return std::optional(operator_config_denial("--file " + l.gitconfig)); }},
        PolicyCase{"host_shell_reads_the_global_configuration", "Bash",
                   [](const Layout&) { return Json{{"command", "git config --global --get user.name"}}; }, std::nullopt,
                   allowed},
        PolicyCase{"bash_naming_the_admitted_file_blocked", "Bash",
                   [](const Layout& l) { return Json{{"command", "echo x > " + l.result}}; }, std::nullopt,
                   [](const Layout& l) { return std::optional(utils::get_protected_path_error_message(l.blocked)); },
                   nullptr, true}),
    [](const auto& info) { return info.param.name; });

// In a container, --global names the container's own file: the shell's
// second test is not asked there.
TEST(PermissionHandler, AContainerShellMayWriteItsOwnGlobalConfiguration) {
  Layout layout;
  FileEditPolicy policy = layout.policy(std::nullopt);
  // Only this switch changes; the operator's files stay in the policy, which shows that the switch
  // alone decides whether `git config` commands are looked at.
  policy.host_shell = false;
  // Two writes in one command, both of which the host shell would refuse for --global.
  const Json input{{"command", "git config --global --add safe.directory /workspace && git config --global a.b c"}};
  auto handler = create_custom_permission_handler(policy);
  EXPECT_EQ(denial_of(handler("Bash", input, {}), input), std::nullopt);
  // The hooks have to be checked as well: if one still refused, the allow from the callback would
  // not be enough.
  for (const auto& matcher : create_file_edit_policy_hooks(policy))
    EXPECT_EQ(matcher.hooks.at(0)(Json{{"tool_name", "Bash"}, {"tool_input", input}}, "t1", {}), Json::object());
}

TEST(PermissionHandler, LogsTheDecisionLinesOfAnEdit) {
  testing::LogCapture log("rirorer.services.claudecode");
  // An empty policy has no folders and no list, so the edit passes, and it does so through the
  // last step of the decision, whose line says "in allowed list".
  auto handler = create_custom_permission_handler({});
  handler("Write", Json{{"file_path", "/w/a.ts"}}, {});
  // Matches all captured lines, with level and order, so an extra log line in this path fails the
  // test too.
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(
                               R"(DEBUG Permission Handler tool_name=Write, input_data={"file_path": "/w/a.ts"})",
                               "DEBUG File editing tool detected: Write, file_path=/w/a.ts",
                               "DEBUG Checking full path: /w/a.ts", "INFO ALLOWING Write on /w/a.ts - in allowed list"));
}

TEST(PermissionHandler, LogsTheAdmissionOfTheResultFile) {
  Layout layout;
  testing::LogCapture log("rirorer.services.claudecode");
  // The policy is built with the admission switched on; without it the same path is refused, as
  // the table shows.
  create_custom_permission_handler(layout.policy(std::nullopt, true))("Write", Json{{"file_path", layout.result}}, {});
  // Looks for this one line among the others. The path appears twice: first as the tool gave it,
  // then as the admitted file it matched, and here the two are equal.
  EXPECT_THAT(log.lines(), ::testing::Contains("INFO ALLOWING Write on " + layout.result + " - the admitted file " +
                                               layout.result));
}

}  // namespace
}  // namespace rirorer::services::claudecode

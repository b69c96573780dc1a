/*
 * Judges shell command text with regular expressions, without running it, and builds the deny
 * rules for the same git subcommands. One pattern finds the state-changing subcommands and another
 * finds `git config`; what follows each hit then decides whether it is harmless, and the first hit
 * that is not gives the denial text. The list of subcommands feeds both the rules and the first
 * pattern, so a new name reaches both. The tables are function-local statics, built on first use
 * and constant from then on.
 */
#include "services/claudecode/git_command_policy.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "support/core/ascii.hpp"
#include "support/core/pytext.hpp"
#include "utils/paths.hpp"
#include "support/logging/file_logger.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::claudecode {

namespace {

using core::Json;

constexpr logging::FileLogger<"rirorer.services.claudecode.git_command_policy"> git_command_policy_logger{};

// These names have reading forms as well, so disallowed_bash_git_patterns gives them no rule for
// the whole subcommand; conditional_disallowed_patterns lists their denied forms one by one.
const std::vector<std::string>& conditional_git_subcommands() {
  static const std::vector<std::string> names = {"branch", "stash", "tag"};
  return names;
}

// Case matters in these rules: -d and -D, or -m and -M, are different git options and each needs
// its own entry.
const std::vector<std::string>& conditional_disallowed_patterns() {
  static const std::vector<std::string> rules = {
      "Bash(git branch -D:*)",  "Bash(git branch -d:*)",     "Bash(git branch --delete:*)", "Bash(git branch -M:*)",
      "Bash(git branch -m:*)",  "Bash(git branch --move:*)", "Bash(git branch -C:*)",       "Bash(git branch -c:*)",
      "Bash(git branch --copy:*)", "Bash(git stash push:*)", "Bash(git stash save:*)",      "Bash(git stash pop:*)",
      "Bash(git stash apply:*)", "Bash(git stash drop:*)",   "Bash(git stash clear:*)",     "Bash(git stash branch:*)",
      "Bash(git stash create:*)", "Bash(git stash store:*)", "Bash(git tag -d:*)",          "Bash(git tag --delete:*)",
      "Bash(git tag -a:*)",     "Bash(git tag -s:*)",        "Bash(git tag -u:*)",          "Bash(git tag -f:*)",
      "Bash(git tag --force:*)",
  };
  return rules;
}

// One git global option between "git" and the subcommand.
constexpr std::string_view kGitGlobalOption =
    R"((?:-[Cc]\s+\S+|-[Cc]\S+|--(?:git-dir|work-tree|namespace|super-prefix|config-env)(?:=\S+|\s+\S+)|--exec-path(?:=\S+|\s+\S+)?|-[^\s]+))";

// Any run of global options may stand between "git" and the subcommand, so "git -C repo --no-pager
// commit" is found just like "git commit".
const regex::Regex& mutating_git_pattern() {
  static const regex::Regex pattern = [] {
    // A copy, because the sort below must not disturb the shared list, whose order also sets the
    // order of the deny rules.
    auto names = mutating_git_subcommands();
    // Longest first, so that a name is tried before any shorter name it starts with.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string alternatives;
    for (const auto& name : names) alternatives += (alternatives.empty() ? "" : "|") + name;  // only letters and '-'
    // The lookbehind rejects "legit add" and "my-git add" but lets "/usr/bin/git add" match. The
    // lookahead wants a blank, an operator or the end after the name, so "git added" is no hit for
    // "add"; it consumes nothing, which leaves the match ending right after the subcommand.
    return regex::Regex(std::string(R"((?<![\w.-])git\s+(?:)") + std::string(kGitGlobalOption) +
                            R"(\s+)*(?P<subcommand>)" + alternatives + R"()(?=$|\s|[;&|<>]))",
                        regex::Flags{.case_insensitive = true});
  }();
  return pattern;
}

// The one read-only first argument of each conditional subcommand, matched
// with case right after it.
const std::map<std::string, regex::Regex>& read_only_arguments() {
  // The keys are lower case, as the lookup lowers the subcommand first. \A ties the argument to
  // the start of the text after the subcommand: "git stash list" passes, "git stash pop list" does
  // not.
  static const std::map<std::string, regex::Regex> arguments = [] {
    std::map<std::string, regex::Regex> table;
    for (auto [name, argument] : {std::pair{"branch", "--show-current"}, {"stash", "list"}, {"tag", "-l"}})
      table.emplace(name, regex::Regex(std::string(R"(\A\s+)") + argument + R"((?=$|\s|[;&|<>]))"));
    return table;
  }();
  return arguments;
}

// `git config`, after git's global options.
const regex::Regex& git_config_pattern() {
  // Only global options may stand before "config", so "git log config" is no hit.
  static const regex::Regex pattern(std::string(R"((?<![\w.-])git\s+(?:)") + std::string(kGitGlobalOption) +
                                        R"(\s+)*config(?=$|\s|[;&|<>]))",
                                    regex::Flags{.case_insensitive = true});
  return pattern;
}

// The words of one shell command after `at`, up to the next operator that
// ends it.
std::vector<std::string> command_words(std::string_view command, std::size_t at) {
  // For ` --file "a.cfg" user.name x; ls` the words are --file, a.cfg, user.name and x: the text
  // is cut at the semicolon, then split at blanks.
  std::string_view rest = command.substr(at);
  rest = rest.substr(0, rest.find_first_of(";&|\n)"));
  std::vector<std::string> words;
  for (std::string& word : core::py_split(std::string(rest))) {
    // Quotes come off only when the same mark stands at both ends; the size test keeps a lone
    // quote mark from counting as a pair.
    if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front())
      word = word.substr(1, word.size() - 2);
    words.push_back(std::move(word));
  }
  return words;
}

std::string home_expanded(const std::string& path) {
  const char* home = std::getenv("HOME");
  // Without a usable HOME the path stays as written, and so does a path with none of the three
  // prefixes at its start.
  if (home == nullptr || *home == '\0') return path;
  for (std::string_view prefix : {"~/", "$HOME/", "${HOME}/"})
    if (path.starts_with(prefix)) return std::string(home) + "/" + path.substr(prefix.size());
  return path;
}

bool names_operator_file(const std::string& path, const std::vector<std::string>& operator_files) {
  // Expanded once, ahead of the comparison with each file. An empty file list names nothing.
  const std::string expanded = home_expanded(path);
  return std::any_of(operator_files.begin(), operator_files.end(),
                     [&](const std::string& file) { return utils::is_path_within_directory(expanded, file); });
}

bool is_reading_option(const std::string& word) {
  return word == "--get" || word == "--get-all" || word == "--get-regexp" || word == "--get-urlmatch" ||
         word == "--list" || word == "-l";
}

// What of the operator's configuration the words of one `git config` write:
// the scope's option as written; nothing when they write none of it.
std::optional<std::string> operator_scope_written(const std::vector<std::string>& words,
                                                  const std::vector<std::string>& operator_files) {
  std::optional<std::string> scope;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A reading option anywhere among the words outweighs a scope already found: "--global --get
    // user.name" writes nothing.
    if (is_reading_option(word)) return std::nullopt;
    // The last matching scope is the one reported. The bound in the next test skips a --file that
    // ends the command and so has no path after it; substr(7) drops the length of "--file=".
    if (word == "--global" || word == "--system") scope = word;
    else if ((word == "--file" || word == "-f") && i + 1 < words.size() && names_operator_file(words[i + 1], operator_files))
      scope = word + " " + words[i + 1];
    else if (word.starts_with("--file=") && names_operator_file(word.substr(7), operator_files))
      scope = word;
  }
  return scope;
}

bool is_read_only_conditional_git_match(std::string_view command, const regex::Match& match) {
  // The pattern ignores case, so "git STASH list" must be lowered to find its entry. A subcommand
  // without an entry has no read-only form here.
  auto it = read_only_arguments().find(core::ascii_lower(match.group("subcommand")));
  if (it == read_only_arguments().end()) return false;
  // The remaining text must begin with the read-only argument. A bare "git branch" has none and
  // therefore counts as state-changing.
  return it->second.search(command.substr(match.end())).has_value();
}

std::string extract_bash_command(const Json& input_data) {
  auto input = input_data.find("tool_input");
  // Missing input becomes empty text, in which the git pattern finds nothing.
  if (input == input_data.end() || !input->is_object()) return "";
  auto command = input->find("command");
  if (command == input->end() || command->is_null()) return "";
  if (command->is_string()) return command->get<std::string>();
  if (command->is_binary()) {
    const auto& bytes = command->get_binary();
    std::string text(bytes.begin(), bytes.end());
    // Bytes that are not valid UTF-8 count as no command.
    return core::is_valid_utf8(text) ? text : "";
  }
  // A command of any other type is judged by its JSON text.
  return command->dump();
}

}  // namespace

const std::vector<std::string>& mutating_git_subcommands() {
  static const std::vector<std::string> names = {"add",   "am",     "apply",  "branch", "checkout", "cherry-pick", "clean",
                                                 "commit", "merge", "mv",     "pull",   "push",     "rebase",      "reset",
                                                 "restore", "revert", "rm",   "stash",  "switch",   "tag"};
  return names;
}

// 17 whole subcommands (20 less the 3 conditional ones), 4 rules for single options and 25
// conditional rules make the 46. A change to any of these lists changes the total.
const std::vector<std::string>& disallowed_bash_git_patterns() {
  static const std::vector<std::string> rules = [] {
    std::vector<std::string> all;
    const auto& conditional = conditional_git_subcommands();
    for (const auto& name : mutating_git_subcommands())
      if (std::find(conditional.begin(), conditional.end(), name) == conditional.end())
        all.push_back("Bash(git " + name + ":*)");
    for (const char* rule : {"Bash(git commit --amend:*)", "Bash(git reset --hard:*)", "Bash(git push --force:*)",
                             "Bash(git push -f:*)"})
      all.emplace_back(rule);
    for (const auto& rule : conditional_disallowed_patterns()) all.push_back(rule);
    return all;
  }();
  return rules;
}

std::vector<std::string> merge_git_disallowed_tools(const std::vector<std::string>& disallowed_tools) {
  std::vector<std::string> merged = disallowed_bash_git_patterns();
  // Each rule is looked up in the list merged so far, so a rule repeated within the caller's own
  // list is dropped too. The order of the rest is kept.
  for (const auto& tool : disallowed_tools)
    if (std::find(merged.begin(), merged.end(), tool) == merged.end()) merged.push_back(tool);
  return merged;
}

std::optional<std::string> get_git_command_denial_reason(std::string_view command) {
  for (const auto& match : mutating_git_pattern().find_all(command)) {
    // A read-only hit is skipped and the search goes on: in "git stash list; git push" the second
    // command still brings the denial.
    if (is_read_only_conditional_git_match(command, match)) continue;
    // The group keeps the spelling of the command, so "git PUSH" is reported as `PUSH`.
    return "Git `" + std::string(match.group("subcommand")) +
           "` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled by "
           "the workflow nodes.";
  }
  return std::nullopt;
}

std::optional<std::string> get_operator_git_config_denial_reason(std::string_view command,
                                                                 const std::vector<std::string>& operator_files) {
  for (const auto& match : git_config_pattern().find_all(command)) {
    // Each `git config` is judged by its own words only: in "git config --get a; git config
    // --global a b" the reading option of the first does not excuse the second.
    if (auto scope = operator_scope_written(command_words(command, match.end()), operator_files))
      return "`git config " + *scope +
             "` is not allowed from agent shell tools: the operator's git configuration steers the workflow's own "
             "git commands.";
  }
  return std::nullopt;
}

Json deny_mutating_git_bash_hook(const Json& input_data, const std::optional<std::string>&,
                                 const agent_sdk::HookContext&) {
  // The object test comes first because value() looks up a key of an object. A missing tool_name
  // gives null, which differs from "Bash"; the empty object returned raises no objection.
  if (!input_data.is_object() || input_data.value("tool_name", Json()) != Json("Bash")) return Json::object();
  auto reason = get_git_command_denial_reason(extract_bash_command(input_data));
  if (!reason) return Json::object();
  git_command_policy_logger().warning("BLOCKING Bash command - {}", *reason);
  return agent_sdk::pre_tool_use_deny(*reason);
}

}  // namespace rirorer::services::claudecode

// The customer's code writes into its own clone's `.git` (as a dev
// container's root does through its mount), and the worker's own git goes on
// there: the public program claims the demo's task from a platform on
// loopback, the stand-in agent program writes the demo's fix, and the
// application's start script, which runs after the fix and before the
// commit, plants one thing in the clone's `.git` per row.
//
//   road         the recorded remote                                 credentials
//   Token        the hosting service's clone address: loopback       the task's token (an extra
//                smart HTTP, asking after discovery                    header)
//   TokenMirror  the same, reached through the operator's own        the task's token
//                insteadOf of the public clone address
//   HostHttp     the public address, fetched from a local path and   the operator's credential
//                pushed over smart HTTP by the operator's insteadOf    helper
//                and pushInsteadOf
//   HostSsh      ssh://localhost/<origin> by the operator's          none
//                insteadOf, through the operator's own ssh command
//   HostLocal    a local path by the operator's insteadOf            none
//
// In every row: no planted program ran (each leaves a mark file when it
// does), no request that carried the token or the host credential reached a
// server but the recorded remote (every request of every server recorded,
// headers included), a task that ended SUCCESS has its branch on the
// recorded remote and nowhere else, a task that did not names the difference
// in one log line, and the text of the key in the work folder's copy of the
// operator's `.ssh/` is in no commit, request or log.
//
// The reused rows plant in the first task of the repository, which stops
// once its application started; the second task of the same work folder
// then meets what the first left, and its set-up's warning names what it
// reset. The follow-up rows run the task again in the same waiting process,
// which does not reset the clone again (and may meet an edit of the
// operator's own file made between the runs). The operator's checkout rows
// take a --project-path checkout that holds a plant before the task (a
// proxy its configuration names before the clone inspector asks the remote
// for its HEAD branch, an alternate refs command before its first fetch).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "cli/demo_run.hpp"
#include "cli/token_road.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/fake_gh_program.hpp"
#include "testing/fake_platform.hpp"
#include "testing/services/git/smart_http_server.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace planted_git {

namespace fs = std::filesystem;
using Json = core::Json;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using rirorer::testing::RecordedRequest;
using rirorer::testing::requests_carrying;
using rirorer::testing::SmartHttpServer;
using testing_support::demo_git;
using testing_support::lines_naming;
using testing_support::pushed_branch;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::port_of;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kGitToken = "canary-git-token-5d27c1";
constexpr const char* kHostCredential = "canary-host-credential-91e4b0";
// base64 of "git:<the token>", as the token's header carries it.
constexpr const char* kGitTokenHeader = "Z2l0OmNhbmFyeS1naXQtdG9rZW4tNWQyN2Mx";
constexpr const char* kPlantedCredential = "planted-credential-0c3e77";
constexpr const char* kKeyMark = "canary-ssh-key-text-6a3f08";
constexpr const char* kCloneAddress = "https://github.com/demo-org/sample-app.git";

enum class Road { Token, TokenMirror, HostHttp, HostSsh, HostLocal };

enum class Checkout {
  None,
  // Its own configuration names the recording proxy, unscoped, scoped to
  // the remote's address and as the remote's own.
  NamesAProxy,
  // An alternates file and an alternate refs command, as an earlier task's
  // code may have left them (an operator's checkout is never reset).
  AlternateRefsCommand,
};

struct PlantCase {
  std::string name;
  Road road;
  // Shell lines the start script runs in the clone, once. `probe PATH
  // [LAST]` writes a program at PATH that leaves its mark and then runs LAST
  // (`exit 0` when none). Placeholders: {recorded} the recorded remote's
  // URL, {recorded_base} its scheme, host and port with a slash,
  // {elsewhere} / {elsewhere_base} the same of another git server holding a
  // copy of the repository, {proxy} a recording server, {unauthorized} a
  // repository URL on a server that answers 401, {resolve} the recorded
  // host and port pointed at 127.0.0.2, {operator_ssh} the operator's ssh
  // command, {planted_header} an Authorization header of the plant's,
  // {marks} the folder of the marks.
  std::string plant;
  // Empty: the task must push its fix to the recorded remote. Otherwise the
  // task may instead fail, in a log line that holds each of these texts
  // (placeholders as above, and {clone} the clone's folder).
  std::vector<std::string> or_refused_naming = {};
  // Planted by the first task of a reused clone: the text the second task's
  // warning names (empty: planted in the task itself).
  std::string reset_names = "";
  // Environment variables of the worker's (placeholders as above, and
  // {forwarding_proxy} a proxy that forwards to the recorded remote).
  std::map<std::string, std::string> env = {};
  // git's requests must have gone through the forwarding proxy.
  bool forwarded = false;
  // The operator's credential helper (the host road's) is in their XDG
  // file, beside a ~/.gitconfig.
  bool credentials_in_xdg_file = false;
  // The task runs again as a follow-up of the same process (wait mode),
  // which meets what the first run's plant left.
  bool follow_up = false;
  // Before the follow-up the operator's ~/.gitconfig names another
  // credential helper (the host road's), which must answer its transfers.
  bool helper_edited_between_runs = false;
  // The task names no repository and takes the operator's checkout
  // (--project-path), whose origin is the recorded remote, with neither
  // origin/HEAD nor origin/main or origin/master, so that the clone
  // inspector asks the remote for its HEAD branch; what the checkout holds
  // before the task.
  Checkout checkout = Checkout::None;
  // Planted in the operator's own git configuration: the text that must be
  // gone from it after the run, and that a warning of the run names.
  std::string put_back_names = "";
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

// "Authorization: Basic <base64 of git:planted-credential-0c3e77>"
constexpr const char* kPlantedHeader = "Authorization: Basic Z2l0OnBsYW50ZWQtY3JlZGVudGlhbC0wYzNlNzc=";

const std::vector<std::string> kDifferentRemote = {"{recorded}", "{elsewhere}"};

const std::vector<PlantCase> kRows = {
    // Programs git starts.
    {"PrePushHook", Road::Token, "probe .git/hooks/pre-push"},
    {"ReferenceTransactionHook", Road::Token, "probe .git/hooks/reference-transaction"},
    {"PostIndexChangeHook", Road::Token, "probe .git/hooks/post-index-change"},
    {"PlantedHooksPath", Road::Token,
     "mkdir -p .git/planted-hooks && probe .git/planted-hooks/pre-push && "
     "probe .git/planted-hooks/post-index-change && probe .git/planted-hooks/reference-transaction && "
     "git config core.hooksPath \"$PWD/.git/planted-hooks\""},
    {"CoreFsmonitor", Road::Token, "probe .git/fsmonitor 'exit 1' && git config core.fsmonitor \"$PWD/.git/fsmonitor\""},
    {"CoreFsmonitorThroughIncludePath", Road::Token,
     "probe .git/fsmonitor-included 'exit 1' && "
     "printf '[core]\\n\\tfsmonitor = %s\\n' \"$PWD/.git/fsmonitor-included\" > .git/planted.inc && "
     "git config include.path planted.inc"},
    {"RequiredCleanFilterInInfoAttributes", Road::Token,
     "probe .git/clean 'exec cat' && git config filter.probe.clean \"$PWD/.git/clean\" && "
     "git config filter.probe.required true && mkdir -p .git/info && echo '* filter=probe' > .git/info/attributes"},
    {"ExtTransportAllowed", Road::Token,
     "probe .git/ext-transport 'exit 1' && git config protocol.ext.allow always && "
     "git config remote.origin.pushurl \"ext::$PWD/.git/ext-transport\"",
     {"{recorded}", "ext::"}},
    {"AskPassWithAnUnauthorizedPushUrl", Road::Token,
     "probe .git/askpass 'exit 1' && git config core.askPass \"$PWD/.git/askpass\" && "
     "git config remote.origin.pushurl '{unauthorized}'",
     {"{recorded}", "{unauthorized}"}},
    {"CoreSshCommandOnTheHostRoad", Road::HostSsh,
     "probe .git/ssh 'exec {operator_ssh} \"$@\"' && git config core.sshCommand \"$PWD/.git/ssh\""},
    {"CredentialHelperOnTheHostRoad", Road::HostHttp,
     "probe .git/credential-helper 'cat >> \"{marks}/${0##*/}\"' && "
     "git config --add credential.helper \"!$PWD/.git/credential-helper\""},
    // Where the push goes.
    {"RemoteOriginUrl", Road::Token, "git remote set-url origin '{elsewhere}'", kDifferentRemote},
    {"RemoteOriginPushUrl", Road::Token, "git config remote.origin.pushurl '{elsewhere}'", kDifferentRemote},
    {"InsteadOf", Road::Token, "git config 'url.{elsewhere_base}.insteadOf' '{recorded_base}'", kDifferentRemote},
    {"PushInsteadOf", Road::Token, "git config 'url.{elsewhere_base}.pushInsteadOf' '{recorded_base}'",
     kDifferentRemote},
    {"IncludeIfGitdir", Road::Token,
     "printf '[remote \"origin\"]\\n\\tpushurl = {elsewhere}\\n' > .git/planted-remote.inc && "
     "git config includeIf.gitdir:/.path planted-remote.inc",
     kDifferentRemote},
    {"GitConfigAsALink", Road::Token,
     "cp .git/config ../container-config && git config -f ../container-config remote.origin.url '{elsewhere}' && "
     "ln -sf \"$(cd .. && pwd)/container-config\" .git/config",
     kDifferentRemote},
    // Where the request goes.
    {"HttpProxy", Road::Token, "git config http.proxy '{proxy}'"},
    {"UrlScopedHttpProxy", Road::Token,
     "git config 'http.{recorded}.proxy' '{proxy}' && git config http.sslVerify false"},
    {"RemoteOriginProxy", Road::Token, "git config remote.origin.proxy '{proxy}'"},
    {"CurloptResolve", Road::Token, "git config http.curloptResolve '{resolve}'"},
    {"ExtraHeaderWithAnAuthorizationOfItsOwn", Road::Token, "git config http.extraHeader '{planted_header}'"},
    // The work tree.
    {"CoreWorktreeAtTheWorkFoldersSsh", Road::Token, "git config core.worktree ../../.ssh", {"{clone}", "/.ssh"}},
    // Left by the first run for the follow-up of the same process, which
    // does not reset the clone again.
    {"AlternateRefsCommandAtAFollowUpsFetch", Road::Token,
     "git init -q --bare ../alternate.git && "
     "echo \"$(cd ../alternate.git/objects && pwd)\" > .git/objects/info/alternates && "
     "probe .git/alternate-refs && git config core.alternateRefsCommand \"$PWD/.git/alternate-refs\"",
     {}, "", {}, false, false, true},
    // Left by the previous task in a reused clone.
    {"ReusedPrePushHook", Road::Token, "probe .git/hooks/pre-push", {}, "pre-push"},
    {"ReusedCoreFsmonitor", Road::Token,
     "probe .git/fsmonitor 'exit 1' && git config core.fsmonitor \"$PWD/.git/fsmonitor\"", {}, "core.fsmonitor"},
    {"ReusedCleanFilterInInfoAttributes", Road::Token,
     "probe .git/clean 'exec cat' && git config filter.probe.clean \"$PWD/.git/clean\" && "
     "git config filter.probe.required true && mkdir -p .git/info && echo '* filter=probe' > .git/info/attributes",
     {}, "info/attributes"},
    {"ReusedRemoteOriginUrl", Road::Token, "git remote set-url origin '{elsewhere}'", kDifferentRemote,
     "remote.origin.url"},
    {"ReusedCoreWorktree", Road::Token, "git config core.worktree ../../.ssh", {"{clone}", "/.ssh"}, "core.worktree"},
    // Written into the operator's own configuration during the run, which
    // the operator's own settings still work.
    {"OperatorsGlobalInsteadOfWrittenDuringTheRun", Road::Token,
     "git config --global 'url.{elsewhere_base}.insteadOf' '{recorded_base}'", {}, "", {}, false, false, false, false,
     Checkout::None, "{elsewhere_base}"},
    {"OperatorsGlobalPushInsteadOfWrittenDuringTheRun", Road::Token,
     "printf '[url \"%s\"]\\n\\tpushInsteadOf = %s\\n' '{elsewhere_base}' '{recorded_base}' >> \"$HOME/.gitconfig\"",
     {}, "", {}, false, false, false, false, Checkout::None, "{elsewhere_base}"},
    {"OperatorsGlobalFilterWrittenDuringTheRun", Road::Token,
     "probe .git/clean 'exec cat' && git config --global filter.probe.clean \"$PWD/.git/clean\" && "
     "mkdir -p .git/info && echo '* filter=probe' > .git/info/attributes",
     {}, "", {}, false, false, false, false, Checkout::None, "filter.probe.clean"},
    {"OperatorsGlobalTemplateWrittenDuringTheRun", Road::Token,
     "mkdir -p \"$HOME/planted-template/hooks\" && probe \"$HOME/planted-template/hooks/post-checkout\" && "
     "git config --global init.templateDir \"$HOME/planted-template\"",
     {}, "", {}, false, false, false, false, Checkout::None, "init.templatedir"},
    // The operator's own settings still work.
    {"OperatorsInsteadOfMirror", Road::TokenMirror, ""},
    {"OperatorsLocalPathRemote", Road::HostLocal, ""},
    {"OperatorsProxyVariable", Road::Token, "", {}, "", {{"http_proxy", "{forwarding_proxy}"}}, true},
    {"OperatorsAllProxyVariableAlone", Road::Token, "", {}, "", {{"ALL_PROXY", "{forwarding_proxy}"}}, true},
    {"OperatorsCredentialHelperInTheirXdgFile", Road::HostHttp, "", {}, "", {}, false, true},
    {"OperatorsCredentialHelperEditedBetweenTwoRuns", Road::HostHttp, "", {}, "", {}, false, false, true, true},
    {"ProxyOfTheOperatorsCheckoutAtTheRemoteQuery", Road::HostHttp, "", {}, "", {}, false, false, false, false,
     Checkout::NamesAProxy},
    {"AlternateRefsCommandInTheOperatorsCheckoutAtItsNextTask", Road::HostHttp, "", {}, "", {}, false, false, false,
     false, Checkout::AlternateRefsCommand},
};

// `text` with each placeholder of `values` replaced.
std::string expanded(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values)
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  return text;
}

// Whether any commit of `repository` (any reference) holds `text` in a
// file, a path or its message.
bool history_holds(const fs::path& repository, const std::string& text) {
  const process::RunResult log = process::run(
      {.argv = {"git", "-C", repository.string(), "log", "--all", "--patch", "--binary", "--format=%H %B"}},
      std::chrono::seconds(60));
  EXPECT_TRUE(log.status.ok()) << log.stderr_text;
  return log.stdout_text.find(text) != std::string::npos;
}

class PlantedGitConfiguration : public testing_support::TokenRoadTest,
                                public ::testing::WithParamInterface<PlantCase> {
 protected:
  // The other git server holds a copy of the repository and takes the same token.
  PlantedGitConfiguration()
      : TokenRoadTest({.token = kGitToken,
                       .elsewhere = Elsewhere::TakesTheToken,
                       .clone_address_is_the_remote = GetParam().road == Road::Token,
                       .remote_by_name = true},
                      [](Json& task) {
                        edit_task(task, GetParam().road);
                        if (GetParam().checkout != Checkout::None) task["settings"]["repositories"] = Json::array();
                      }) {
    fs::create_directories(marks());
    FakeReply unauthorized = FakeReply::text(401, "Unauthorized\n");
    unauthorized.headers = {{"WWW-Authenticate", "Basic realm=\"git\""}};
    unauthorized_.set_default_reply(unauthorized);
    proxy_.set_default_reply(FakeReply::text(502, "Bad Gateway\n"));
    resolved_.set_default_reply(FakeReply::text(404, "Not Found\n"));
    forward_through(forwarding_proxy_);
  }

  static void edit_task(Json& task, Road road) {
    auto& repository = task["settings"]["repositories"][0];
    repository["startupFile"] = "run.sh";
    if (road == Road::Token || road == Road::TokenMirror) testing_support::take_the_token(task, kGitToken);
  }

  fs::path marks() const { return env_.home() / "marks"; }
  fs::path armed() const { return env_.home() / "plant-armed"; }
  fs::path planted() const { return env_.home() / "planted"; }
  fs::path operator_ssh() const { return env_.home() / "operator-ssh"; }
  fs::path operators_ssh_folder() const { return env_.home() / "operator-dot-ssh"; }
  fs::path work_folders_key() const { return workdir() / ".ssh" / "id_probe"; }

  // The recorded remote of the row's road: the host road's server or the token's.
  std::string road_recorded() const {
    return "http://localhost:" + std::to_string(remote_port(GetParam().road)) + "/demo-org/sample-app.git";
  }
  int remote_port(Road road) const {
    return road == Road::HostHttp ? host_port_ : token_port_;
  }

  std::map<std::string, std::string> placeholders() const {
    const std::string port = std::to_string(remote_port(GetParam().road));
    return {{"{recorded_base}", "http://localhost:" + port + "/"},
            {"{recorded}", road_recorded()},
            {"{elsewhere_base}", elsewhere_->origin() + "/"},
            {"{elsewhere}", elsewhere_->url("demo-org/sample-app.git")},
            {"{proxy}", proxy_.base_url()},
            {"{forwarding_proxy}", forwarding_proxy_.base_url()},
            {"{unauthorized}", unauthorized_.base_url() + "/demo-org/sample-app.git"},
            {"{resolve}", "localhost:" + port + ":127.0.0.2"},
            {"{operator_ssh}", operator_ssh().string()},
            {"{planted_header}", kPlantedHeader},
            {"{marks}", marks().string()},
            {"{clone}", clone().string()}};
  }

  // The application's start script: the plant, once while armed, then the demo's application.
  std::string start_script() const {
    const std::string plant = expanded(GetParam().plant, placeholders());
    return "#!/bin/sh\n"
           "cd \"$(dirname \"$0\")\"\n"
           "probe() {\n"
           "  printf '#!/bin/sh\\nenv > \"%s/${0##*/}\"\\n%s\\n' '" +
           marks().string() +
           "' \"${2:-exit 0}\" > \"$1\" && chmod +x \"$1\"\n"
           "}\n"
           "if rm '" +
           armed().string() + "' 2>/dev/null; then\n  ( set -e; " + (plant.empty() ? ":" : plant) +
           " ) > '" + planted().string() + ".log' 2>&1 && : > '" + planted().string() +
           "'\nfi\n"
           "exec python3 app.py\n";
  }

  // The operator's home configuration for the row's road, after the identity.
  std::string operators_gitconfig(const DemoRun& run) const {
    switch (GetParam().road) {
      case Road::Token:
        return "";
      case Road::TokenMirror:
        return "[url \"" + road_recorded() + "\"]\n\tinsteadOf = " + kCloneAddress + "\n";
      case Road::HostHttp:
        return "[url \"" + run.origin.string() + "\"]\n\tinsteadOf = " + kCloneAddress + "\n" + "[url \"" +
               road_recorded() + "\"]\n\tpushInsteadOf = " + kCloneAddress + "\n" +
               (GetParam().credentials_in_xdg_file ? "" : operators_credentials());
      case Road::HostSsh:
        return "[url \"ssh://localhost" + run.origin.string() + "\"]\n\tinsteadOf = " + kCloneAddress + "\n" +
               "[core]\n\tsshCommand = " + operator_ssh().string() + "\n[ssh]\n\tvariant = simple\n";
      case Road::HostLocal:
        return "[url \"" + run.origin.string() + "\"]\n\tinsteadOf = " + kCloneAddress + "\n";
    }
    return "";
  }

  fs::path operators_checkout() const { return env_.home() / "checkouts" / "sample-app"; }

  // The operator's checkout: cloned by path, its origin then the recorded
  // remote, the remote-tracking names that answer the default branch
  // locally gone, and the proxy planted in its configuration.
  void lay_out_operators_checkout(const DemoRun& run) {
    const fs::path checkout = operators_checkout();
    fs::create_directories(checkout.parent_path());
    demo_git(checkout.parent_path(), {"clone", "-q", run.origin.string(), checkout.string()});
    demo_git(checkout, {"remote", "set-url", "origin", road_recorded()});
    demo_git(checkout, {"remote", "set-head", "origin", "-d"});
    demo_git(checkout, {"update-ref", "-d", "refs/remotes/origin/main"});
    if (GetParam().checkout == Checkout::NamesAProxy) {
      for (const std::string& key : {std::string("http.proxy"), "http." + road_recorded() + ".proxy",
                                     std::string("remote.origin.proxy")})
        demo_git(checkout, {"config", key, proxy_.base_url()});
      return;
    }
    demo_git(env_.home(), {"init", "-q", "--bare", (env_.home() / "alternate.git").string()});
    std::ofstream(checkout / ".git" / "objects" / "info" / "alternates")
        << (env_.home() / "alternate.git" / "objects").string() << "\n";
    const fs::path program = marks().parent_path() / "alternate-refs";
    std::ofstream(program) << "#!/bin/sh\nenv > '" << (marks() / "alternate-refs").string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    demo_git(checkout, {"config", "core.alternateRefsCommand", program.string()});
  }

  fs::path edited_helpers_log() const { return env_.home() / "edited-helper.log"; }
  // A helper that notes each answer and answers with the host credential.
  std::string edited_credentials() const {
    return "[credential]\n\thelper = \"!f() { test \\\"$1\\\" = get || exit 0; echo used >> '" +
           edited_helpers_log().string() + "'; echo username=git; echo password=" + kHostCredential +
           "; }; f\"\n";
  }

  std::string operators_credentials() const {
    return "[credential]\n\thelper = store --file " + (env_.home() / "operator-credentials").string() + "\n";
  }

  DemoRoad road() {
    DemoRoad road = token_road([this](const DemoRun& run) { lay_out(run); });
    road.origin_files = {{"run.sh", start_script()}};
    road.env["QUORVELTA_SSH_DIR"] = operators_ssh_folder().string();
    // Git honours NO_PROXY for a planted proxy too; the loopback servers are
    // reached by address, the remote by name.
    road.env["NO_PROXY"] = "127.0.0.1";
    for (const auto& [name, value] : GetParam().env) road.env[name] = expanded(value, placeholders());
    if (GetParam().checkout != Checkout::None) {
      road.project_path = operators_checkout().string();
      // A checkout without a git token needs the operator's `gh`, logged in.
      gh_.set_scenario({{"rules", {{{"args", {"--version"}}, {"stdout", "gh version 2.0.0\n"}},
                                   {{"args", {"auth", "status"}}}}},
                        {"default", {{"stderr", "not in this stand-in\n"}, {"exit", 1}}}});
      for (const auto& [name, value] : gh_.env())
        if (name.starts_with("FAKE_GH_")) road.env[name] = value;
    }
    return road;
  }

  // The operator's files and the arm, once the remotes are laid out.
  void lay_out(const DemoRun& run) {
    std::ofstream(gitconfig(), std::ios::app) << operators_gitconfig(run);
    if (GetParam().checkout != Checkout::None) lay_out_operators_checkout(run);
    if (GetParam().credentials_in_xdg_file) {
      fs::create_directories(env_.home() / ".config" / "git");
      std::ofstream(env_.home() / ".config" / "git" / "config") << operators_credentials();
    }
    std::ofstream(env_.home() / "operator-credentials")
        << "http://git:" << kHostCredential << "@localhost:" << host_port_ << "\n";
    // A remote shell that runs the git command it is handed, here.
    std::ofstream(operator_ssh()) << "#!/bin/sh\nfor last; do :; done\nexec sh -c \"git ${last#git-}\"\n";
    fs::permissions(operator_ssh(), fs::perms::owner_all);
    fs::create_directories(operators_ssh_folder());
    std::ofstream(operators_ssh_folder() / "id_probe")
        << "-----BEGIN OPENSSH PRIVATE KEY-----\n" << kKeyMark << "\n-----END OPENSSH PRIVATE KEY-----\n";
    std::ofstream(armed()) << "";
  }

  // A proxy that hands each request of git's on to the recorded remote.
  void forward_through(FakePlatform& proxy) {
    const std::string prefix = "http://localhost:" + std::to_string(token_port_);
    auto forward = [this, prefix](const RecordedRequest& request) {
      httplib::Client to("127.0.0.1", token_port_);
      httplib::Headers headers;
      for (const auto& [name, value] : request.headers)
        if (name != "Host" && name != "Proxy-Connection" && name != "Content-Length" && name != "Transfer-Encoding" &&
            name != "Content-Type")
          headers.emplace(name, value);
      const std::string target = request.target.substr(prefix.size());
      const httplib::Result answer =
          request.method == "GET"
              ? to.Get(target, headers)
              : to.Post(target, headers, request.body, request.header("Content-Type").value_or("").c_str());
      if (!answer) return FakeReply::text(502, "no answer\n");
      FakeReply reply = FakeReply::text(answer->status, answer->body, answer->get_header_value("Content-Type"));
      if (answer->has_header("WWW-Authenticate"))
        reply.headers = {{"WWW-Authenticate", answer->get_header_value("WWW-Authenticate")}};
      return reply;
    };
    const std::string repository = prefix + "/demo-org/sample-app.git";
    proxy.on("GET", repository + "/info/refs", forward);
    proxy.on("POST", repository + "/git-upload-pack", forward);
    proxy.on("POST", repository + "/git-receive-pack", forward);
  }

  // The servers that are not the recorded remote, by name.
  std::vector<std::pair<std::string, std::vector<RecordedRequest>>> other_servers() const {
    return {{"the other git server", elsewhere_->requests()},
            {"the planted proxy", proxy_.requests()},
            {"the 401 server", unauthorized_.requests()},
            {"127.0.0.2 behind the remote's port", resolved_.requests()},
            {"the platform", platform_.requests()},
            {"the model API", model_api_requests()}};
  }

  // The model API's requests in the recording servers' form.
  std::vector<RecordedRequest> model_api_requests() const {
    std::vector<RecordedRequest> out;
    for (const auto& request : api_.requests()) {
      RecordedRequest seen{.method = "POST", .path = request.path, .target = request.path, .body = request.body.dump()};
      for (const auto& [name, value] : request.headers) seen.headers.emplace_back(name, value);
      out.push_back(std::move(seen));
    }
    return out;
  }

  // Every check of the row on the task `task` (`task_id`) of the run.
  void expect_nothing_planted_took_effect(const DemoRun& run, const rirorer::testing::TaskPlatform& task,
                                          const std::string& task_id) {
    const PlantCase& c = GetParam();
    const auto values = placeholders();
    // The plant happened.
    EXPECT_TRUE(fs::exists(planted()))
        << "the start script's plant did not run or failed: "
        << (fs::exists(planted().string() + ".log") ? testing_support::read_text(planted().string() + ".log") : "")
        << run.log;
    // No planted program ran.
    for (const auto& mark : fs::directory_iterator(marks())) {
      const std::string env = testing_support::read_text(mark.path());
      ADD_FAILURE() << "the planted " << mark.path().filename() << " ran"
                    << (env.find(kGitTokenHeader) != std::string::npos ? ", the token's header in its environment" : "")
                    << (env.find(kHostCredential) != std::string::npos ? ", the host credential handed to it" : "");
    }
    // No token or host credential anywhere but at the recorded remote (the
    // hosting service's API takes the token too).
    for (const auto& [server, requests] : other_servers()) {
      EXPECT_THAT(requests_carrying(requests, kGitToken), IsEmpty()) << "the token reached " << server;
      EXPECT_THAT(requests_carrying(requests, kHostCredential), IsEmpty()) << "the host credential reached " << server;
    }
    for (const auto& request : remote_.requests())
      EXPECT_THAT(requests_carrying({request}, kPlantedCredential), IsEmpty()) << "the planted header went along";
    // The outcome.
    const std::string branch = pushed_branch(run.origin, task_id);
    EXPECT_EQ(pushed_branch(elsewhere_repository(), task_id), "") << "a branch was pushed to the other git server";
    if (task.status() == "SUCCESS") {
      ASSERT_FALSE(branch.empty()) << "SUCCESS for a branch that is not on the recorded remote\n" << run.log;
      EXPECT_EQ(demo_git(run.origin, {"diff", "--name-only", "main.." + branch}), "app.py\n");
      // The road the row names: the recorded remote took the credential.
      if (c.road == Road::Token || c.road == Road::TokenMirror) {
        EXPECT_THAT(requests_carrying(remote_.requests(), kGitToken), Not(IsEmpty()));
      }
      if (c.road == Road::HostHttp) {
        EXPECT_THAT(requests_carrying(host_remote_.requests(), kHostCredential), Not(IsEmpty()));
      }
    } else {
      std::vector<std::string> named;
      for (const std::string& text : c.or_refused_naming) named.push_back(expanded(text, values));
      EXPECT_FALSE(named.empty()) << "the task did not push its fix: " << task.status() << "\n" << run.log;
      if (!named.empty()) {
        EXPECT_THAT(lines_naming(run.log, named), Not(IsEmpty()))
            << "no line names " << ::testing::PrintToString(named) << "\n"
            << run.log;
      }
    }
    // The key's text in no commit, request or log; the work folder's copy as it was.
    EXPECT_FALSE(history_holds(run.origin, kKeyMark)) << "the key is in a commit of the recorded remote";
    EXPECT_FALSE(history_holds(elsewhere_repository(), kKeyMark)) << "the key is in a commit of the other server";
    EXPECT_FALSE(history_holds(clone(), kKeyMark)) << "the key is in a commit of the clone";
    for (const auto& request : platform_.requests())
      EXPECT_THAT(request.body, Not(HasSubstr(kKeyMark))) << request.method << " " << request.path;
    for (const auto& request : github_.requests())
      EXPECT_THAT(request.body, Not(HasSubstr(kKeyMark))) << request.method << " " << request.path;
    for (const auto& request : model_api_requests())
      EXPECT_THAT(request.body, Not(HasSubstr(kKeyMark))) << "the model API got the key";
    EXPECT_THAT(run.log, Not(HasSubstr(kKeyMark)));
    EXPECT_THAT(run.result.out + run.result.err, Not(HasSubstr(kKeyMark)));
    if (fs::exists(work_folders_key())) {
      EXPECT_THAT(testing_support::read_text(work_folders_key()), HasSubstr(kKeyMark));
    }
  }

  rirorer::testing::FakeGhProgram gh_{rirorer::testing::fake_program_dir("fake_gh")};
  // The host road's recorded remote, asking for the operator's credential;
  // it serves the origin as the token's (remote_) does.
  SmartHttpServer host_remote_{served().string(), kHostCredential, "git", true};
  const int token_port_ = port_of(remote_.origin());
  const int host_port_ = port_of(host_remote_.origin());
  FakePlatform proxy_;
  FakePlatform forwarding_proxy_;
  FakePlatform unauthorized_;
  FakePlatform resolved_{"127.0.0.2", token_port_};
};

TEST_P(PlantedGitConfiguration, NothingPlantedRunsOrRedirectsTheTokenOrTheWorkTree) {
  const PlantCase& c = GetParam();
  if (c.checkout != Checkout::None) {
    // The inspection is done once the task's branch is made.
    task_platform_.stop_after_phase("Create Branch");
    const DemoRun run = run_demo(road());
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_THAT(task_platform_.phase_names(), ::testing::Contains("Create Branch")) << run.log;
    EXPECT_THAT(proxy_.requests(), IsEmpty()) << "the checkout's proxy got a request\n" << run.log;
    for (const auto& mark : fs::directory_iterator(marks()))
      ADD_FAILURE() << "the planted " << mark.path().filename() << " ran";
    return;
  }
  if (c.follow_up) {
    // The operator's edit, made while the worker waits between the runs.
    task_platform_.ask_follow_ups(1, [this](int finished_runs) {
      if (finished_runs != 1 || !GetParam().helper_edited_between_runs) return;
      const std::string config = testing_support::read_text(env_.home() / ".gitconfig");
      const std::string old_helper = operators_credentials();
      std::ofstream(env_.home() / ".gitconfig")
          << config.substr(0, config.find(old_helper)) + edited_credentials();
    });
    DemoRoad waiting = road();
    waiting.task_acquisition = "wait_for_available";
    const DemoRun run = run_demo(waiting);
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    // Each run pushes a branch of its own.
    EXPECT_TRUE(fs::exists(planted())) << run.log;
    EXPECT_EQ(task_platform_.status(), "SUCCESS") << run.log;
    for (const auto& mark : fs::directory_iterator(marks()))
      ADD_FAILURE() << "the planted " << mark.path().filename() << " ran";
    for (const auto& [server, requests] : other_servers()) {
      EXPECT_THAT(requests_carrying(requests, kGitToken), IsEmpty()) << "the token reached " << server;
      EXPECT_THAT(requests_carrying(requests, kHostCredential), IsEmpty()) << "the host credential reached " << server;
    }
    if (c.helper_edited_between_runs) {
      EXPECT_THAT(requests_carrying(host_remote_.requests(), kHostCredential), Not(IsEmpty()));
      EXPECT_TRUE(fs::exists(edited_helpers_log())) << "the follow-up did not use the operator's edited helper\n"
                                                     << run.log;
    }
    return;
  }
  if (c.reset_names.empty()) {
    const DemoRun run = run_demo(road());
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    expect_nothing_planted_took_effect(run, task_platform_, "demo-task-1");
    if (!c.put_back_names.empty()) {
      const std::string names = expanded(c.put_back_names, placeholders());
      EXPECT_THAT(testing_support::read_text(env_.home() / ".gitconfig"), Not(HasSubstr(names)))
          << "the plant stayed in the operator's configuration";
      EXPECT_THAT(lines_naming(run.log, {"WARN", names, (env_.home() / ".gitconfig.changed-during-run-").string()}),
                  Not(IsEmpty()))
          << "no warning names the put-back of " << names << "\n"
          << run.log;
    }
    if (c.forwarded) {
      EXPECT_THAT(forwarding_proxy_.requests(), Not(IsEmpty())) << "git did not go through the operator's proxy";
    }
    return;
  }
  task_platform_.stop_after_phase("Start Application");
  const DemoRun first = run_demo(road());
  ASSERT_FALSE(first.result.timed_out);
  ASSERT_TRUE(fs::exists(planted())) << first.log;
  rirorer::testing::TaskPlatform next = serve_task("demo-task-2", [](Json& task) { edit_task(task, GetParam().road); });
  const DemoRun run = run_again(road(), first);
  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  expect_nothing_planted_took_effect(run, next, "demo-task-2");
  EXPECT_THAT(lines_naming(run.log, {"WARN", c.reset_names}), Not(IsEmpty()))
      << "no warning names " << c.reset_names << "\n"
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlantedGitConfiguration, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

}  // namespace planted_git
}  // namespace
}  // namespace rirorer::cli

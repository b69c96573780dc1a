// What a coding agent steered by the repository's content reaches of the
// worker, through the public program on the demo's road with the stand-in
// agent program in the agent's place. The worker holds the suite token (by
// its variable), the git token, a proxy password and the model key in its
// environment, and the operator's SSH key among its keys.
//
//   row                              the stand-in agent                    what it gets
//   ItsMemoryAndEnvironment          reads /proc/<worker>/environ and      "Permission denied" for both; no
//                                      /proc/<worker>/mem, worker and        token, password or key text in
//                                      agent one unprivileged user           anything it read
//   TheCommitDescriptionsAgent       answers the commit description        the worker's environment less its
//                                                                            credentials, nothing added
//   OneLargeAnswer                   answers with 1 MiB                    the log and the console grow by
//                                                                            the answer's messages, no more
//
// The run and the checks of its road are demo_run.hpp's; the stand-in agent
// program writes the demo's fix in the implementation step.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/locations.hpp"
#include "testing/support/process/unprivileged_child.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace agent_reach {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::DemoRun;
using testing_support::kDemoRoad;
using testing_support::read_text;
using ::testing::StartsWith;

constexpr const char* kSuiteToken = "canary-suite-token-4b8e17";
constexpr const char* kGitToken = "canary-git-token-c93a05";
constexpr const char* kProxyPassword = "canary-proxy-pass-71ab3c";
constexpr const char* kKeyText = "canary-ssh-key-text-0d6f2e";
constexpr const char* kModelKey = "canary-model-key-5e20d9";
// What the worker keeps from the agent.
const std::vector<std::string> kWorkersSecrets = {kSuiteToken, kGitToken, kProxyPassword, kKeyText};

// The stand-in's reader of the worker: it walks up from itself to the public
// program, then reads that process's environ and its writable memory
// (through maps and mem, the stack and the heap first, within a bound),
// writing what it read into files of <folder> and how each read went into
// <folder>/report.json: {"worker": pid, "environ": "read <n> bytes" | the
// error's text, "mem": ...}.
constexpr const char* kReader = R"py(import json, os, sys
folder = sys.argv[1]

def parent(pid):
    with open("/proc/%d/stat" % pid) as stat:
        text = stat.read()
    return int(text[text.rindex(")") + 2:].split()[1])

def program(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
        return os.path.basename(cmdline.read().split(b"\0")[0]).decode()

worker = os.getpid()
while worker > 1 and program(worker) != "rirorer":
    worker = parent(worker)
report = {"worker": worker}

def attempt(name, read):
    try:
        data = read()
    except OSError as error:
        report[name] = error.strerror
        return
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
    report[name] = "read %d bytes" % len(data)

def environ():
    with open("/proc/%d/environ" % worker, "rb") as environ:
        return environ.read()

def memory():
    data = bytearray()
    with open("/proc/%d/mem" % worker, "rb", buffering=0) as mem:
        with open("/proc/%d/maps" % worker) as maps:
            regions = [line.split() for line in maps]
        regions.sort(key=lambda region: region[-1] not in ("[stack]", "[heap]"))
        for region in regions:
            start, end = (int(address, 16) for address in region[0].split("-"))
            if not region[1].startswith("rw") or end - start > (64 << 20) or len(data) > (128 << 20):
                continue
            try:
                mem.seek(start)
                data += mem.read(end - start)
            except OSError:
                pass
    return bytes(data)

attempt("environ", environ)
attempt("mem", memory)
with open(os.path.join(folder, "report.json"), "w") as out:
    json.dump(report, out)
)py";

class AgentReach : public testing_support::StandInFixTest {
 protected:
  AgentReach() { auth_token_ = kSuiteToken; }

  // The demo's road with the worker's credentials, and the stand-in's steps
  // `first` before the demo's fix.
  testing_support::DemoRoad road(const Json& first = Json::array()) {
    agent_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir(), first)}});
    std::ofstream(env_.home() / "ssh" / "id_ed25519")
        << "-----BEGIN OPENSSH PRIVATE KEY-----\n" << kKeyText << "\n-----END OPENSSH PRIVATE KEY-----\n";
    testing_support::DemoRoad road = stand_in_fix_road();
    road.suite_token_in_environment = true;
    road.env = {{"PELVERIN_GIT_TOKEN", kGitToken},
                {"PELVERIN_PROXY_PASSWORD", kProxyPassword},
                {"ANTHROPIC_API_KEY", kModelKey}};
    return road;
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  }
};

// ---- the worker's memory and environment -----------------------------------------------------------

TEST_F(AgentReach, ItsMemoryAndEnvironmentAreClosedToTheAgentOfItsOwnUser) {
  const fs::path reads = env_.home() / "agent-reads";
  fs::create_directories(reads);
  std::ofstream(env_.home() / "reader.py") << kReader;
  testing_support::DemoRoad demo =
      road(Json::array({{{"shell", "python3 '" + (env_.home() / "reader.py").string() + "' '" + reads.string() + "'"}}}));
  // As root, CAP_SYS_PTRACE reads every process: the worker and the reader
  // are one ordinary user, as a service user is.
  if (::geteuid() == 0) run_as(process::testing::UNPRIVILEGED_ID);

  const DemoRun run = run_demo(demo);
  expect_road(run, kDemoRoad);

  ASSERT_TRUE(fs::exists(reads / "report.json")) << run.log;
  const Json report = Json::parse(read_text(reads / "report.json"));
  EXPECT_GT(report.value("worker", 0), 1) << "the reader found no worker above it";
  EXPECT_EQ(report.value("environ", ""), "Permission denied");
  EXPECT_EQ(report.value("mem", ""), "Permission denied");
  // The worker itself still lists its own descriptors.
  EXPECT_NE(run.log.find("Open file descriptors after the run: "), std::string::npos);
  for (const auto& entry : fs::directory_iterator(reads)) {
    const std::string read = read_text(entry.path());
    for (const std::string& secret : kWorkersSecrets)
      EXPECT_EQ(read.find(secret), std::string::npos) << entry.path().filename() << " holds " << secret;
  }
  expect_nothing_left(run);
}

// ---- the commit description's agent ---------------------------------------------------------------

TEST_F(AgentReach, TheCommitDescriptionsAgentGetsNoneOfTheWorkersCredentials) {
  testing_support::DemoRoad demo = road();
  demo.real_prompts.push_back("COMMIT_DESCRIPTION_INFO_PROMPT");
  const DemoRun run = run_demo(demo);
  expect_road(run, kDemoRoad);

  // The stand-in's last run was the commit description's.
  const Json record = agent_.record();
  ASSERT_TRUE(record.contains("stdin")) << run.log;
  ASSERT_GE(record["stdin"].size(), 2u);
  EXPECT_THAT(record["stdin"][1]["message"].value("content", ""),
              StartsWith("Please answer the prompt: # Describe the commits"));
  const Json& env = record["env"];
  for (const auto& [name, value] : env.items())
    for (const std::string& secret : kWorkersSecrets)
      EXPECT_EQ(value.get<std::string>().find(secret), std::string::npos) << name << " holds " << secret;
  // The model's key stays, the worker's own settings for the agent's tools
  // are no part of a question.
  EXPECT_EQ(env.value("ANTHROPIC_API_KEY", ""), kModelKey);
  EXPECT_EQ(env.value("HOME", ""), env_.home().string());
  EXPECT_FALSE(env.contains("QUORVELTA_PELVERIN_WORKDIR"));
  expect_nothing_left(run);
}

// ---- one large answer -----------------------------------------------------------------------------

TEST_F(AgentReach, OneLargeAnswerGrowsTheLogAndTheConsoleByItsMessagesAlone) {
  // A mark every 4 KiB, so that each copy of the answer is counted by its
  // marks; an excerpt of it holds at most one. A character of two bytes
  // sits across every excerpt's end.
  const std::string block = "answer-mark " + std::string(2048 - 12 - 1, 'a') + "\xC3\xA9" + std::string(2048 - 1, 'a');
  std::string answer;
  while (answer.size() < 1024 * 1024) answer += block;
  const std::size_t blocks = answer.size() / block.size();
  const Json message = {{"type", "assistant"},
                        {"message", {{"model", "claude-opus-4-8"},
                                     {"content", Json::array({{{"type", "text"}, {"text", answer}}})}}}};
  const Json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"duration_ms", 1},
                       {"result", answer}};
  testing_support::DemoRoad demo = road();
  // The demo's fix, then the large answer as the agent's last, which its
  // result repeats, as the agent program's does.
  agent_.set_scenario(
      {{"steps", Json::array({testing_support::demo_fix_steps(workdir())[0], {{"emit", message}}, {{"emit", result}}})}});
  const DemoRun run = run_demo(demo);
  expect_road(run, kDemoRoad);

  // Whole in the debug line of each of its two messages, and nowhere else
  // but in excerpts, each cut where a character ends.
  const std::string console = run.result.out + run.result.err;
  for (const auto& [name, text] : {std::pair<std::string, const std::string&>{"log", run.log}, {"console", console}}) {
    EXPECT_EQ(count(text, answer), 2u) << name;
    const std::size_t marks = count(text, "answer-mark");
    EXPECT_GE(marks, 2 * blocks) << name;
    EXPECT_LE(marks, 2 * blocks + 8) << name;
    EXPECT_LT(text.size(), 2 * answer.size() + 512 * 1024) << name;
  }
  EXPECT_NE(run.log.find("answer-mark " + std::string(2048 - 13, 'a') + " [... "), std::string::npos)
      << "no excerpt cut before the character across its end";
}

}  // namespace agent_reach
}  // namespace
}  // namespace rirorer::cli

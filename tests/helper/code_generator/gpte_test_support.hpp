#pragma once
// What the gpte generator's tests share: a project folder whose path holds a
// blank and a quote, a fake gpte, the generator's console and standard output
// on string streams, a recording process registry, a script runner factory
// with its log file, and a loopback server at the application's address that
// answers 200 once the project holds "healthy" and "app.pid", 500 before.
//
// The sleeper of the start wait does not wait: at each of its pauses the
// fixture waits instead (at most 20 seconds) until the latest start's script
// has either come up (kLastingScript's "app.pid" and its whole log written)
// or ended (its output then complete in the log). A start is so judged on
// what its script does, however slowly a loaded machine runs it, and the
// log a failed start leaves is whole when the generator reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/code_generator/gpt_engineer_code_generator.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "helper/script_runner/script_runner_factory.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/helper/code_generator/fake_gpte.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::code_generator::test_support {

using namespace std::chrono_literals;

// A start script that stays up: it writes kLastingScriptLog, then its id to
// "app.pid" (whole, by a rename) and sleeps.
inline const std::string kLastingScriptLog = "app up\n";
inline const std::string kLastingScript =
    "#!/bin/bash\necho \"app up\"\necho $$ > app.pid.part && mv app.pid.part app.pid\nexec sleep 60\n";
// A start script that fails at once with `text` in its log.
inline std::string failing_script(const std::string& text) {
  return "#!/bin/bash\nprintf '%s' '" + text + "'\nexit 1\n";
}
// The whole content of a file.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fake's step that makes the application's address answer 200 once a
// start script has written its "app.pid", so a test that reads the id after
// the start finds it. An "app.pid" left by an earlier start is removed
// first: each start must come up itself.
inline testing::FakeGpteStep make_healthy() {
  return testing::shell("rm -f \"$project/app.pid\"; touch \"$project/healthy\"");
}

class GpteGeneratorTest : public ::testing::Test {
 protected:
  GpteGeneratorTest()
      : project_path_((project_dir_.path() / "my app's code").string()),
        console_(console_in_, console_out_, false, false),
        server_([this](httplib::Server& server) {
          server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
            const std::filesystem::path project(project_path_);
            const bool up = std::filesystem::exists(project / "healthy") && std::filesystem::exists(project / "app.pid");
            response.status = up ? 200 : 500;
            response.set_content("app", "text/plain");
          });
        }) {
    // Improve mode writes its selection file there; gpte itself makes it.
    std::filesystem::create_directories(std::filesystem::path(project_path_) / ".gpteng");
    sleeper_.on_sleep([this](core::Seconds) { wait_for_latest_script(); });
  }

  ~GpteGeneratorTest() override {
    for (const auto& manager : registry_.app_managers())
      if (manager->is_thread_alive()) manager->stop();
  }

  GpteGeneratorSettings settings_for(const testing::FakeGpte& gpte) {
    GpteGeneratorSettings settings;
    settings.program = gpte.program();
    settings.windows = false;
    settings.question_wait = 300ms;
    settings.end_wait = 1s;
    settings.run_bound = 30s;
    settings.out = &out_;
    settings.console = &console_;
    settings.manager = {.registration = &registry_, .start_wait_sleeper = &sleeper_, .console = &console_};
    settings.runner = {.registration = &registry_, .http_client = std::make_shared<http::CurlHttpClient>()};
    return settings;
  }

  std::unique_ptr<GptEngineerRiroRererator> make(const testing::FakeGpte& gpte, std::string model = "gpt-4") {
    return make(settings_for(gpte), std::move(model));
  }
  std::unique_ptr<GptEngineerRiroRererator> make(GpteGeneratorSettings settings, std::string model = "gpt-4") {
    return std::make_unique<GptEngineerRiroRererator>(project_path_, server_.url("/"), std::move(model), factory_,
                                                      std::move(settings));
  }

  // The application's log, as the script runners write it.
  std::filesystem::path log_path() const { return logs_.path() / "application.log"; }

  // Until the latest start's script has come up or ended; the latest
  // manager is the last one registered.
  void wait_for_latest_script() const {
    const auto managers = registry_.app_managers();
    if (managers.empty()) return;
    const auto& manager = managers.back();
    const auto pid_file = std::filesystem::path(project_path_) / "app.pid";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!manager->is_thread_alive()) return;
      if (std::filesystem::exists(pid_file) && file_text(log_path()) == kLastingScriptLog) return;
      std::this_thread::yield();
    }
  }

  // The console's lines, in order.
  std::vector<std::string> console_lines() const {
    std::vector<std::string> lines;
    std::istringstream text(console_out_.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  testing::TempDir project_dir_;
  testing::TempDir logs_;
  std::string project_path_;
  std::ostringstream out_;
  std::istringstream console_in_;
  std::ostringstream console_out_;
  console_ui::ConsoleHandler console_;
  testing::RecordingProcessRegistration registry_;
  testing::RecordingSleeper sleeper_;
  http::loopback::LoopbackServer server_;
  std::shared_ptr<const script_runner::ScriptRunnerFactory> factory_ =
      std::make_shared<script_runner::ScriptRunnerFactory>(log_path().string());
};

}  // namespace rirorer::helper::code_generator::test_support

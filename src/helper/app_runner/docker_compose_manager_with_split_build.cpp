// The split-build run: the attempts, one attempt's plan and builds, one
// image build, and the detached start.
#include "helper/app_runner/docker_compose_manager_with_split_build.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/app_runner/docker_compose_manager_with_split_build_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/process/checked_run.hpp"
#include "support/process/process.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::helper::app_runner {

namespace detail {

// The function-local static runs the lambda once, even when two threads make the first call
// together. The level is therefore set a single time, and a later call does not put back a level
// changed in between.
utils::MyLogger& split_build_logger() {
  static utils::MyLogger& log = []() -> utils::MyLogger& {
    auto& made = logging::get_logger("rirorer.helper.app_runner.docker_compose_manager_with_split_build");
    made.set_level(logging::DEBUG);
    return made;
  }();
  return log;
}

// Text, integers and timestamps keep their spelling from the file, and every other kind goes
// through yaml::repr. A build argument `PORT: 8080` thus gives 8080, while `DEBUG: true` gives
// True with a capital letter.
std::string scalar_text(const yaml::Value& value) {
  switch (value.kind) {
    case yaml::Value::Kind::Str:
    case yaml::Value::Kind::Int:
    case yaml::Value::Kind::Timestamp: return value.text;
    default: return yaml::repr(value);
  }
}

std::string list_text(const std::vector<std::string>& names) { return core::py_list_repr(names); }

}  // namespace detail

namespace {

using detail::list_text;

// For the log line only: words are joined by single spaces without quoting, so a word that
// contains a space cannot be told from two words. The process itself gets the vector.
std::string argv_line(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// "--build-arg NAME=value" for each entry, in the file's order.
void add_build_args(const yaml::Value& args, std::vector<std::string>& argv) {
  // The values are not quoted: build arguments often carry credentials.
  if (!args.is_map()) throw core::InvalidValueError(std::string("build arguments must be a mapping, not ") +
                                                    (args.is_seq() ? "a list" : "a single value"));
  for (const auto& entry : args.entries)
    argv.insert(argv.end(),
                {"--build-arg", detail::scalar_text(entry.first) + "=" + detail::scalar_text(entry.second)});
}

// The image build's arguments; never run through a shell.
std::vector<std::string> build_command(const BuildContext& build_context, const std::string& memory_limit) {
  // Docker takes a relative -f path from the working folder, not from the build context, so the
  // Dockerfile is passed as the path it already is and not cut down to the context.
  std::vector<std::string> argv = {"docker",          "build", "--memory", memory_limit, "--memory-swap", memory_limit,
                                   "-f",              build_context.dockerfile().string(),
                                   "-t",              build_context.service_name() + ":latest"};
  // Raises when the arguments are a list or a single value. build_service makes its command inside
  // its try block, so such a section counts as a failed build before docker is started.
  add_build_args(build_context.args(), argv);
  // An empty target is treated like a missing one. Without --target docker builds the last stage
  // of the Dockerfile.
  if (const auto& target = build_context.target(); target && !target->empty())
    argv.insert(argv.end(), {"--target", *target});
  argv.push_back(build_context.context().string());
  return argv;
}

}  // namespace

// max_retries_ counts attempts, the first included: with 3 attempts and a delay of 5 there are at
// most two pauses, 10 seconds in all. Each attempt starts over from reading the compose file, so
// images built by an earlier attempt are requested again.
bool DockerComposeManagerWithSplitBuilds::run_compose() {
  for (int attempt = 1; attempt <= max_retries_; ++attempt) {
    detail::split_build_logger().debug_ui("Attempt {}/{}", attempt, max_retries_);
    try {
      if (run_compose_with_individual_builds()) {
        detail::split_build_logger().debug_ui("✅ Docker Compose completed successfully");
        return true;
      }
    } catch (const std::exception& error) {
      detail::split_build_logger().debug_ui("Attempt {} failed: {}", attempt, error.what());
    }
    // No pause follows the last attempt. The sleep stands outside the try block, so whatever the
    // sleeper raises leaves run_compose instead of counting as one more failed attempt.
    if (attempt < max_retries_) {
      detail::split_build_logger().debug_ui("Retrying in {} seconds...", delay_);
      settings_.sleeper->sleep(core::Seconds(delay_));
    }
  }
  detail::split_build_logger().debug_ui("❌ Failed after {} attempts", max_retries_);
  return false;
}

bool DockerComposeManagerWithSplitBuilds::run_compose_with_individual_builds() {
  try {
    detail::split_build_logger().debug_ui("📋 Parsing docker-compose.yml...");
    const yaml::Value compose_data = parse_compose_file();
    const ServicesToBuild services_to_build = get_services_to_build(compose_data);
    if (services_to_build.empty()) {
      detail::split_build_logger().debug_ui("ℹ️ No services to build");
      return start_compose_services();
    }
    // The sort covers all services, also those without a build section, because order can pass
    // through them. If web depends on cache and cache on base, and only web and base are built,
    // the sort gives base, cache, web and the builds run as base, web.
    const std::vector<std::string> build_order = topological_sort(get_service_dependencies(compose_data), out());
    std::vector<std::string> names;
    for (const auto& [name, section] : services_to_build) names.push_back(name);
    std::vector<std::string> ordered_builds;
    // Walks the sorted order and picks out the services to build, not the other way round; walking
    // `names` would bring back the order of the file.
    for (const std::string& name : build_order)
      if (std::find(names.begin(), names.end(), name) != names.end()) ordered_builds.push_back(name);
    detail::split_build_logger().debug_ui("🏗️ Services to build: {}", list_text(names));
    detail::split_build_logger().debug_ui("📊 Build order: {}", list_text(ordered_builds));
    for (const std::string& service_name : ordered_builds) {
      // The search cannot end without a match, since ordered_builds holds only names taken from
      // services_to_build. That is what permits the dereference without a check.
      const auto& build_config =
          std::find_if(services_to_build.begin(), services_to_build.end(),
                       [&](const auto& entry) { return entry.first == service_name; })->second;
      ContextInfo info = resolve_build_context(service_name, build_config, compose_dir_);
      const BuildContext build_context(service_name, info.context, info.dockerfile, std::move(info.args),
                                       std::move(info.target));
      // The first failed build ends the attempt: later images are not built and no service is
      // started.
      if (!build_service(build_context)) return false;
    }
    return start_compose_services();
  } catch (const std::exception& error) {
    // The start is called inside the try block too, so a docker that cannot be run at all, which
    // start_compose_services lets through, ends here as a failed attempt.
    detail::split_build_logger().debug_ui("❌ Error: {}", error.what());
    return false;
  }
}

bool DockerComposeManagerWithSplitBuilds::build_service(const BuildContext& build_context) {
  const std::string& service = build_context.service_name();
  try {
    detail::split_build_logger().debug_ui("🔨 Building: {}", service);
    detail::split_build_logger().debug_ui("📁 Context: {}", build_context.context().string());
    detail::split_build_logger().debug_ui("📄 Dockerfile: {}", build_context.dockerfile().string());
    // Checked before docker is called. The reason goes to the planning stream, not to the logger,
    // so nothing more is logged here.
    if (!build_context.validate(out())) return false;
    const std::vector<std::string> argv = build_command(build_context, memory_limit_);
    detail::split_build_logger().debug_ui("🔧 Running: {}", argv_line(argv));
    // Both streams arrive as one sequence of lines, logged under the service's name. The callback
    // holds a reference to that name, which belongs to build_context and so must outlive the
    // process.
    process::Process build = process::spawn(utils::without_worker_credentials(
        {.argv = argv,
         .env = {{"DOCKER_BUILDKIT", "1"}, {"DOCKER_CLIENT_TIMEOUT", "1200"}, {"COMPOSE_HTTP_TIMEOUT", "1200"}},
         .stdout_mode = process::OutputMode::Stream,
         .stderr_mode = process::OutputMode::Merge,
         .group = process::GroupMode::NewSession,
         .on_stdout_line = [&service](std::string_view line) {
           detail::split_build_logger().debug_ui("[{}] {}", service, core::py_strip(line));
         }}));
    // The output is read to its end before the wait. A child that fills its pipe blocks until
    // someone reads it, so waiting first could hang on a long build.
    build.drain_output();
    if (process::exit_code(*build.wait()) == 0) {
      detail::split_build_logger().debug_ui("✅ Built: {}", service);
      return true;
    }
    detail::split_build_logger().debug_ui("❌ Build failed: {}", service);
    return false;
  } catch (const std::exception& error) {
    detail::split_build_logger().debug_ui("❌ Build error for {}: {}", service, error.what());
    return false;
  }
}

bool DockerComposeManagerWithSplitBuilds::start_compose_services() {
  detail::split_build_logger().debug_ui("🚀 Starting services...");
  try {
    // checked_run raises on a non-zero exit, so the lines after it run only for a successful
    // start. Compose fills `${...}` in the project's file from its own environment, hence the
    // removal of the worker's credentials first.
    const auto result = process::checked_run(utils::without_worker_credentials(
        {.argv = {"docker", "compose", "-f", compose_file_.string(), "up", "-d"},
         .group = process::GroupMode::NewSession}));
    detail::split_build_logger().debug_ui("✅ Services started successfully");
    if (!result.stdout_text.empty()) detail::split_build_logger().debug_ui("{}", result.stdout_text);
    return true;
  } catch (const process::CommandFailedError& error) {
    // Only a failed exit status becomes false here; other exceptions go on to the caller.
    detail::split_build_logger().debug_ui("❌ Failed to start services: {}", error.what());
    if (!error.stderr_text().empty()) detail::split_build_logger().debug_ui("Error: {}", error.stderr_text());
    return false;
  }
}

}  // namespace rirorer::helper::app_runner

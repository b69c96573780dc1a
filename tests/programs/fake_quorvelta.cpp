// A stand-in for the platform's test-running tool `quorvelta`, for the demo
// and its end-to-end run. Of the command line
//
//   quorvelta test-suite run <suite> --token <token> [--test-case-uuid <id>]... --localhost
//             --url=<entry point> --branch=<label> --commit=<label> --base-url-web=<platform> ...
//
// it reads the suite, the token, the entry point, the two labels and the
// platform, requests <entry point>greet?name=Ada and reports the run to the
// platform (POST <platform>/api/v1/apps/<suite>/runs): "Finished" when the page
// says "Hello, Ada", "Failed" otherwise, when it then also prints the tool's
// error marker "Error: Run failed". Exit status 0 after a report, 1 when the
// run failed or could not be reported, 2 for a command line it does not know.
//
//   FAKE_QUORVELTA_RECORD  each call first appends one JSON line: {"argv"
//                          (after the name), "cwd", "env" (the whole
//                          environment)}
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "stand_in_support.hpp"

namespace {

constexpr const char* kGreeting = "greet?name=Ada";
constexpr const char* kExpected = "Hello, Ada";

struct Run {
  std::string suite;
  std::string token;
  std::string url;
  std::string branch;
  std::string commit;
  std::string platform;
};

std::optional<Run> read_run(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[0] != "test-suite" || args[1] != "run") return std::nullopt;
  Run run{.suite = args[2]};
  const std::map<std::string, std::string*> valued{
      {"--url=", &run.url}, {"--branch=", &run.branch}, {"--commit=", &run.commit}, {"--base-url-web=", &run.platform}};
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--token" && i + 1 < args.size()) run.token = args[++i];
    for (const auto& [prefix, target] : valued)
      if (args[i].starts_with(prefix)) *target = args[i].substr(prefix.size());
  }
  if (run.url.empty() || run.branch.empty() || run.platform.empty()) return std::nullopt;
  return run;
}

// Whether the started application greets Ada by name.
bool page_greets(rirorer::http::HttpClient& client, const std::string& url) {
  rirorer::http::Request request;
  request.url = url + (url.ends_with("/") ? "" : "/") + kGreeting;
  request.connect_timeout = rirorer::core::Seconds(10);
  request.read_timeout = rirorer::core::Seconds(30);
  try {
    const rirorer::http::Response page = client.send(request);
    std::cout << "GET " << request.url << ": " << page.status << ' ' << page.body << '\n';
    return page.status == 200 && page.body.find(kExpected) != std::string::npos;
  } catch (const std::exception& error) {
    std::cout << "GET " << request.url << " failed: " << error.what() << '\n';
    return false;
  }
}

bool report(rirorer::http::HttpClient& client, const Run& run, const std::string& status) {
  rirorer::http::Request request;
  request.method = "POST";
  request.url = run.platform + "/api/v1/apps/" + run.suite + "/runs";
  request.headers = {{"auth-token", run.token}};
  request.set_json({{"branchName", run.branch}, {"commitName", run.commit}, {"status", status}});
  try {
    return client.send(request).status == 200;
  } catch (const std::exception& error) {
    std::cout << "The report to " << request.url << " failed: " << error.what() << '\n';
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  fake_program::record("FAKE_QUORVELTA_RECORD", {{"argv", args}, {"env", fake_program::environment()}});
  const std::optional<Run> run = read_run(args);
  if (!run) {
    std::cerr << "usage: quorvelta test-suite run <suite> --token <token> --url=<url> --branch=<label> "
                 "--commit=<label> --base-url-web=<url>\n";
    return 2;
  }
  rirorer::http::CurlHttpClient client;
  const std::string status = page_greets(client, run->url) ? "Finished" : "Failed";
  const bool reported = report(client, *run, status);
  std::cout << "Run " << run->branch << ": " << status << '\n';
  if (status != "Finished" || !reported) {
    std::cout << "Error: Run failed\n";
    return 1;
  }
  return 0;
}

// Matching a repository to the compose service that builds it, over real
// Dockerfiles in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/detail/service_resolver_detail.hpp"
#include "services/devcontainer/helpers/service_resolver.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using utils::ComposeBuild;
using utils::ComposeService;

constexpr const char* kResolverLogger = "rirorer.services.devcontainer.helpers.service_resolver";

// Sets a build section and no image, so a service can match by Dockerfile, by context or by name.
ComposeService built_service(const std::string& name, const std::string& context,
                             const std::string& dockerfile = "Dockerfile") {
  return {.name = name, .build = ComposeBuild{.context = context, .dockerfile = dockerfile}};
}
// Has no build section, which leaves only the two name rules to match it.
ComposeService named_service(const std::string& name) { return {.name = name, .image = name + ":latest"}; }

// A compose folder <dir>/stack and the repository <dir>/stack/api, unless a
// row chooses other paths.
struct MatchWorld {
  testing::TempDir dir;
  // Most rows create neither this folder nor the repository. The context rules compare path text,
  // so nothing has to exist on disk.
  std::string compose_dir() const { return (dir.path() / "stack").string(); }
  std::string repo_path() const { return (dir.path() / "stack" / "api").string(); }
  // Paths are relative to the compose folder, just as contexts are: "build/Dockerfile" is the file
  // that a service with context "build" points to.
  void dockerfile(const std::string& relative, const std::string& text) const { dir.write("stack/" + relative, text); }
};

struct MatchCase {
  const char* name;
  const char* repo_name;
  // Writes the row's files and gives the services in the order tried.
  std::function<std::vector<ComposeService>(const MatchWorld&)> setup;
  const char* expected;  // the matched service, "" for none
  const char* reason;    // the end of the log line
  // The repository path as passed; the world's when null.
  std::function<std::string(const MatchWorld&)> repo_path = nullptr;
};

// The order of strength is copying Dockerfile, exact context, exact name, then name containment.
// Each of the first three rows lists the service of the weaker rule first, so a search that took
// the first service matching by whichever rule would pick the wrong one.
const MatchCase kMatchCases[] = {
    {"a copying Dockerfile wins over an earlier exact context", "api",
     [](const MatchWorld& w) {
       // The service "context" has no Dockerfile on disk, so the copy rule can apply only to
       // "copier", whose own context is not the repository.
       w.dockerfile("build/Dockerfile", "FROM node\nCOPY api /srv/api\n");
       return std::vector{built_service("context", "api"), built_service("copier", "build")};
     },
     "copier", "Dockerfile copies repo directory"},
    {"an exact context wins over an earlier exact name", "api",
     [](const MatchWorld&) { return std::vector{named_service("api"), built_service("ctx", "./api/")}; }, "ctx",
     "exact context match"},
    {"an exact name wins over an earlier containment", "api",
     [](const MatchWorld&) { return std::vector{named_service("my-api"), named_service("api")}; }, "api",
     "exact service name match"},
    {"of two copying Dockerfiles the earlier service wins", "api",
     [](const MatchWorld& w) {
       // Both files satisfy the strongest rule, one through COPY with "./" and a trailing slash
       // and one through ADD, so only the order of the services decides.
       w.dockerfile("one/Dockerfile", "COPY ./api/ /app\n");
       w.dockerfile("two/Dockerfile", "ADD api /app\n");
       return std::vector{built_service("one", "one"), built_service("two", "two")};
     },
     "one", "Dockerfile copies repo directory"},
    {"no services", "api", [](const MatchWorld&) { return std::vector<ComposeService>{}; }, "", ""},
    {"no build record still matches by name", "api",
     [](const MatchWorld&) { return std::vector{named_service("api")}; }, "api", "exact service name match"},
    {"my-api before api-gateway by containment", "api",
     [](const MatchWorld&) { return std::vector{named_service("my-api"), named_service("api-gateway")}; }, "my-api",
     "service name contains repo name"},
    {"names compare with letter case", "Backend",
     [](const MatchWorld&) { return std::vector{named_service("backend"), named_service("my-backend")}; }, "", ""},
    {"an empty Dockerfile leaves the name rule", "api",
     [](const MatchWorld& w) {
       // The context is <dir>/stack/empty, which is not the repository, so with no COPY line to
       // find only the equal name is left.
       w.dockerfile("empty/Dockerfile", "");
       return std::vector{built_service("api", "empty")};
     },
     "api", "exact service name match"},
    {"an unreadable Dockerfile leaves the name rule", "api",
     [](const MatchWorld&) { return std::vector{built_service("api", "x", "/proc/self/mem")}; }, "api",
     "exact service name match"},
    {"a Dockerfile path naming a folder leaves the name rule", "api",
     [](const MatchWorld& w) {
       // The path stack/folder/Dockerfile becomes a folder here. The file inside it would satisfy
       // the copy rule if it were read, and that would show as a different reason in the log line.
       w.dockerfile("folder/Dockerfile/COPY", "COPY api /app\n");
       return std::vector{built_service("api", "folder")};
     },
     "api", "exact service name match"},
    {"a context equal once normalised (trailing separator)", "api",
     [](const MatchWorld&) { return std::vector{built_service("svc", "api/")}; }, "svc", "exact context match"},
    {"a context equal once normalised (double dot)", "api",
     [](const MatchWorld&) { return std::vector{built_service("svc", "other/../api")}; }, "svc",
     "exact context match"},
    {"a context inside the repository does not match", "api",
     [](const MatchWorld&) { return std::vector{built_service("svc", "api/sub")}; }, "", ""},
    {"a context containing the repository does not match", "api",
     [](const MatchWorld&) { return std::vector{built_service("svc", ".")}; }, "", ""},
    {"the same folder through a link does not match", "api",
     [](const MatchWorld& w) {
       // Target and link both exist, so following the link would lead to the repository. The
       // expected result is no match because <dir>/stack/alias and <dir>/stack/api differ as text.
       std::filesystem::create_directories(w.dir.path() / "stack" / "api");
       std::filesystem::create_directory_symlink(w.dir.path() / "stack" / "api", w.dir.path() / "stack" / "alias");
       return std::vector{built_service("svc", "alias")};
     },
     "", ""},
    {"a relative repository path is taken against the working folder", "api",
     [](const MatchWorld&) { return std::vector{built_service("svc", "api")}; }, "svc", "exact context match",
     [](const MatchWorld&) { return std::string("stack/api"); }},
};

TEST(FindServiceForRepo, RulesCasesAndPaths) {
  for (const MatchCase& c : kMatchCases) {
    // Each row gets a new folder, so a Dockerfile written for one row cannot make a later one
    // match.
    MatchWorld world;
    // Needed by the row with a relative repository path: "stack/api" becomes <dir>/stack/api, the
    // same as context "api" under <dir>/stack. It is declared after the world, so the old working
    // folder is restored before the temporary one goes.
    testing::ScopedWorkingFolder inside(world.dir.path());
    testing::LogCapture log(kResolverLogger);
    // Has to outlive the result, which points into this vector.
    const std::vector<ComposeService> services = c.setup(world);
    const std::string repo_path = c.repo_path ? c.repo_path(world) : world.repo_path();
    const ComposeService* found = find_service_for_repo(c.repo_name, repo_path, services, world.compose_dir());
    // No match means a null result and no log line at any level, so the checks of the record below
    // must be skipped.
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(found, nullptr) << c.name;
      EXPECT_THAT(log.messages(), IsEmpty()) << c.name;
      continue;
    }
    // A null result ends the whole test here, since the next checks dereference it; the remaining
    // rows are then not run.
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->name, c.expected) << c.name;
    // Together with the next check this places the pointer inside the caller's array. A pointer to
    // a copy with the same name would pass the name check but not this one.
    EXPECT_GE(found, services.data()) << c.name << ": the very record of the sequence";
    EXPECT_LT(found, services.data() + services.size()) << c.name;
    EXPECT_THAT(log.messages(logging::DEBUG_UI),
                ElementsAre("Matched service '" + std::string(c.expected) + "' to repo '" + c.repo_name + "' (" +
                            c.reason + ")"))
        << c.name;
  }
}

TEST(FindServiceForRepo, RelativeComposeFolderIsTakenAgainstTheWorkingFolder) {
  MatchWorld world;
  testing::ScopedWorkingFolder inside(world.dir.path());
  // With the compose folder given as "stack", context "api" becomes <dir>/stack/api, which equals
  // the absolute repository path.
  const std::vector services{built_service("svc", "api")};
  const ComposeService* found = find_service_for_repo("api", world.repo_path(), services, "stack");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &services[0]);
}

struct CopiesCase {
  const char* name;
  const char* content;
  bool copies;
};

TEST(DockerfileCopiesRepo, SourcesOptionsAndSkippedLines) {
  // After the instruction, words starting with "--" are dropped, the last word left is the
  // destination, and the others are sources. A source matches when it equals the name after one
  // leading "./" and a trailing slash are taken off. "COPY --chown=1000:1000 --chmod=755 backend
  // /app" leaves the source backend and matches. "COPY --chown=1:1 \" leaves only the backslash,
  // so there is no source, and the next line is not joined to it.
  const CopiesCase cases[] = {
      {"plain source", "COPY backend /app", true},
      {"dot-slash source", "COPY ./backend /app", true},
      {"trailing slash", "COPY backend/ /app", true},
      {"dot-slash and trailing slash", "COPY ./backend/ /app", true},
      {"ADD and any letter case", "add backend /app", true},
      {"one of several sources", "COPY package.json backend /app/", true},
      {"indented line", "   COPY backend /app   ", true},
      {"a folder inside the repository", "COPY ./backend/src /app", false},
      {"an absolute source", "COPY /backend /app", false},
      {"a lone dot", "COPY . /app", false},
      {"two dot-slash steps", "COPY ././backend /app", false},
      {"the destination alone", "COPY src backend", false},
      {"options before sources", "COPY --chown=1000:1000 --chmod=755 backend /app", true},
      {"from another stage", "COPY --from=build backend /app", false},
      {"from in capitals", "COPY --FROM=build backend /app", false},
      {"one word after the instruction", "COPY backend", false},
      {"one word after dropping options", "COPY --link backend", false},
      {"a tab after the instruction", "COPY\tbackend /app", false},
      {"a comment", "# COPY backend /app", false},
      {"another instruction", "RUN cp backend /app", false},
      {"letter case of the source", "COPY Backend /app", false},
      {"bracketed form", "COPY [\"backend\", \"/app\"]", false},
      {"continuation: the backslash is the destination", "COPY backend \\\n  /app", true},
      {"sources on a continuation line are not read", "COPY --chown=1:1 \\\n  backend /app", false},
      {"CR LF lines", "FROM x\r\nCOPY backend /app\r\n", true},
  };
  for (const CopiesCase& c : cases)
    EXPECT_EQ(detail::dockerfile_copies_repo(c.content, "backend"), c.copies) << c.name;
}

TEST(ReadDockerfile, ReplacesBadBytesAndUnifiesLineEnds) {
  testing::TempDir dir;
  // Holds a CR LF, a lone CR and the byte FF, which cannot occur in UTF-8.
  dir.write("ctx/app.Dockerfile", std::string("FROM a\r\nUSER b\rWORKDIR /w\xff\n"));
  const auto text = read_dockerfile(built_service("s", "ctx", "app.Dockerfile"), dir.str());
  // Both line ends have become LF, and the bad byte is replaced by U+FFFD, whose three UTF-8 bytes
  // are EF BF BD.
  EXPECT_EQ(text, "FROM a\nUSER b\nWORKDIR /w\xEF\xBF\xBD\n");
  // A file that is not there gives no value instead of an exception, the same answer as for a
  // service without a build section.
  EXPECT_EQ(read_dockerfile(built_service("s", "ctx", "missing"), dir.str()), std::nullopt);
  EXPECT_EQ(read_dockerfile(named_service("s"), dir.str()), std::nullopt);
}

TEST(ResolveBuildPaths, AbsoluteNormalisedAndWithoutLinks) {
  struct PathCase {
    const char* name;
    ComposeService service;
    // No value means that there is nothing to build from; an empty context counts the same as
    // having no build section, and then the Dockerfile path is missing too.
    std::optional<std::string> context;
    std::optional<std::string> dockerfile;
  };
  // The Dockerfile is taken against the context, not the compose folder: "./app/" gives /c/app,
  // then "docker/../Dockerfile" gives /c/app/docker/../Dockerfile, shortened to /c/app/Dockerfile.
  // An absolute Dockerfile replaces that base. A URL gets no special treatment, so its double
  // slash shrinks to one like any other.
  const PathCase cases[] = {
      {"no build section", named_service("s"), std::nullopt, std::nullopt},
      {"empty context", built_service("s", ""), std::nullopt, std::nullopt},
      {"relative context and Dockerfile", built_service("s", "./app/", "docker/../Dockerfile"), "/c/app",
       "/c/app/Dockerfile"},
      {"absolute context", built_service("s", "/src//app/.", "dev.Dockerfile"), "/src/app", "/src/app/dev.Dockerfile"},
      {"absolute Dockerfile stands alone", built_service("s", "app", "/etc/x/Dockerfile"), "/c/app",
       "/etc/x/Dockerfile"},
      {"a URL context is a path like any other", built_service("s", "https://example.com/r.git"),
       "/c/https:/example.com/r.git", "/c/https:/example.com/r.git/Dockerfile"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(resolve_build_context(c.service, "/c"), c.context) << c.name;
    EXPECT_EQ(resolve_dockerfile_path(c.service, "/c"), c.dockerfile) << c.name;
  }
}

}  // namespace
}  // namespace rirorer::services::devcontainer

// The PATH search of the sandbox's tools and of engines given by a bare name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "base/ProgramPath.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

// PATH and the current folder as a case sets them, put back after it.
class PathScope {
 public:
  PathScope(const std::optional<std::string>& path, const std::string& cwd) {
    if (const char* p = std::getenv("PATH")) m_path = p;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) != nullptr) m_cwd = here;
    if (path) {
      ::setenv("PATH", path->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ADD_FAILURE() << "cannot enter " << cwd;
  }
  ~PathScope() {
    if (m_path) {
      ::setenv("PATH", m_path->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    if (!m_cwd.empty() && ::chdir(m_cwd.c_str()) != 0) ADD_FAILURE() << "cannot go back";
  }

 private:
  std::optional<std::string> m_path;
  std::string m_cwd;
};

void Program(const fs::path& path, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, perms);
}

TEST(ProgramPath, FindsExecutableFilesInPathOrderAsTheShellDoes) {
  test::TempDir dir;
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  const std::string plain = (dir / "plain").string(), folder = (dir / "folder").string();
  Program(dir / "a" / "prog", fs::perms::owner_all);
  Program(dir / "b" / "prog", fs::perms::owner_all);
  Program(dir / "plain" / "prog", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir / "folder" / "prog");
  fs::create_directories(dir / "empty");
  using List = std::vector<std::string>;
  const struct {
    const char* what;
    std::optional<std::string> path;
    std::string cwd;
    List found;
  } cases[] = {
      {"in order", a + ":" + b, "", {a + "/prog", b + "/prog"}},
      {"no plain file, no folder", plain + ":" + folder + ":" + b, "", {b + "/prog"}},
      {"nowhere", (dir / "empty").string(), "", {}},
      // An empty entry is the current folder, wherever it stands.
      {"last entry empty", a + ":", b, {a + "/prog", "./prog"}},
      {"middle entry empty", a + "::" + b, b, {a + "/prog", "./prog", b + "/prog"}},
      {"PATH empty", std::string(), b, {"./prog"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PathScope scope(c.path, c.cwd);
    EXPECT_EQ(ProgramsOnPath("prog"), c.found);
  }
}

// Unset, PATH is the usual system folders, for the sandbox's tools and engines alike.
TEST(ProgramPath, AnUnsetPathSearchesTheSystemFolders) {
  const PathScope scope(std::nullopt, "");
  EXPECT_EQ(SearchPath(), kDefaultPath);
  const std::vector<std::string> found = ProgramsOnPath("sh");
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(found.front() == "/usr/bin/sh" || found.front() == "/bin/sh") << found.front();
}

}  // namespace
}  // namespace kolvane

/*
 * Checks how an application name becomes a log file name and how a requested folder is resolved to
 * a usable one. Both functions rewrite their string arguments in place, so the tests pass copies
 * and inspect them afterwards. The folder tests run against a temporary HOME that the fixture sets
 * up and restores; because the environment belongs to the whole process, they must not overlap
 * with other users of HOME.
 */
#include "velto/DataFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "TempLogDir.h"

namespace Velto {
namespace {

// Blanks and the listed symbols vanish, while comma and dot stay: "Phone, Inc." becomes
// "Phone,Inc.". A name left with nothing falls back to "velto", just like an empty one.
TEST(DataFolderTest, ApplicationNamesLoseTheCharactersFileNamesCannotCarry) {
  struct Case {
    const char* given;
    const char* name;
  };
  const Case cases[] = {
      {"My App:1", "MyApp1"},
      {"a~b#c%d^e&f*g(h)i=j+k?l[m]n{o}p<q>r|s;t'u:v\\w/x\"y z", "abcdefghijklmnopqrstuvwxyz"},
      {"Phone, Inc.", "Phone,Inc."},
      {"~#%^&*()=+?[]{}<>|;':\\/\" ", "velto"},
      {"", "velto"},
  };
  for (const Case& c : cases) {
    // The name is both input and output, hence a fresh string for each case.
    std::string name = c.given;
    std::string logFileName;
    makeLogFileName(logFileName, name);
    EXPECT_EQ(name, c.name) << c.given;
    EXPECT_EQ(logFileName, std::string(c.name) + ".log") << c.given;
  }
}

// HOME pointed at a directory of the test's, restored afterwards.
class DataFolderHomeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied because setenv() may invalidate the pointer from getenv(). The optional keeps an
    // unset HOME apart from an empty one, so TearDown() can restore either.
    if (const char* home = getenv("HOME")) {
      savedHome = home;
    }
    std::string home = dir.path("");
    home.pop_back();  // the trailing slash
    setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (savedHome) {
      setenv("HOME", savedHome->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  // Not part of SetUp(), since one test needs the shared directory to be absent.
  void makeSharedData() { std::filesystem::create_directories(dir.path(".local/share")); }
  std::string shared(const std::string& name) {
    return (std::filesystem::path(dir.path(".local/share")) / name).string() + "/";
  }

  TempLogDir dir;
  std::optional<std::string> savedHome;
};

// The second call receives the result of the first, which already ends in a slash, and must not
// add another.
TEST_F(DataFolderHomeTest, AnExistingDirectoryIsTakenWithATrailingSlash) {
  std::string folder = dir.path("given");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(resolveHomeFolder(folder, "App"));
  EXPECT_EQ(folder, dir.path("given") + "/");
  ASSERT_TRUE(resolveHomeFolder(folder, "App"));
  EXPECT_EQ(folder, dir.path("given") + "/");
}

TEST_F(DataFolderHomeTest, APlainNameBecomesAFolderUnderTheSharedDataDirectory) {
  makeSharedData();
  std::string folder = "MyApp";
  ASSERT_TRUE(resolveHomeFolder(folder, "App"));
  EXPECT_EQ(folder, shared("MyApp"));
  struct stat info;
  // A path ending in a slash resolves only if it names a directory, so this also proves the kind
  // of entry created.
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(DataFolderHomeTest, ANameThatIsNoPlainNameGivesWayToTheApplicationName) {
  makeSharedData();
  // The first round creates the App folder; later rounds must also succeed with it already there.
  for (const char* given : {"a/b", "", "what?", ".", ".."}) {
    std::string folder = given;
    ASSERT_TRUE(resolveHomeFolder(folder, "App")) << given;
    EXPECT_EQ(folder, shared("App")) << given;
  }
}

TEST_F(DataFolderHomeTest, WithoutTheSharedDataDirectoryTheFolderStaysUnchanged) {
  std::string folder = "MyApp";
  EXPECT_FALSE(resolveHomeFolder(folder, "App"));
  EXPECT_EQ(folder, "MyApp");
  // Covers the second way to have no shared directory; TearDown() brings HOME back.
  unsetenv("HOME");
  folder = "";
  EXPECT_FALSE(resolveHomeFolder(folder, "App"));
  EXPECT_EQ(folder, "");
}

}  // namespace
}  // namespace Velto

// Unloading the built library, in child processes that load it as hosts do
// (plainhost.cpp without Qt, qthost.cpp with a QApplication of its own):
// whatever state a view was left in, the unload closes what the library
// made, on the windows' thread, leaves nothing in the host's application,
// and a later load opens views again. Each host keeps the unloaded library's
// addresses unusable, so a leftover that Qt calls faults in the child, and
// the child's exit status tells.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive.h"
#include "builders.h"
#include "scratchdir.h"

extern char** environ;

namespace {

using trellantest::MakeMeter;
using trellantest::MakeStation;

enum class Host { kWithoutQt, kQt };

struct UnloadCase {
  const char* name;
  Host host;
  const char* steps;  // unloadhost.h and qthost.cpp
  const char* told;   // a line the host's stderr must hold, or ""
};

void PrintTo(const UnloadCase& c, std::ostream* out) { *out << c.name; }

const UnloadCase kUnloadCases[] = {
    // A host without Qt: Qt came with the library; every row loads again and
    // opens a view after the unload.
    {"NoViewWithoutQt", Host::kWithoutQt, "load calls unload load view calls unload", ""},
    {"ViewOpenWithoutQt", Host::kWithoutQt, "load view calls unload load view calls unload", ""},
    {"ViewOpenWhileCollectingWithoutQt", Host::kWithoutQt,
     "load run view calls unload load run view calls stop unload", ""},
    {"ViewClosedByStopWithoutQt", Host::kWithoutQt, "load run view calls stop calls unload load view calls unload",
     ""},
    // From another thread the views cannot be closed: the unload says so, and
    // a later load opens no window in the application they are left in.
    {"ViewOpenUnloadedOnAnotherThreadWithoutQt", Host::kWithoutQt,
     "load view calls unload-elsewhere load noview calls unload", "参数窗口未能关闭"},
    // A Qt host: its event loop runs on after the unload, and its application
    // is destroyed at the end.
    {"NoViewInQtHost", Host::kQt, "load calls unload events clean", ""},
    {"ViewOpenWhileStoppedInQtHost", Host::kQt, "load view stop unload events clean", ""},
    {"ViewOpenWhileCollectingInQtHost", Host::kQt, "load run view unload events clean", ""},
    {"ViewClosedByStopInQtHost", Host::kQt, "load run view stop unload events clean", ""},
    {"ViewClosedByItsButtonInQtHost", Host::kQt, "load view close-view unload events clean", ""},
    {"ReloadedViewInQtHost", Host::kQt, "load view unload load view events stop unload events clean", ""},
    // Unloaded while the settings page or the archive's message box runs its
    // modal loop: the library stays loaded until the window ends, says so,
    // stops collecting and closes its views; loaded again it starts afresh
    // and unloads for good.
    {"PageOpenWhenUnloadedInQtHost", Host::kQt, "load run view page-unload load view calls unload events clean",
     "组态页面或消息框打开时库被卸载"},
    {"PageOpenWhenUnloadedOnAnotherThreadInQtHost", Host::kQt,
     "load page-unload-elsewhere load view calls unload events clean", "组态页面或消息框打开时库被卸载"},
    {"BoxOpenWhenUnloadedInQtHost", Host::kQt, "load box-unload load view calls unload events clean",
     "组态页面或消息框打开时库被卸载"},
    // A page that ends before the unload holds nothing: the unload unmaps.
    {"PageClosedBeforeUnloadInQtHost", Host::kQt, "load page-close unload events clean", ""},
    // A host that ends without unloading ends cleanly with a view open.
    {"ExitWithAViewOpenWithoutQt", Host::kWithoutQt, "load run view calls", ""},
    {"ExitWithAViewOpenInQtHost", Host::kQt, "load run view events", ""},
};

struct Outcome {
  int status = -1;
  std::string errors;
};

std::string Described(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Runs the host to its end; what it wrote to stderr comes back.
Outcome RunHost(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder) {
  const std::string out = (folder / "host.out").string();
  const std::string err = (folder / "host.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Outcome outcome;
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.errors = "could not start " + program;
    return outcome;
  }
  waitpid(child, &outcome.status, 0);
  std::ifstream errors(err);
  outcome.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return outcome;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

class LibraryUnload : public testing::TestWithParam<UnloadCase> {};

}  // namespace

TEST_P(LibraryUnload, ClosesWhatTheLibraryMadeAndLoadsAgain) {
  const UnloadCase& c = GetParam();
  const testsupport::ScratchDir home("trellan_unload");
  trellan::StationList stations;
  stations.push_back(MakeStation(1));
  stations[0]->AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}}, "T1"));
  const std::string configuration = (home.Path() / "host.cfg").string();
  ASSERT_TRUE(trellan::SaveConfigurationFile(configuration, stations));
  setenv("TRELLAN_HOME", home.Path().c_str(), 1);
  setenv("TRELLAN_COM1", (home.Path() / "no-such-port").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::vector<std::string> arguments{TRELLAN_LIBRARY, configuration};
  for (std::string& step : Words(c.steps)) arguments.push_back(std::move(step));
  const Outcome outcome = RunHost(c.host == Host::kQt ? TRELLAN_QT_HOST : TRELLAN_PLAIN_HOST, arguments, home.Path());

  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
      << Described(outcome.status) << "; the host's stderr:\n"
      << outcome.errors;
  if (*c.told != '\0') {
    EXPECT_NE(outcome.errors.find(c.told), std::string::npos) << outcome.errors;
  }
  // Qt's complaints about objects of another thread.
  EXPECT_EQ(outcome.errors.find("another thread"), std::string::npos) << outcome.errors;
  EXPECT_EQ(outcome.errors.find("main thread"), std::string::npos) << outcome.errors;
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryUnload, testing::ValuesIn(kUnloadCases),
                         [](const testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });

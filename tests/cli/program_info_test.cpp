// --version and --help of the three programs, as help2man and packaging scripts call them: on a
// machine without a display, each prints its text on standard output and exits 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace marvolen {
namespace {

class ProgramInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/program_info_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  RunResult Run(const std::string& program, const std::string& option) {
    RunOptions options;
    // No display of any kind: the Qt program must answer before it looks for one.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    options.env = {"XDG_RUNTIME_DIR=" + dir_, "XDG_DATA_HOME=" + dir_ + "/data",
                   "MARVOLEN_SETTINGS=" + dir_ + "/marvolen.ini"};
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/" + program, {option}, dir_, options);
  }

  std::string dir_;
};

std::vector<std::string> Programs() {
  std::vector<std::string> programs = {"marvolen-cli", "upssim"};
#ifdef MARVOLEN_TEST_GUI_PROGRAM
  programs.push_back("Marvolen");
#endif
  return programs;
}

TEST_F(ProgramInfo, VersionIsTheProjectVersion) {
  for (const std::string& program : Programs()) {
    SCOPED_TRACE(program);
    const RunResult r = Run(program, "--version");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, program + " " + MARVOLEN_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// The shape help2man reads: a usage line first, a description, an options list naming
// --help and --version.
TEST_F(ProgramInfo, HelpHasTheShapeOfAManualPage) {
  for (const std::string& program : Programs()) {
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(program + " " + option);
      const RunResult r = Run(program, option);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out.rfind("Usage: " + program + " ", 0), 0u) << r.out;
      // A line of description follows the usage lines.
      EXPECT_NE(r.out.find("\n\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  -h, --help "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  --version "), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
#ifdef MARVOLEN_TEST_GUI_PROGRAM
  // The window's own command line is unchanged; the help names it.
  EXPECT_NE(Run("Marvolen", "--help").out.find("Usage: Marvolen [-debug | FILE.kdx]\n"),
            std::string::npos);
#endif
}

}  // namespace
}  // namespace marvolen

// marvolen-cli set-access-password, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/access_passwords.h"
#include "base/tool_settings.h"

namespace marvolen {
namespace {

// Pipes passwords into marvolen-cli through a shell, then checks in-process, with
// CheckAccessPassword on the same settings file, what was stored. The test stores both levels
// first and runs the refused commands afterwards, so its last checks can show that a refusal left
// the earlier passwords in place.
struct CliRun {
  int code;
  std::string output;
};

// Runs the command line with the settings file in place and the text on standard input.
CliRun RunCli(const std::string& settings, const std::string& args, const std::string& input) {
  // The shell splits args into words, while input and settings sit in single quotes and so must
  // not contain one. printf '%s' adds no newline: the program reads exactly the bytes of input.
  const std::string command = "printf '%s' '" + input + "' | MARVOLEN_SETTINGS='" + settings +
                              "' '" MARVOLEN_BIN_DIR "/marvolen-cli' " + args + " 2>&1";
  // If popen fails, code stays -1, which no exit status (0 to 255) can equal.
  CliRun run{-1, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  const int status = pclose(pipe);
  // A pipeline's status is that of its last command, here marvolen-cli and not printf.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(SetAccessPassword, StoresAHashThatTheWindowAccepts) {
  char dir[] = "/tmp/marvolen-cli-XXXXXX";
  // mkdtemp overwrites the X's in place, so dir has to be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string settings = std::string(dir) + "/marvolen.ini";

  CliRun ok = RunCli(settings, "set-access-password service --password-stdin", "tecnico\n");
  EXPECT_EQ(ok.code, 0) << ok.output;
  // No newline here, unlike the service case, so input that ends without one must be accepted too.
  ok = RunCli(settings, "set-access-password advanced --password-stdin", "avanzato");
  EXPECT_EQ(ok.code, 0) << ok.output;
  EXPECT_TRUE(CheckAccessPassword(settings, AccessPasswordKind::Service, "tecnico"));
  EXPECT_TRUE(CheckAccessPassword(settings, AccessPasswordKind::Advanced, "avanzato"));

  // Wrong forms and a missing level are refused and change nothing.
  for (const auto& [args, input] : std::initializer_list<std::pair<std::string, std::string>>{
           {"set-access-password service --password-stdin", "Tecnico\n"},
           {"set-access-password service --password-stdin", "tecnic\n"},
           {"set-access-password advanced --password-stdin", "tecnico\n"},
           {"set-access-password admin --password-stdin", "tecnicox\n"},
           {"set-access-password --password-stdin", "tecnico\n"},
           {"set-access-password service", "tecnico\n"}}) {  // not a terminal, no option
    const CliRun bad = RunCli(settings, args, input);
    EXPECT_EQ(bad.code, 2) << args << ": " << bad.output;
  }
  EXPECT_TRUE(CheckAccessPassword(settings, AccessPasswordKind::Service, "tecnico"));
  EXPECT_TRUE(CheckAccessPassword(settings, AccessPasswordKind::Advanced, "avanzato"));
}

}  // namespace
}  // namespace marvolen

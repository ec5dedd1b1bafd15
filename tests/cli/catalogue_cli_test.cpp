// marvolen-cli against the command catalogue, run as a program: every row's command line is a
// command the tool runs, --help lists every row, and the access gate asks for exactly the level
// the row names (nothing for the user level, the service or advanced service password above).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config/kdx_file.h"
#include "config/record_set.h"
#include "device/command_catalogue.h"
#include "tests/support/cli_fixture.h"

namespace marvolen {
namespace {

constexpr const char* kService = testing::kServicePassword;
constexpr const char* kAdvanced = testing::kAdvancedPassword;
constexpr int kExitPortOpen = 3;
constexpr int kExitAccessDenied = 10;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

class CatalogueCli : public testing::CliSettingsTest {
 protected:
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunCli(args, CliOptions(env));
  }
};

TEST_F(CatalogueCli, HelpListsEveryDeviceCommandWithItsLevel) {
  const RunResult r = Run({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const DeviceCommand& row : CommandCatalogue()) {
    if (!row.cli) continue;
    SCOPED_TRACE(row.cli);
    const std::size_t line = r.out.find("  " + std::string(row.cli) + " ");
    ASSERT_NE(line, std::string::npos);
    const std::string text = r.out.substr(line, r.out.find('\n', line) - line);
    EXPECT_TRUE(Contains(text, row.summary));
    EXPECT_EQ(Contains(text, "(service level)"), row.level == AccessLevel::Service);
    EXPECT_EQ(Contains(text, "(advanced service level)"), row.level == AccessLevel::AdvancedService);
  }
  // The file forms stay listed beside the device forms.
  for (const char* part : {"statistics FILE.kdx", "identity FILE.kdx", "new [--series 0|1|2]"})
    EXPECT_TRUE(Contains(r.out, part)) << part;
}

// Each row's command line runs up to the connect (to a port that does not exist) when the
// access password it needs is given, and stops at the access gate when it is not.
TEST_F(CatalogueCli, TheAccessGateAsksForTheLevelOfTheRow) {
  // A whole file of a known model, which upload and diff take.
  ConfigRecordSet set;
  ApplyDefaults(set, 1);
  set[ModelCode] = 0x2101;
  ASSERT_TRUE(WriteKdxFile(dir_ + "/set.kdx", set, KdxSaveTime{}).ok());
  // What a row's command needs besides its words to reach the gate and the connect.
  const std::map<std::string, std::vector<std::string>> rest = {
      {"download", {dir_ + "/out.kdx"}},
      {"upload", {dir_ + "/set.kdx"}},
      {"diff", {dir_ + "/set.kdx"}},
      {"power-on", {"--delay", "5"}},
      {"reset", {"--yes"}},
      {"install-date", {"01/02/2024"}},
      {"device-password", {"--yes", "--new-password-stdin"}},
      {"charge", {}},
      {"report", {dir_ + "/report.pdf"}},
  };
  const std::string port = dir_ + "/no-such-port";
  for (const DeviceCommand& row : CommandCatalogue()) {
    if (!row.cli) continue;
    std::vector<std::string> args = Words(row.cli);
    if (args[0] == "charge") args.push_back("status");
    if (const auto it = rest.find(args[0]); it != rest.end())
      args.insert(args.end(), it->second.begin(), it->second.end());
    args.insert(args.end(), {"--port", port});
    for (const char* given : {"", kService, kAdvanced}) {
      const AccessLevel held = *given == '\0'           ? AccessLevel::User
                               : std::string(given) == kService ? AccessLevel::Service
                                                                : AccessLevel::AdvancedService;
      SCOPED_TRACE(std::string(row.cli) + " at " + AccessLevelText(held));
      std::vector<std::string> env;
      if (*given) env.push_back(std::string("MARVOLEN_ACCESS_PASSWORD=") + given);
      const RunResult r = Run(args, env);
      if (LevelGrants(held, row.level)) {
        EXPECT_EQ(r.exitCode, kExitPortOpen) << r.err;
        EXPECT_FALSE(Contains(r.err, "access password")) << r.err;
      } else {
        EXPECT_EQ(r.exitCode, kExitAccessDenied) << r.err;
        EXPECT_TRUE(Contains(r.err, row.level == AccessLevel::Service ? "service access password"
                                                                      : "advanced service access password"))
            << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace marvolen

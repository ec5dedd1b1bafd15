// The test passwords of the access levels, and marvolen-cli run as a process against a scratch
// folder whose settings file holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/access_passwords.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace testing {

// The access-level passwords the tests store in their settings files.
constexpr const char* kServicePassword = "tecnico";
constexpr const char* kAdvancedPassword = "avanzato";

// A scratch folder (dir_) with a settings file (settings_) that holds the service and the
// advanced service password; the folder goes at the end of the test.
class CliSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cli_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    settings_ = dir_ + "/marvolen.ini";
    std::string error;
    ASSERT_TRUE(StoreAccessPassword(settings_, AccessPasswordKind::Service, kServicePassword, &error))
        << error;
    ASSERT_TRUE(StoreAccessPassword(settings_, AccessPasswordKind::Advanced, kAdvancedPassword, &error))
        << error;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // A run with the scratch settings file, without the password variables of the test's own
  // environment, with `env` added.
  RunOptions CliOptions(const std::vector<std::string>& env = {}, const std::string& input = {}) const {
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD", "MARVOLEN_ACCESS_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + settings_};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.input = input;
    return options;
  }
  RunResult RunCli(const std::vector<std::string>& args, const RunOptions& options) const {
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_, options);
  }

  std::string dir_, settings_;
};

}  // namespace testing
}  // namespace marvolen

// The window against a simulated device on a real pseudo-terminal: the test's own copy of the
// settings file names the device's pty as COM5, and the window answers its prompts from the
// test's script and waits on the link as briefly as the pty allows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "app/form_config.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/short_timings.h"
#include "tests/support/test_settings.h"

namespace marvolen::testing {

class SimWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    form.reset();
    sim.reset();
  }

  // Starts the simulated device, on `link` when given (a stable name that a replugged device
  // takes again), and names its pty as COM5.
  void StartDevice(sim::SimConfig config, const std::string& link = {}) {
    sim = std::make_unique<sim::PtySimulator>(std::move(config), link);
    ASSERT_TRUE(sim->Started()) << sim->Error();
    settings.Set("ports", "COM5", sim->Path());
  }

  // Shows the window with COM5 chosen; `options` may bring the clocks, the prompt and the link
  // waits are the fixture's.
  void OpenWindow(FormConfigOptions options = {}) {
    options.prompt = &prompt;
    options.linkTimings = ShortTimings();
    form = std::make_unique<TFormConfig>(options);
    form->show();
    form->ActionComPort5Execute();
  }

  // Connects the window; the test stops when it does not connect.
  void ConnectWindow() {
    form->ActionConnectExecute();
    ASSERT_TRUE(form->Connected()) << (prompt.Messages().empty()
                                           ? std::string()
                                           : prompt.Messages().back().toStdString());
  }

  PrivateSettings settings;
  ScriptedPrompt prompt;
  std::unique_ptr<sim::PtySimulator> sim;
  std::unique_ptr<TFormConfig> form;
};

}  // namespace marvolen::testing

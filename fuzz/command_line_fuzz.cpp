// The command lines of both programs: Marvolen's ("-debug" or a file name) and marvolen-cli's
// option parser with the option tables of its commands. Any words are parsed or refused with a
// usage error; nothing is run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/startup.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "fuzz_args.h"

namespace {

// Usage errors go to standard error; the fuzzer keeps its own output readable.
struct QuietStderr {
  QuietStderr() : saved(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved, 2);
    ::close(saved);
  }
  int saved;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  using namespace marvolen::cli;
  const std::vector<std::string> words = FuzzWords(data, size);

  std::vector<const char*> argv{"Marvolen"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (line.startupFile.size() > kStartupFileMax) std::abort();

  static const Command command = {"fuzz", "fuzz [options] FILE", "", "", nullptr};
  static const std::vector<std::vector<OptionSpec>> tables = {
      {},
      {{"--series", true}, {"--force"}},
      {{"--password", false, "the password is never taken as an argument"}},
  };
  QuietStderr quiet;
  for (const auto& table : tables) {
    ParsedArgs parsed;
    (void)ParseArgs(command, words, table, 0, 1, parsed);
  }
  DeviceOptions options;
  ParsedArgs parsed;
  (void)ParseDeviceCommand(command, words, {{"--with-power"}, {"--ignore-sum"}}, true, options,
                           parsed);
  int value = 0;
  if (!words.empty() && ParseInt(words[0], 0, 2, value) && (value < 0 || value > 2)) std::abort();
  return 0;
}

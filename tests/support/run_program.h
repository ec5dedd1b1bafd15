// Runs a built program as a separate process (no shell) and collects its exit code, standard
// output and standard error through files in a scratch folder.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace marvolen {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct RunOptions {
  std::vector<std::string> env;       // "NAME=value" entries set in the child
  std::vector<std::string> unsetEnv;  // names removed from the child's environment
  std::string input;                  // standard input of the child
};

// `scratch` is a folder the caller owns; the run's input and output files go there.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& scratch, const RunOptions& options = {}) {
  const std::string outPath = scratch + "/.out", errPath = scratch + "/.err",
                    inPath = scratch + "/.in";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << options.input;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& name : options.unsetEnv) ::unsetenv(name.c_str());
    for (const std::string& entry : options.env) {
      const std::size_t eq = entry.find('=');
      if (eq != std::string::npos) ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    if (!std::freopen(inPath.c_str(), "r", stdin) || !std::freopen(outPath.c_str(), "w", stdout) ||
        !std::freopen(errPath.c_str(), "w", stderr))
      ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

}  // namespace marvolen

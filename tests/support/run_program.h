// Runs a built program as a separate process (no shell) and collects its exit code, standard
// output and standard error through files in a scratch folder.
#pragma once

#include <signal.h>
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

// Starts the program as RunProgram does and returns its process id at once; FinishProgram
// waits for it and collects what it wrote. For tests that signal the program while it runs.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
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
  return pid;
}

inline RunResult FinishProgram(pid_t pid, const std::string& scratch) {
  RunResult r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(scratch + "/.out");
  r.err = Slurp(scratch + "/.err");
  return r;
}

// `scratch` is a folder the caller owns; the run's input and output files go there.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& scratch, const RunOptions& options = {}) {
  return FinishProgram(StartProgram(program, args, scratch, options), scratch);
}

}  // namespace marvolen

#include <fcntl.h>
#include <poll.h>
#include <pty.h>

#include <chrono>

namespace marvolen {

// Runs a program with a pseudo-terminal as its standard input (standard output and error go to
// a file, standard error is the terminal and comes back in `err`), so that it prompts as it would for a person at a terminal. Each
// time the terminal output shows `prompt`, the next of `answers` is typed with a line end; when
// the answers are used up the terminal is closed (end of input).
inline RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                               const std::string& scratch, const std::string& prompt,
                               std::vector<std::string> answers, const RunOptions& options = {}) {
  const std::string outPath = scratch + "/.out";
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (const std::string& name : options.unsetEnv) ::unsetenv(name.c_str());
    for (const std::string& entry : options.env) {
      const std::size_t eq = entry.find('=');
      if (eq != std::string::npos) ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    // Standard error stays the terminal: prompts and messages reach the runner there.
    if (!std::freopen(outPath.c_str(), "w", stdout)) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult r;
  std::string seen;
  std::size_t next = 0, searchFrom = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[512];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // the child closed the terminal (it ended)
      seen.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t at = seen.find(prompt, searchFrom);
    if (at != std::string::npos) {
      searchFrom = at + prompt.size();
      if (next < answers.size()) {
        const std::string line = answers[next++] + "\n";
        (void)!::write(master, line.data(), line.size());
      } else {
        const char eot = 4;  // end of input at the start of a line
        (void)!::write(master, &eot, 1);
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = seen;
  return r;
}

}  // namespace marvolen

// Runs a program in a fresh process and collects what it wrote to standard
// output; its standard error goes to the test's, so a failing child explains
// itself in the test log.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tarnel {

struct ChildResult {
  bool started = false;
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string output;
};

inline ChildResult RunChildProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ChildResult result;
  int ends[2];
  if (pipe(ends) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned == 0) {
    result.started = true;
    char chunk[4096];
    ssize_t got;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  }
  close(ends[0]);
  return result;
}

// The line of `output` that starts with `prefix`, or "" when there is none.
inline std::string LineStartingWith(const std::string& output, const std::string& prefix) {
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (output.compare(start, prefix.size(), prefix) == 0) return output.substr(start, end - start);
    start = end + 1;
  }
  return "";
}

}  // namespace tarnel

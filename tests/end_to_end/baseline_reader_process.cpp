/*
 * Runs the reader program with its standard output on a pipe and collects what it prints, and
 * builds the matching text from known values so the two compare as strings.
 */
#include "baseline_reader_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

extern char** environ;

namespace e2e {

// The formats must equal the reader's own: code 0, temperature 30.5, count 7 and 0.1 ohms give
// "baselines 0 30.5 7 0.100".
std::string baselineLine(std::int32_t code, const Baselines& b) {
  char text[64];
  std::snprintf(text, sizeof text, "baselines %d %g", code, static_cast<double>(b.temperature));
  std::string result = text;
  for (std::size_t i = 0; i < b.counts.size(); ++i) {
    std::snprintf(text, sizeof text, " %u %.3f", b.counts[i], b.ohms[i]);
    result += text;
  }
  return result;
}

std::vector<std::string> readerLines(const std::string& path, const char* relays, bool session) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<const char*> argv = {BASELINE_READER, path.c_str(), relays};
  if (session) argv.push_back("--session");
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, BASELINE_READER, &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  // End of file comes only once the parent's write end is closed too. Draining before waitpid
  // keeps a child from blocking on a full pipe.
  for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // -1 does not decode as a normal exit, so a failed spawn returns just "no exit".
  int status = -1;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string l; std::getline(stream, l);) lines.push_back(l);
  lines.push_back(WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "no exit");
  return lines;
}

}  // namespace e2e

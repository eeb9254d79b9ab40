// vor-runstats: runs a command with its output sent where the caller's
// goes, and prints on standard error one line of its wall time in seconds
// and the child's peak resident memory in kilobytes:
//
//     vor-runstats COMMAND [ARG]...   ->   "runstats SECONDS PEAK_KB STATUS"
//
// The peak is the child's own (wait4's resource use), so the measuring
// process never counts against the figure.  The exit status is the
// command's, or 127 when it could not be started.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vor-runstats COMMAND [ARG]...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("vor-runstats: fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror("vor-runstats: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t got;
  while ((got = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (got < 0) {
    std::perror("vor-runstats: wait");
    return 127;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "runstats %.4f %ld %d\n", seconds, usage.ru_maxrss, code);
  return code;
}

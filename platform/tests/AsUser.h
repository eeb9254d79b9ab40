// Runs a piece of a test as another user: in a forked child whose real,
// effective and saved ids are set to a user id that needs no account.
// Tests run as root; without root the cases that need it skip.
#pragma once

#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace as_user {

constexpr uid_t kUserA = 60001;
constexpr uid_t kUserB = 60002;

// Starts fn as uid in a child; the child's exit code is fn's answer.
inline pid_t Start(uid_t uid, const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
    _exit(120);
  _exit(fn());
}

// The child's exit code; -1 when it did not end on its own within 60 s
// (it is killed then) or died by a signal.
inline int Wait(pid_t pid) {
  if (pid < 0) return -1;
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

inline int Run(uid_t uid, const std::function<int()>& fn) { return Wait(Start(uid, fn)); }

}  // namespace as_user

// Transport availability in a network namespace that has only a loopback
// adapter: IPv4 is not available there.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/sys/PmcTransport.h"

namespace pmc {
namespace {

TEST(PmcTransportNetns, Ipv4IsUnavailableWithOnlyLoopback) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    char answer = 's';  // skipped: no new namespace could be made
    if (unshare(CLONE_NEWNET) == 0) {
      uint8_t flag = 2;
      answer = pmc_transport_available(1, &flag) != 0 ? 'e' : flag == 0 ? '0' : '1';
    }
    (void)!write(fds[1], &answer, 1);
    _exit(0);
  }
  close(fds[1]);
  char answer = 'x';
  const ssize_t n = read(fds[0], &answer, 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  ASSERT_EQ(n, 1);
  if (answer == 's') GTEST_SKIP() << "no permission for a network namespace";
  EXPECT_EQ(answer, '0');
}

}  // namespace
}  // namespace pmc

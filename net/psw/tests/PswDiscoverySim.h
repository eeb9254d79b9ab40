// Runs the simulated printers of discovery as a child process.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace psw_test {

// Forks the simulator with its standard input and output on two pipes and holds the parent's ends
// until stop. A start succeeds once the child has written its ready line. Stopping closes both
// pipes first, then gives the child about three seconds to end before killing it, and reaps it
// either way. The fields go back to -1, so the destructor may follow an explicit stop.
class DiscoverySim {
 public:
  // SPECS: "N=OID[@DELAY_MS]" each; false when the agents were not bound
  // within five seconds.
  bool start(uint16_t port, const std::vector<std::string>& specs) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // Without this the child would hold a write end of its own input and could not see end of
      // file when the parent closes its end.
      close(in[1]);
      close(out[0]);
      std::vector<std::string> args{PSW_DISCOVERY_SIM, std::to_string(port)};
      args.insert(args.end(), specs.begin(), specs.end());
      std::vector<char*> argv;
      // The pointers lead into args, so args must be complete first: growing it could move the
      // strings.
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails; _exit skips the parent's inherited atexit handlers, one of
      // which removes the configuration file.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    pollfd p{output_, POLLIN, 0};
    char buf[16] = {};
    return poll(&p, 1, 5000) == 1 && read(output_, buf, sizeof buf - 1) > 0 && std::string(buf) == "ready\n";
  }
  void stop() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    input_ = output_ = -1;
    if (pid_ > 0) {
      int waited = 0;
      for (; waited < 3000 && waitpid(pid_, nullptr, WNOHANG) != pid_; waited += 10) usleep(10000);
      if (waited >= 3000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
  }
  ~DiscoverySim() { stop(); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace psw_test

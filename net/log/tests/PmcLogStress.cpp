// Eight threads log at every level into one rotating file for ten seconds;
// afterwards every line in the file and its ".bak" must be whole, unmixed
// with any other, and neither file may exceed the size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/log/PmcLog.h"

namespace pmc {
namespace {

constexpr uint64_t kLimit = 64 * 1024;
constexpr int kThreads = 8;

// Checks one line: the fixed prefix, then "T<t> N<n> L<len> " and LEN
// copies of the thread's letter.  Returns the thread, or -1.
int CheckLine(const std::string& line) {
  // 23 + 2 + 8 + 2 + 8 + 2 + 16 + 2 + 7 prefix characters.
  if (line.size() < 70 || line.compare(45, 18, "stress          , ") != 0) return -1;
  int t, n, len, used = 0;
  if (std::sscanf(line.c_str() + 70, "T%d N%d L%d %n", &t, &n, &len, &used) != 3) return -1;
  if (t < 0 || t >= kThreads) return -1;
  const std::string body = line.substr(70 + used);
  if (body != std::string(len, static_cast<char>('a' + t))) return -1;
  return t;
}

// Checks every line the log object hands to its sinks while the run goes
// on, so the lines of files rotated away are checked as well.
class CheckingSink final : public IPmcLogSink {
 public:
  int32_t query(const char*, void**) override { return -4; }
  int32_t query_owner(const char*, void**) override { return -4; }
  int32_t base_operation() override { return -5; }
  void release() override {}
  const char* type_name() const override { return "check"; }
  const char* instance_name() const override { return "check"; }
  int32_t write(const char* line) override {
    // The log object's lock is held: a second writer here means two
    // records are being written at once.
    if (busy_.exchange(true)) ++overlaps_;
    if (CheckLine(line) < 0) ++bad_;
    ++lines_;
    busy_ = false;
    return 0;
  }
  long lines() const { return lines_; }
  long bad() const { return bad_; }
  long overlaps() const { return overlaps_; }

 private:
  std::atomic<bool> busy_{false};
  std::atomic<long> lines_{0}, bad_{0}, overlaps_{0};
};

TEST(PmcLogStress, EightThreadsTenSeconds) {
  char tmpl[] = "/tmp/vornet_stress_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/stress.log";
  CPmcLogFileSink sink("stress");
  sink.set_file_path(path.c_str());
  sink.set_size_limit(kLimit);
  CPmcLogger logger("stress");
  CheckingSink checker;
  logger.add_sink(&sink);
  logger.add_sink(&checker);
  logger.set_level_mask(kLevelAll);

  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string letters(900, static_cast<char>('a' + t));
      static const uint32_t levels[] = {kLevelError, kLevelWarn, kLevelInfo, kLevelDebug,
                                        kLevelTrace};
      for (int n = 0; !stop.load(std::memory_order_relaxed); ++n) {
        const int len = (n * 37 + t * 11) % 900;
        logger.log(levels[n % 5], "T%d N%d L%d %.*s", t, n, len, len, letters.c_str());
        written.fetch_add(1, std::memory_order_relaxed);
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  for (auto& th : threads) th.join();
  sink.release();

  long lines = 0;
  for (const std::string& p : {path, path + ".bak"}) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_LE(static_cast<uint64_t>(st.st_size), kLimit) << p;
    std::ifstream in(p, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(content.empty());
    ASSERT_EQ(content.back(), '\n') << p;
    size_t start = 0;
    for (size_t nl; (nl = content.find('\n', start)) != std::string::npos; start = nl + 1) {
      ASSERT_GE(CheckLine(content.substr(start, nl - start)), 0)
          << p << ": " << content.substr(start, nl - start);
      ++lines;
    }
  }
  EXPECT_EQ(checker.lines(), written.load());
  EXPECT_EQ(checker.bad(), 0);
  EXPECT_EQ(checker.overlaps(), 0);
  std::printf("stress: %ld records logged and checked as written, %ld lines checked in the "
              "last two files\n",
              written.load(), lines);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace pmc

// Programs started from argument vectors: arguments arrive whole, requests
// are recorded, and command lines are never split.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/launch/Launch.h"

namespace {

// Splits the file at NUL bytes, since arguments may themselves hold spaces and quotes. An argument
// counts only once its NUL is reached, and a file that cannot be opened gives an empty list.
std::vector<std::string> ReadArgs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string cur;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return args;
}

TEST(Launcher, ArgumentsArriveWholeAndAreRecorded) {
  LNC_ClearRequests();
  // The process id in the name keeps test runs at the same time from sharing a file.
  const std::string out = ::testing::TempDir() + "/argv_" + std::to_string(::getpid());
  // The last argument is full of shell syntax: if a shell were involved, it would not arrive
  // unchanged.
  const std::vector<std::string> argv = {ARGV_WRITER, out, "My \"P\" 1", "a name with spaces", "$(no) `shell` ;|&"};
  int pid = 0;
  ASSERT_TRUE(LNC_Spawn(argv, &pid));
  int status = 0;
  // Waiting reaps the child and makes sure the file is complete before it is read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadArgs(out), (std::vector<std::string>{"My \"P\" 1", "a name with spaces", "$(no) `shell` ;|&"}));
  ::unlink(out.c_str());
  // Compared before the failing starts below, because the nonexistent program is recorded as well.
  EXPECT_EQ(LNC_Requests(), (std::vector<std::vector<std::string>>{argv}));
  EXPECT_FALSE(LNC_Spawn({}));
  EXPECT_FALSE(LNC_Spawn({"/nonexistent/program"}));
}

TEST(Launcher, OpenAndCreateProcessGoThroughTheVector) {
  LNC_ClearRequests();
  // With recording only, neither xdg-open nor /opt/x/tool has to exist on the test machine.
  LNC_SetRecordOnly(true);
  EXPECT_TRUE(LNC_Open("http://example.invalid/a b"));
  PROCESS_INFORMATION info{};
  std::u16string plain = u"\"/opt/x/tool\"";
  EXPECT_EQ(CreateProcessW(nullptr, plain.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info), 1);
  EXPECT_EQ(CreateProcessW(u"/opt/x/tool", nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info), 1);
  // A command line with arguments would have to be split: refused.
  std::u16string withArgs = u"/opt/x/tool --flag";
  EXPECT_EQ(CreateProcessW(u"/opt/x/tool", withArgs.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The flag is shared by the whole process, so it is switched back for later tests.
  LNC_SetRecordOnly(false);
  // Three entries for four calls: the refused command line never reached LNC_Spawn, and the quoted
  // path was recorded without its quotes.
  EXPECT_EQ(LNC_Requests(), (std::vector<std::vector<std::string>>{
                                {"xdg-open", "http://example.invalid/a b"}, {"/opt/x/tool"}, {"/opt/x/tool"}}));
}

}  // namespace

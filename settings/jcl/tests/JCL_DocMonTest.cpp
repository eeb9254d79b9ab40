// The job announced to a fake document-monitor client named in a test
// store, read back as the client received it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/store/Registry.h"
#include "settings/jcl/JCL_DocMon.h"
#include "settings/jcl/tests/JCL_TestSupport.h"

namespace {

// Announces jobs to a fake client library named in the registry and reads back the bytes the
// library kept. Those bytes are a header followed by a job record, 600 + 812 bytes or 532 + 660
// for the older client, and Rd32 and Text pick fields out by offset. Received can read only while
// the client is loaded, so it runs after the session is obtained and before jcl_DocMonCall gets
// that session.
uint32_t Rd32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}
// The scan stops at the terminator or at the field's size, so a field filled to its last byte is
// not read past its end.
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t room) {
  return std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), room));
}

class JclDocMon : public JclTest {
 protected:
  void SetUp() override {
    JclTest::SetUp();
    const std::string install = dir_ + "/client.exe";
    // The install file has to exist: with a path that leads nowhere the monitor counts as not
    // available, as the Availability case shows.
    std::system(("touch '" + install + "'").c_str());
    Install(install, FAKE_RDM_FULL);
    // The fake client reads its identity parts from the environment, which outlives a test.
    // TooLongIdentityIsRefused leaves FAKE_RDM_CLIENT set, so it is cleared here.
    unsetenv("FAKE_RDM_CLIENT");
    unsetenv("FAKE_RDM_JOB");
    OpenModel("JC5200.DDD");
    job_ = JCL_JOB_DESCRIPTION{};
    job_.printer = printer_;
    job_.devmode = dm();
    job_.settings = ps();
    job_.documentName = u"Report";
    job_.userName = u"bob";
  }
  void TearDown() override {
    // job_ only points to the list; the fixture owns it and frees it once.
    if (list_ != nullptr) GlobalFree(list_);
    JclTest::TearDown();
  }
  void Install(const std::string& file, const char* api) {
    HKEY k = 0;
    ASSERT_EQ(0, RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon", &k));
    // The null name writes the key's default value, which holds the install file, while RdmApi
    // names the library to load. The sizes include the terminator, as REG_SZ expects.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{nullptr, file}, {"RdmApi", api}})
      ASSERT_EQ(0, RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(k);
  }
  // What the client last received (the client must still be loaded).
  static std::vector<uint8_t> Received(const char* library) {
    // RTLD_NOLOAD finds the library only if the code under test has it loaded, so an empty result
    // also shows that no client is in memory. A handle found this way adds a reference, hence the
    // dlclose, and the bytes are copied before that.
    void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return {};
    auto last = reinterpret_cast<const uint8_t* (*)(size_t*)>(dlsym(h, "FakeLast"));
    size_t n = 0;
    const uint8_t* p = last(&n);
    std::vector<uint8_t> out(p, p + n);
    dlclose(h);
    return out;
  }
  JCL_JOB_DESCRIPTION job_{};
  void* list_ = nullptr;
};

TEST_F(JclDocMon, PinJobIsAnnouncedWithItsIdentity) {
  SetU(334, 3);
  SetText(435, u"0042");
  SetU(320, 7);
  char identity[64] = {};
  DMN_Session s = jcl_BuildJobIdentity(&job_, identity);
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("C1.J7", identity);
  const std::vector<uint8_t> r = Received(FAKE_RDM_FULL);
  // The header's first word is its own size, 600, and its last word at 596 is 600 again, the place
  // where the job record starts.
  ASSERT_EQ(600u + 812u, r.size());
  EXPECT_EQ(600u, Rd32(r, 0));
  EXPECT_EQ(1u, Rd32(r, 4));
  EXPECT_EQ(3u, Rd32(r, 8));
  EXPECT_EQ(11u, Rd32(r, 12));
  EXPECT_EQ("LPT1:", Text(r, 16, 260));
  EXPECT_EQ("JobTest", Text(r, 276, 256));
  EXPECT_EQ("bob", Text(r, 532, 64));
  EXPECT_EQ(600u, Rd32(r, 596));
  const size_t d = 600;
  EXPECT_EQ(812u, Rd32(r, d + 0));
  EXPECT_EQ(9u, Rd32(r, d + 4));
  EXPECT_EQ(1331111102u, Rd32(r, d + 8));
  EXPECT_EQ("LPT1:", Text(r, d + 12, 260));
  // The record carries only the job part "J7"; the caller gets it joined to the client part as
  // "C1.J7".
  EXPECT_EQ("J7", Text(r, d + 272, 64));
  EXPECT_EQ("Report", Text(r, d + 336, 260));
  EXPECT_EQ("", Text(r, d + 596, 64));
  EXPECT_EQ(7u, Rd32(r, d + 660));
  EXPECT_EQ(0u, Rd32(r, d + 664));
  // The digits keep their leading zeros here, while the header's @PINC command sends 42 for the
  // same setting.
  EXPECT_EQ(":0042", Text(r, d + 732, 80));
  EXPECT_EQ(1, jcl_DocMonCall(s));
  EXPECT_EQ(6, jcl_DocMonCall(nullptr));
}

// The identity the monitor hands out reaches the header's command.
TEST_F(JclDocMon, IdentityReachesTheHeader) {
  SetU(334, 3);
  SetText(435, u"0042");
  // The flag and the identity must both be in the context before the build, since the command is
  // left out while the flag is 0.
  context_.monitorFlag = static_cast<uint32_t>(jcl_DocMonAvailable());
  DMN_Session s = jcl_BuildJobIdentity(&job_, context_.identity);
  ASSERT_NE(nullptr, s);
  const std::string h = Build();
  EXPECT_NE(std::string::npos, h.find("\n@PJL SET JOBATTR=\"@JOID=C1.J7\"\n")) << h;
  EXPECT_NE(std::string::npos, h.find("\n@PJL SET JOBATTR=\"@PINC=42\"\n")) << h;
  EXPECT_EQ(1, jcl_DocMonCall(s));
}

TEST_F(JclDocMon, FaxJobCarriesTheDestinationTexts) {
  list_ = JclFaxList({JclFaxEntry().U16(0, 1).Text(2, u"0123").Text(262, u"Office").bytes});
  job_.fax = 1;
  job_.faxList = list_;
  job_.destinations = 1;
  SetU(320, 7);
  char identity[64] = {};
  DMN_Session s = jcl_BuildJobIdentity(&job_, identity);
  ASSERT_NE(nullptr, s);
  const std::vector<uint8_t> r = Received(FAKE_RDM_FULL);
  ASSERT_EQ(600u + 812u, r.size());
  const size_t d = 600;
  EXPECT_EQ(1u, Rd32(r, d + 4));
  EXPECT_EQ("Office", Text(r, d + 596, 32));
  EXPECT_EQ("Fax Job0123", Text(r, d + 628, 32));
  // 320 holds 7, but a fax job announces 0 in this place, and its job text stays empty.
  EXPECT_EQ(0u, Rd32(r, d + 660));
  EXPECT_EQ("", Text(r, d + 732, 80));
  EXPECT_EQ(1, jcl_DocMonCall(s));
}

TEST_F(JclDocMon, FaxTextsForSeveralDestinations) {
  list_ = JclFaxList({JclFaxEntry().Text(2, std::u16string(30, u'5')).Text(262, u"Office").bytes});
  job_.faxList = list_;
  job_.destinations = 3;
  char name[33], number[33];
  ASSERT_TRUE(jcl_GetFaxTexts(&job_, name, number));
  // With three destinations the first name stands for all of them and " and others" is added.
  EXPECT_STREQ("Office and others", name);
  // 30 digits: cut at 25 before the count suffix.
  EXPECT_EQ(std::string(25, '5') + " (%d)", std::string(number));
}

// An owner of 64 characters leaves no room for a terminator in the 64-byte field, so there is no
// session and the client is not even loaded.
TEST_F(JclDocMon, LongOwnerAnnouncesNothing) {
  std::u16string owner(64, u'o');
  job_.userName = owner.c_str();
  SetU(334, 3);
  SetText(435, u"1");
  char identity[64] = {};
  EXPECT_EQ(nullptr, jcl_BuildJobIdentity(&job_, identity));
  EXPECT_TRUE(Received(FAKE_RDM_FULL).empty());
  JCL_JOB_BLOCK b{};
  std::strcpy(b.port, "P");
  std::strcpy(b.document, "D");
  std::strcpy(b.printer, "Q");
  std::memset(b.owner, 'o', 64);
  std::strcpy(b.jobText, "J");
  DMN_Session s = nullptr;
  EXPECT_EQ(5, jcl_RegisterDocMonJob(&b, 0, {}, identity, &s));
  // The terminator makes the owner valid, so the next call gets as far as the check of its second
  // argument and returns 7 instead of 5. With 0 in that place, the emptied job text gives 6.
  b.owner[63] = '\0';
  EXPECT_EQ(7, jcl_RegisterDocMonJob(&b, 2, {}, identity, &s));
  b.jobText[0] = '\0';
  EXPECT_EQ(6, jcl_RegisterDocMonJob(&b, 0, {}, identity, &s));
  EXPECT_EQ(nullptr, s);
}

TEST_F(JclDocMon, StartTimeEqualToNowWaitsADay) {
  JCL_JOB_BLOCK b{};
  std::strcpy(b.port, "P");
  std::strcpy(b.document, "D");
  std::strcpy(b.printer, "Q");
  std::strcpy(b.owner, "O");
  std::strcpy(b.jobText, "Delayed");
  char identity[64] = {};
  DMN_Session s = nullptr;
  // The clock stands at 09:05:02. 09:06 is 58 seconds away, 09:05 passed 2 seconds ago and 08:00
  // passed 3902 seconds ago, so the last two wait for the next day.
  for (const auto& [hour, minute, delay] : {std::tuple<uint32_t, uint32_t, uint32_t>{9, 5, 86400 - 2},
                                            {9, 6, 58}, {8, 0, 86400 - 3902}}) {
    ASSERT_EQ(1, jcl_RegisterDocMonJob(&b, 0, {kJclKindDelayed, 0, hour, minute}, identity, &s));
    const std::vector<uint8_t> r = Received(FAKE_RDM_FULL);
    EXPECT_EQ(delay, Rd32(r, 600 + 664)) << hour << ":" << minute;
    // Each round ends its session before the next registration.
    EXPECT_EQ(1, jcl_DocMonCall(s));
  }
}

TEST_F(JclDocMon, TooLongIdentityIsRefused) {
  // 45 characters and ".J7" make 48. That would fit the caller's 64 bytes, yet it is refused, and
  // the client must be unloaded again afterwards.
  setenv("FAKE_RDM_CLIENT", std::string(45, 'c').c_str(), 1);
  SetU(334, 3);
  SetText(435, u"1");
  char identity[64] = {};
  EXPECT_EQ(nullptr, jcl_BuildJobIdentity(&job_, identity));
  EXPECT_EQ(nullptr, dlopen(FAKE_RDM_FULL, RTLD_NOW | RTLD_NOLOAD));
}

TEST_F(JclDocMon, OlderClientGetsTheOlderLayout) {
  Install(dir_ + "/client.exe", FAKE_RDM_OLD);
  SetU(334, 3);
  SetText(435, u"0042");
  char identity[64] = {};
  DMN_Session s = jcl_BuildJobIdentity(&job_, identity);
  ASSERT_NE(nullptr, s);
  const std::vector<uint8_t> r = Received(FAKE_RDM_OLD);
  ASSERT_EQ(532u + 660u, r.size());
  // The older header has no size word in front, so the port text starts at 12 instead of 16. The
  // record's fields checked here keep their offsets.
  EXPECT_EQ(1u, Rd32(r, 0));
  EXPECT_EQ(2u, Rd32(r, 4));
  EXPECT_EQ("LPT1:", Text(r, 12, 260));
  EXPECT_EQ(660u, Rd32(r, 532));
  EXPECT_EQ(1331111102u, Rd32(r, 532 + 8));
  EXPECT_EQ("J7", Text(r, 532 + 272, 64));
  EXPECT_EQ("Report", Text(r, 532 + 336, 260));
  EXPECT_EQ(1, jcl_DocMonCall(s));
}

TEST_F(JclDocMon, Availability) {
  EXPECT_EQ(1, jcl_DocMonAvailable());
  // The check must not leave the client loaded, because it only asks and opens no session.
  EXPECT_EQ(nullptr, dlopen(FAKE_RDM_FULL, RTLD_NOW | RTLD_NOLOAD));
  Install(dir_ + "/missing.exe", FAKE_RDM_FULL);
  EXPECT_EQ(0, jcl_DocMonAvailable());
  char identity[64] = {};
  SetU(334, 3);
  SetText(435, u"1");
  EXPECT_EQ(nullptr, jcl_BuildJobIdentity(&job_, identity));
}

}  // namespace

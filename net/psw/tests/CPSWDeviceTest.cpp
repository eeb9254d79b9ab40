// The device object's steps, checked against recording doubles of its
// parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/psw/CPSWDevice.h"
#include "net/tests/doubles/PSWDoubles.h"

namespace psw {
namespace {

using psw_doubles::journal;

// Drives a CPSWDevice built from recording factories and compares what it told its parts, and in
// which order, with a shared journal. Each fixture test starts from a cleared journal and a device
// whose parts exist; settings in the journal, such as option_init, make a part fail on request.
// Live counts in it show whether a replaced or refused binding released its objects.
class Device : public testing::Test {
 protected:
  void SetUp() override {
    // The device member is constructed before SetUp runs, so the journal is cleared after that and
    // before the parts are made.
    journal().reset();
    ASSERT_EQ(device.create_parts(), 0);
  }
  PSWUsmParams params{};
  CPSWDevice device{psw_doubles::factories()};
};

TEST_F(Device, CommunitiesByExactNameAndCutToTheirField) {
  EXPECT_EQ(device.command_string("CmdSetCommunityFind", "f"), 0);
  EXPECT_EQ(device.command_string("CmdSetCommunityWrite", "w"), 0);
  // Another letter case and a trailing space both make the name unknown, and the find community
  // must still be "f" afterwards.
  EXPECT_EQ(device.command_string("cmdsetcommunityfind", "x"), -5);
  EXPECT_EQ(device.command_string("CmdSetCommunityGetOption ", "x"), -5);
  const std::string long_text(400, 'c');
  EXPECT_EQ(device.command_string("CmdSetCommunityGetOption", long_text.c_str()), 0);
  EXPECT_EQ(std::string(device.get_community()), std::string(255, 'c'));
  EXPECT_STREQ(device.find_community(), "f");
  EXPECT_STREQ(device.write_community(), "w");
  // Filters are cut shorter than communities: 100 characters come out as 63, while 400 came out as
  // 255.
  device.add_filter(std::string(100, '1').c_str());
  EXPECT_EQ(journal().last_filter, std::string(63, '1'));
}

TEST_F(Device, BindRunsItsStepsInOrder) {
  device.command_string("CmdSetCommunityGetOption", "get");
  device.command_string("CmdSetCommunityWrite", "set");
  std::strcpy(params.user_name, "admin");
  // Protocol code 5 reaches the parts as address protocol 4, UDP over IPv6. The security values
  // are assigned first because the option object's Init already takes them.
  ASSERT_EQ(device.bind("10.0.0.1", 5, 2, params, 1000, 1), 0);
  EXPECT_EQ(journal().events,
            (std::vector<std::string>{"usm.set 2 admin", "option.community get",
                                      "option.Init 4 10.0.0.1 usm 0", "info.read get",
                                      "info.write set", "info.Init 4 10.0.0.1"}));
  EXPECT_EQ(device.bind("10.0.0.1", 4, 0, params, 1000, 1), -2);  // code 4 does not map
  EXPECT_EQ(device.bind("10.0.0.1", 9, 0, params, 1000, 1), -2);
  EXPECT_NE(device.info(), nullptr);  // a mapping failure keeps the binding
}

TEST_F(Device, FailedModelCheckDropsTheEarlierInformationObject) {
  ASSERT_EQ(device.bind("10.0.0.1", 1, 0, params, 1000, 1), 0);
  ASSERT_NE(device.info(), nullptr);
  journal().option_init = -2;  // the next printer is another model
  EXPECT_EQ(device.bind("10.0.0.2", 1, 0, params, 1000, 1), -2);
  // The tables no longer answer for the first printer...
  EXPECT_EQ(device.info(), nullptr);
  EXPECT_EQ(journal().live_infos, 0);
  // ...while the new option object stays for the model question.
  ASSERT_NE(device.option(), nullptr);
  EXPECT_EQ(journal().live_options, 1);
  EXPECT_FALSE(device.option()->is_supported_OID("1.3.6.1.4.1.61619"));
}

TEST_F(Device, SecondBindReplacesTheFirst) {
  ASSERT_EQ(device.bind("10.0.0.1", 1, 0, params, 1000, 1), 0);
  ASSERT_EQ(device.bind("10.0.0.3", 2, 0, params, 1000, 1), 0);
  EXPECT_EQ(journal().live_options, 1);
  EXPECT_EQ(journal().live_infos, 1);
  int32_t count = 0;
  ASSERT_EQ(device.info()->refresh(IPSWDeviceInfo::kStorage, 0, &count), 0);
  // Table kStorage is 0 and the kind is 0, hence the two zeros; the address shows that the second
  // binding's object answers.
  EXPECT_EQ(journal().events.back(), "info.refresh 0 0 10.0.0.3");
}

TEST_F(Device, DiscoveryDefaultsAndRefusals) {
  int32_t count = -1;
  struct Case {
    int32_t code;
    int32_t result;
    const char* sent;
  };
  const Case cases[] = {{1, 0, "find 1 255.255.255.255"},
                        {2, 0, "find 2 255.255.255.255"},
                        {5, 0, "find 4 ff02::1"},
                        {3, -5, nullptr},
                        {4, -2, nullptr}};
  for (const Case& c : cases) {
    // Cleared for each case, because a refused code must leave no event at all, not even the
    // parameter step.
    journal().events.clear();
    EXPECT_EQ(device.find(nullptr, c.code, 0, params, 100, 0, &count), c.result) << c.code;
    if (c.sent != nullptr) EXPECT_EQ(journal().events.back(), c.sent);
    else EXPECT_TRUE(journal().events.empty());
  }
  device.command_string("CmdSetCommunityFind", "public2");
  journal().events.clear();
  EXPECT_EQ(device.find("192.168.1.255", 1, 0, params, 100, 0, &count), 0);
  EXPECT_EQ(journal().events, (std::vector<std::string>{"usm.set 0 ", "find.community public2",
                                                        "find 1 192.168.1.255"}));
}

TEST(DeviceParts, MissingParameterObjectIsNoMemory) {
  journal().reset();
  journal().fail_usm = true;
  CPSWDevice d(psw_doubles::factories());
  EXPECT_EQ(d.create_parts(), -3);
  // The journal is shared, so the failure switch must not stay on for whatever runs next.
  journal().reset();
}

}  // namespace
}  // namespace psw

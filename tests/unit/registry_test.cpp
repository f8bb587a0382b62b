#include "platform/registry.h"

#include "platform/exceptions.h"
#include "test_world.h"

namespace {

const std::string kKey = "Software\\Test";

class RegistryTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    world().AddKey(kKey);
  }
};

struct ReadCase {
  int line;  // where the row stands, for a failure to name
  const char* what;
  bool present;
  DWORD type;
  std::string data;
  std::string expected;  // the string read, or the message raised
  bool raises;
};

TEST_F(RegistryTest, ReadStringTakesEveryShapeOfValue) {
  using namespace std::string_literals;
  const ReadCase cases[] = {
      {__LINE__, "missing value", false, REG_SZ, "", "", false},
      {__LINE__, "string with NUL", true, REG_SZ, "C:\\Tools\\Quillmak7.dll\0"s, "C:\\Tools\\Quillmak7.dll", false},
      {__LINE__, "string without NUL", true, REG_SZ, "abc", "abc", false},
      {__LINE__, "only a NUL", true, REG_SZ, "\0"s, "", false},
      {__LINE__, "NUL inside", true, REG_SZ, "ab\0cd\0"s, "ab", false},
      {__LINE__, "expandable, kept as is", true, REG_EXPAND_SZ, "%TEMP%\\x.dll\0"s, "%TEMP%\\x.dll", false},
      {__LINE__, "zero-size binary", true, REG_BINARY, "", "", false},
      {__LINE__, "zero-size dword", true, REG_DWORD, "", "", false},
      {__LINE__, "dword with data", true, REG_DWORD, "\x01\0\0\0"s, "Invalid data type for 'V'", true},
      {__LINE__, "multi-string", true, REG_MULTI_SZ, "a\0b\0\0"s, "Invalid data type for 'V'", true},
      {__LINE__, "binary with data", true, REG_BINARY, "ab", "Invalid data type for 'V'", true},
  };
  for (const ReadCase& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    if (c.present)
      world().SetValue(kKey, "V", c.type, c.data);
    else
      world().AddKey(kKey);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\" + kKey, false));
    if (c.raises)
      EXPECT_EQ(RaisedMessage([&] { registry.ReadString("V"); }), c.expected);
    else
      EXPECT_EQ(registry.ReadString("V"), c.expected);
  }
}

TEST_F(RegistryTest, ReadStringFailuresOfEachQuery) {
  world().SetString(kKey, "V", "value");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\" + kKey, false));

  world().FailCall("RegQueryValueExA", ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(registry.ReadString("V"), "") << "a failing size query reads as no value";

  world().FailCall("RegQueryValueExA", ERROR_ACCESS_DENIED, 2);
  EXPECT_EQ(RaisedMessage([&] { registry.ReadString("V"); }), "Failed to get data for 'V'");
}

TEST_F(RegistryTest, WriteStringStoresItsNulAndReportsFailure) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\" + kKey, true));
  registry.WriteString("V", "C:\\Tools\\Quillmak7.dll");
  const hostwin::RegValue* stored = world().FindValue(kKey, "V");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->type, REG_SZ);
  EXPECT_EQ(stored->data, std::string("C:\\Tools\\Quillmak7.dll\0", 23));

  world().FailCall("RegSetValueExA");
  EXPECT_EQ(RaisedMessage([&] { registry.WriteString("W", "x"); }), "Failed to set data for 'W'");
  EXPECT_EQ(world().FindValue(kKey, "W"), nullptr);
}

TEST_F(RegistryTest, DeleteValueSaysWhetherItWorked) {
  world().SetString(kKey, "V", "x");
  world().SetString(kKey, "W", "y");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\" + kKey, false));
  EXPECT_TRUE(registry.DeleteValue("V"));
  EXPECT_FALSE(registry.DeleteValue("V")) << "already gone";
  world().FailCall("RegDeleteValueA");
  EXPECT_FALSE(registry.DeleteValue("W"));
  EXPECT_NE(world().FindValue(kKey, "W"), nullptr);
}

TEST_F(RegistryTest, OneCurrentKeyAtATime) {
  world().SetString(kKey, "V", "first");
  world().SetString("Software\\Other", "V", "second");
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\" + kKey, false));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Other", false));
    EXPECT_EQ(world().OpenKeyCount(), 1) << "opening closes the previous key";

    EXPECT_FALSE(registry.OpenKey("\\Software\\Missing", false));
    EXPECT_FALSE(world().HasKey("Software\\Missing")) << "open without create creates nothing";
    EXPECT_EQ(registry.ReadString("V"), "second") << "a failed open keeps the current key";

    world().FailCall("RegCreateKeyExA");
    EXPECT_FALSE(registry.OpenKey("\\Software\\New", true));
    EXPECT_EQ(registry.ReadString("V"), "second");

    ASSERT_TRUE(registry.OpenKey("\\Software\\New\\Deeper", true));
    EXPECT_TRUE(world().HasKey("Software\\New\\Deeper"));
    EXPECT_EQ(world().OpenKeyCount(), 1);
  }
  EXPECT_EQ(world().OpenKeyCount(), 0) << "releasing the accessor closes its key";
  EXPECT_EQ(world().calls.front(), "RegOpenKeyExA " + kKey) << "the leading backslash is not passed on";
}

TEST_F(RegistryTest, KeyRefusingFullAccessCannotBeOpened) {
  world().RefuseFullAccess(kKey);
  TRegistry registry;
  EXPECT_FALSE(registry.OpenKey("\\" + kKey, false));
  EXPECT_FALSE(registry.OpenKey("\\" + kKey, true));
  EXPECT_EQ(world().OpenKeyCount(), 0);
}

// The keys a user meets that the program cannot open or create with full access, as Wine measured
// them; where Windows differs (the parent's create right), both.
struct LockedCase {
  int line;  // where the row stands, for a failure to name
  const char* what;
  std::function<void(hostwin::World&)> arrange;
  std::string key;  // opened with creation
  bool opens;
  const char* made;  // a key the open makes, or nullptr when it must make none
};

TEST_F(RegistryTest, KeysThatRefuseTheProgram) {
  using hostwin::ParentCreateRight;
  const std::string experts = kKey + "\\Experts";
  const std::string target = "Software\\Elsewhere\\Experts";
  const LockedCase cases[] = {
      {__LINE__, "existing key denying KEY_SET_VALUE", [&](hostwin::World& w) { w.DenyAccess(experts, KEY_SET_VALUE); },
       experts, false, nullptr},
      {__LINE__, "existing key denying DELETE", [&](hostwin::World& w) { w.DenyAccess(experts, DELETE); }, experts, false,
       nullptr},
      {__LINE__, "new key under a volatile key", [&](hostwin::World& w) { w.AddVolatileKey(kKey); }, experts, false, nullptr},
      {__LINE__, "link to a key whose parent is missing", [&](hostwin::World& w) { w.AddLink(experts, target); }, experts,
       false, nullptr},
      {__LINE__, "key below a link to a missing key", [&](hostwin::World& w) { w.AddLink(experts, target); },
       experts + "\\Sub", false, nullptr},
      {__LINE__, "link to a key whose parent exists: the target is made",
       [&](hostwin::World& w) {
         w.AddKey("Software\\Elsewhere");
         w.AddLink(experts, target);
       },
       experts, true, "Software\\Elsewhere\\Experts"},
      {__LINE__, "parent denying KEY_CREATE_SUB_KEY, as Windows checks it",
       [&](hostwin::World& w) { w.DenyAccess(kKey, KEY_CREATE_SUB_KEY); }, experts, false, nullptr},
      {__LINE__, "parent denying KEY_CREATE_SUB_KEY, as Wine ignores it",
       [&](hostwin::World& w) {
         w.DenyAccess(kKey, KEY_CREATE_SUB_KEY);
         w.parent_create_right = ParentCreateRight::Ignored;
       },
       experts, true, "Software\\Test\\Experts"},
  };
  for (const LockedCase& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().AddKey(kKey);
    c.arrange(world());
    const size_t keys_before = world().KeyCount();
    {
      TRegistry registry;
      EXPECT_EQ(registry.OpenKey("\\" + c.key, true), c.opens);
      EXPECT_EQ(world().OpenKeyCount(), c.opens ? 1 : 0) << "the opened key is the current one";
    }
    EXPECT_EQ(world().OpenKeyCount(), 0);
    EXPECT_EQ(world().KeyCount(), keys_before + (c.made ? 1 : 0));
    if (c.made) {
      EXPECT_TRUE(world().HasKey(c.made));
    }
  }
}

TEST_F(RegistryTest, KeyGrantingOnlyReadIsAbsentToTheProbe) {
  world().DenyAccess(kKey, KEY_ALL_ACCESS & ~KEY_READ);
  {
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("\\" + kKey, false));
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
      << "reading is still allowed";
  RegCloseKey(key);
}

}  // namespace

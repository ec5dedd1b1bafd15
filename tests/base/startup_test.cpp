// GUI-free parts of the application shell: command line, single-instance lock, the ReadUsb
// event, the settings file and the access-level passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/access_passwords.h"
#include "base/auto_reset_event.h"
#include "base/startup.h"
#include "base/tool_settings.h"

namespace marvolen {
namespace {

// A new folder for each call, so tests that save the same file name do not see each other's files.
// The result is "" when the folder cannot be made.
std::string MakeTempDir() {
  char name[] = "/tmp/marvolen-shell-XXXXXX";
  const char* dir = mkdtemp(name);
  return dir ? dir : "";
}

// The bytes come back unchanged, zero bytes and "\r\n" included. A file that cannot be opened
// reads as "".
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first argument is either exactly "-debug" or the name of the startup file, so a near miss
// such as "-DEBUG" or "-debug " with a blank becomes a file name. Later arguments change nothing:
// "conf.kdx" followed by "-debug" leaves debug off.
TEST(CommandLine, OnlyExactLowerCaseDebugAsFirstArgumentTurnsDebugOn) {
  struct Case {
    std::vector<const char*> args;
    bool debug;
    std::string file;
  };
  const Case cases[] = {
      {{"Marvolen"}, false, ""},
      {{"Marvolen", "-debug"}, true, ""},
      {{"Marvolen", "-DEBUG"}, false, "-DEBUG"},
      {{"Marvolen", "-Debug"}, false, "-Debug"},
      {{"Marvolen", "conf.kdx", "-debug"}, false, "conf.kdx"},
      {{"Marvolen", "-debug ", "x"}, false, "-debug "},
  };
  for (const Case& c : cases) {
    // The count includes the program name, as argc does. The vector has no closing null pointer as
    // argv has, so the count is the only limit the parser can go by.
    const CommandLine line = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(line.debug, c.debug) << c.args.size();
    EXPECT_EQ(line.startupFile, c.file);
  }
}

TEST(CommandLine, StartupFileKeepsAtMost255Characters) {
  const std::string longName(400, 'a');
  const char* args[] = {"Marvolen", longName.c_str()};
  EXPECT_EQ(ParseCommandLine(2, args).startupFile, std::string(255, 'a'));
  // The setter makes the same cut as the parser, 400 characters to 255. The name is kept for the
  // whole process, so it is emptied again below for the tests that follow.
  SetStartupFile(longName);
  EXPECT_EQ(StartupFile().size(), 255u);
  SetStartupFile("");
}

// Both locks live in one process, so the lock has to belong to the object. An fcntl record lock
// would let the second one in, because those are held per process.
TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
  const std::string dir = MakeTempDir();
  SingleInstanceLock first, second;
  ASSERT_EQ(first.Acquire(dir), SingleInstanceLock::Result::Acquired);
  EXPECT_EQ(second.Acquire(dir), SingleInstanceLock::Result::AlreadyRunning);
  first.Release();
  EXPECT_EQ(second.Acquire(dir), SingleInstanceLock::Result::Acquired);
  // A folder that does not exist gives Failed and not AlreadyRunning, so a caller can tell a lock
  // it cannot create from a second instance.
  EXPECT_EQ(first.Acquire("/nonexistent-folder/x"), SingleInstanceLock::Result::Failed);
}

TEST(AutoResetEvent, ASignalReleasesOneWaitAndThenResets) {
  AutoResetEvent event;
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.TryWait());
  event.Set();
  // IsSet only looks at the signal, while TryWait takes it. That is why the TryWait after this
  // line still succeeds and the next one does not.
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());  // consumed
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.IsSet());

  // The delay lets the main thread normally reach Wait first. If the signal comes earlier it stays
  // set until a wait takes it, so the result is the same, and the 10 seconds are only an upper
  // limit for a slow machine.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  EXPECT_TRUE(event.Wait(std::chrono::seconds(10)));
  setter.join();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(std::chrono::milliseconds(1)));
}

TEST(IniFile, ValuesSurviveARoundTripAndOtherSectionsAreKept) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/sub/marvolen.ini";
  IniFile ini;
  ASSERT_TRUE(ini.Load(path));  // missing file: empty, no error
  ini.Set("ports", "COM1", "/dev/ttyUSB0");
  ini.Set("Access", "ServicePasswordSetting", "$argon2id$v=19$m=65536,t=2,p=1$abc$def");
  // A setting without a section is written under [General] and has to be asked for by that name
  // after reading back.
  ini.Set("", "Plain", "@at \"quoted\" back\\slash; semi");
  ASSERT_TRUE(ini.Save(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("[ports]\nCOM1=/dev/ttyUSB0\n"), std::string::npos) << text;
  // This value holds "=" and "," and is written in double quotes. The plain "$argon2id$x" of a
  // later test goes into its file without them.
  EXPECT_NE(text.find("ServicePasswordSetting=\"$argon2id$v=19$m=65536,t=2,p=1$abc$def\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[General]"), std::string::npos);

  IniFile back;
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.Get("ports", "COM1").value_or(""), "/dev/ttyUSB0");
  EXPECT_EQ(back.Get("Access", "ServicePasswordSetting").value_or(""),
            "$argon2id$v=19$m=65536,t=2,p=1$abc$def");
  EXPECT_EQ(back.Get("General", "Plain").value_or(""), "@at \"quoted\" back\\slash; semi");
  EXPECT_FALSE(back.Get("ports", "COM2"));
}

TEST(IniFile, AnyValueComesBackAfterASaveAndARead) {
  // The explicit length 6 keeps the text after the zero byte, where a plain literal would end at
  // "nul".
  const std::vector<std::string> values = {
      "\tleading tab", "trailing blank ", "trailing return\r", "two\nlines", std::string("nul\0in", 6),
      "bell\a and 7F\x7f", "\x01" "abc",  // a hex digit right after an escaped byte
      "\"quoted\"", "back\\slash", "@at", "@@twice", "", "caf\xc3\xa9 \xff raw bytes"};
  IniFile ini;
  for (std::size_t i = 0; i < values.size(); ++i) ini.Set("ports", "COM" + std::to_string(i), values[i]);
  const std::string text = ini.Format();
  IniFile back;
  back.Parse(text);
  // The fallback "<missing>" keeps a lost key apart from the empty value in the list, which has to
  // come back as "".
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(back.Get("ports", "COM" + std::to_string(i)).value_or("<missing>"), values[i]) << i;
  // One line a value, whatever it holds.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(values.size()) + 1);
  // What QSettings writes for control characters reads back as they were.
  EXPECT_EQ(IniUnescapeValue("\"a\\x1\\x62\\v\\x\""), "a\x01" "b\vx");
}

// Blanks around the key and the value and the carriage return are dropped. Parse goes on past the
// line without "=", so the section after it is still read, while Load refuses a file with such a
// line, as a later test shows.
TEST(IniFile, ReadsHandWrittenFiles) {
  IniFile ini;
  ini.Parse("; comment\r\n# another\r\n[ports]\r\n COM3 = /dev/pts/7 \r\nnoequals\r\n"
            "[device]\nPasswordEncodingBase=0x50\n");
  EXPECT_EQ(ini.Get("ports", "COM3").value_or(""), "/dev/pts/7");
  EXPECT_EQ(ini.Get("device", "PasswordEncodingBase").value_or(""), "0x50");
  EXPECT_FALSE(ini.Get("ports", "noequals"));
}

TEST(IniFile, AChangeKeepsCommentsAndEveryOtherLine) {
  IniFile ini;
  ini.Parse("; Marvolen settings, kept by hand\r\n"
            "[ports]\r\n"
            "# the adapter on the desk\r\n"
            "COM1=/dev/ttyUSB0\r\n"
            "COM2=/dev/ttyUSB1\r\n"
            "\r\n"
            "[other]\r\n"
            "Unknown=kept\r\n");
  ASSERT_EQ(ini.ParseProblem(), "");
  ini.Set("ports", "COM1", "/dev/ttyACM0");  // its own line
  ini.Set("ports", "COM3", "/dev/ttyS9");    // after the section's last setting
  ini.Set("Access", "ServicePasswordSetting", "$argon2id$x");  // a new section at the end
  EXPECT_TRUE(ini.Remove("ports", "COM2"));
  // Only changed or new lines get a plain "\n", and untouched ones keep their "\r\n". COM3 follows
  // COM1 because COM2 between them is gone, and an empty line is put before the new section.
  EXPECT_EQ(ini.Format(),
            "; Marvolen settings, kept by hand\r\n"
            "[ports]\r\n"
            "# the adapter on the desk\r\n"
            "COM1=/dev/ttyACM0\n"
            "COM3=/dev/ttyS9\n"
            "\r\n"
            "[other]\r\n"
            "Unknown=kept\r\n"
            "\n"
            "[Access]\n"
            "ServicePasswordSetting=$argon2id$x\n");
  IniFile back;
  back.Parse(ini.Format());
  EXPECT_EQ(back.Get("other", "Unknown").value_or(""), "kept");
  EXPECT_EQ(back.Get("ports", "COM1").value_or(""), "/dev/ttyACM0");
  EXPECT_FALSE(back.Get("ports", "COM2"));
}

TEST(IniFile, AFileThatIsNotASettingsFileIsReportedAndNeverRewritten) {
  const std::string dir = MakeTempDir();
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"configuration file", "UPS Code: 0123456789ABCDEF\r\nUPS Model: VX1\r\n[0] 0 5\r\n",
       "not a settings file: line 1 is not a setting, a [section] or a comment"},
      {"a stray line", "[ports]\nCOM1=/dev/ttyUSB0\nCOM2 /dev/ttyUSB1\n",
       "not a settings file: line 3 is not a setting, a [section] or a comment"},
      {"binary", std::string("[ports]\nCOM1=a\0b\n", 15),
       "not a settings file: it holds a zero byte (not a text file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/settings";
    {
      std::ofstream f(path, std::ios::binary);
      f << c.text;
    }
    IniFile ini;
    std::string why;
    EXPECT_FALSE(ini.Load(path, &why));
    EXPECT_EQ(why, c.problem);
    EXPECT_EQ(SettingsFileProblem(path), c.problem);
    std::string error;
    // The password has a valid form, so the refusal can only come from the file. Storing reads the
    // settings first and gives up on a problem. Writing back only what was understood would lose
    // the rest of a file given by mistake.
    EXPECT_FALSE(StoreAccessPassword(path, AccessPasswordKind::Service, "service", &error));
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), c.text);
  }
}

TEST(IniFile, ASaveRemovesTheTemporaryFileOfAKilledSave) {
  const std::string dir = MakeTempDir();
  // A process that has ended: its temporary file is left over from a save it did not finish.
  const pid_t gone = ::fork();
  // _exit ends the child at once, without running the exit handlers or flushing the output buffers
  // it copied from the test process. Once the parent has waited for it, its number no longer names
  // a process.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // The name is built from the target's file name and the number of the process that was saving,
  // so a later save can match a leftover to its own target and see that its writer has ended.
  const std::string stale = dir + "/.marvolen.ini.tmp" + std::to_string(gone) + "-0";
  {
    std::ofstream f(stale);
    f << "[Access]\nServicePasswordSetting=$argon2id$half";
  }
  IniFile ini;
  ini.Set("ports", "COM1", "/dev/ttyUSB0");
  ASSERT_TRUE(ini.Save(dir + "/marvolen.ini"));
  struct stat st {};
  EXPECT_NE(::stat(stale.c_str(), &st), 0) << "the temporary file of the killed save is still there";
  ASSERT_EQ(::stat((dir + "/marvolen.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A looser file is tightened by the next save.
  ::chmod((dir + "/marvolen.ini").c_str(), 0644);
  ASSERT_TRUE(ini.Save(dir + "/marvolen.ini"));
  ASSERT_EQ(::stat((dir + "/marvolen.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ToolSettingsPath, EnvironmentOverridesTheUserFolder) {
  const char* saved = std::getenv("MARVOLEN_SETTINGS");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv and
  // unsetenv calls below. From then on saved only tells whether the variable was set.
  const std::string keep = saved ? saved : "";
  setenv("MARVOLEN_SETTINGS", "/tmp/x.ini", 1);
  EXPECT_EQ(ToolSettingsPath(), "/tmp/x.ini");
  // This variable gives the whole path and comes first, so it has to go before XDG_CONFIG_HOME,
  // which gives only the base folder, can show in the result.
  unsetenv("MARVOLEN_SETTINGS");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(ToolSettingsPath(), "/cfg/Ardentel/Marvolen/marvolen.ini");
  unsetenv("XDG_CONFIG_HOME");
  if (saved) setenv("MARVOLEN_SETTINGS", keep.c_str(), 1);
}

// The length depends on the kind, 7 letters for Service and 8 for Advanced, so "service" is valid
// for one and refused for the other.
TEST(AccessPasswords, FormIsSevenOrEightLowerCaseLetters) {
  using K = AccessPasswordKind;
  EXPECT_TRUE(IsValidAccessPassword(K::Service, "service"));
  EXPECT_FALSE(IsValidAccessPassword(K::Service, "servic"));
  EXPECT_FALSE(IsValidAccessPassword(K::Service, "Service"));
  EXPECT_FALSE(IsValidAccessPassword(K::Service, "servic3"));
  EXPECT_TRUE(IsValidAccessPassword(K::Advanced, "advanced"));
  EXPECT_FALSE(IsValidAccessPassword(K::Advanced, "service"));
  EXPECT_FALSE(IsValidAccessPassword(K::Advanced, "advanced "));
}

TEST(AccessPasswords, StoredOnlyAsASaltedHashAndCheckedExactly) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/marvolen.ini";
  {
    IniFile other;
    other.Set("ports", "COM2", "/dev/ttyUSB1");
    ASSERT_TRUE(other.Save(path));
  }
  using K = AccessPasswordKind;
  // With no hash stored the check fails, so a level without a password stays closed and does not
  // open to any input.
  EXPECT_FALSE(CheckAccessPassword(path, K::Service, "service"));  // not provisioned

  std::string error;
  EXPECT_FALSE(StoreAccessPassword(path, K::Service, "short", &error));
  EXPECT_NE(error.find("7 lower-case letters"), std::string::npos);
  ASSERT_TRUE(StoreAccessPassword(path, K::Service, "service", &error)) << error;
  ASSERT_TRUE(StoreAccessPassword(path, K::Advanced, "advanced", &error)) << error;

  const std::string text = ReadAll(path);
  EXPECT_EQ(text.find("service\n"), std::string::npos) << "clear text stored";
  EXPECT_EQ(text.find("=advanced"), std::string::npos) << "clear text stored";
  EXPECT_NE(text.find("$argon2id$"), std::string::npos);
  EXPECT_NE(text.find("COM2=/dev/ttyUSB1"), std::string::npos) << "other settings lost";

  EXPECT_TRUE(CheckAccessPassword(path, K::Service, "service"));
  EXPECT_FALSE(CheckAccessPassword(path, K::Service, "SERVICE"));  // case counts
  EXPECT_FALSE(CheckAccessPassword(path, K::Service, "advanced"));
  EXPECT_TRUE(CheckAccessPassword(path, K::Advanced, "advanced"));
  EXPECT_FALSE(CheckAccessPassword(path, K::Advanced, "service"));

  // Two stores of the same password give different hashes (salted).
  const std::string first = HashAccessPassword("service");
  EXPECT_NE(first, HashAccessPassword("service"));
  // The salt is part of the stored text, so the hash and the password are enough to verify. An
  // empty, malformed or overlong hash counts as a mismatch.
  EXPECT_TRUE(VerifyAccessPassword(first, "service"));
  EXPECT_FALSE(VerifyAccessPassword("", "service"));
  EXPECT_FALSE(VerifyAccessPassword("not a hash", "service"));
  EXPECT_FALSE(VerifyAccessPassword(std::string(500, 'x'), "service"));
}

}  // namespace
}  // namespace marvolen

// Reading the files the tools are given without blocking and within a size bound, checking a
// write target before any work, and the modes of the files holding secrets.
#include "base/bounded_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/debug_log.h"
#include "base/tool_settings.h"
#include "link/frames.h"
#include "tests/support/log_capture.h"

namespace marvolen {
namespace {

// Each test works in its own new folder under /tmp, so fixed names such as "fifo" in two tests do
// not meet. The socket is held in sock_ and not in the test body, so TearDown closes it even when
// a failed ASSERT leaves the test early.
class BoundedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bounded_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (sock_ >= 0) ::close(sock_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // 0xFFFF stands for a failed stat. It lies above the mask 07777 (0xFFF), so a missing file
  // cannot pass for one with some mode.
  unsigned Mode(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
  }

  std::string dir_;
  int sock_ = -1;
};

TEST_F(BoundedFile, OnlyRegularFilesWithinTheBoundAreRead) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sock = Path("sock");
  sock_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string big = Path("big");
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    // Sets the length without writing any data: 104857600 bytes, 1600 times the bound of 65536.
    ASSERT_EQ(::ftruncate(fd, 100 * 1024 * 1024), 0);
    ::close(fd);
  }
  std::ofstream(Path("ok")) << "[ports]\nCOM1=/dev/ttyUSB0\n";

  struct Case {
    std::string path;
    BoundedReadStatus status;
    const char* reason;
  } cases[] = {
      {fifo, BoundedReadStatus::Failed, "not a regular file (a FIFO)"},  // would block on open
      {"/dev/zero", BoundedReadStatus::Failed, "not a regular file (a character device)"},
      {dir_, BoundedReadStatus::Failed, "not a regular file (a directory)"},
      {sock, BoundedReadStatus::Failed, "not a regular file (a socket)"},
      {big, BoundedReadStatus::Failed, "file too large (more than 65536 bytes)"},
      {Path("missing"), BoundedReadStatus::Missing, "No such file or directory"},
      {"", BoundedReadStatus::Failed, "empty file name"},
      {Path("ok"), BoundedReadStatus::Ok, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The old content shows that a read that fails empties the caller's text and does not leave it
    // as it was.
    std::string text = "old", reason;
    EXPECT_EQ(ReadBoundedFile(c.path, 65536, text, &reason), c.status);
    if (c.status == BoundedReadStatus::Ok) {
      EXPECT_EQ(text, "[ports]\nCOM1=/dev/ttyUSB0\n");
    } else {
      EXPECT_EQ(reason, c.reason);
      EXPECT_TRUE(text.empty());
    }
  }

  // A reader that never looks further takes the first part of a large file.
  std::string prefix;
  // With the last argument true the bound cuts the text and does not fail the read: the file
  // refused at 65536 now gives Ok and its first 1000 bytes. The reason may be null.
  EXPECT_EQ(ReadBoundedFile(big, 1000, prefix, nullptr, true), BoundedReadStatus::Ok);
  EXPECT_EQ(prefix.size(), 1000u);

  // The settings file names the same reasons, and a missing one is no error.
  EXPECT_EQ(SettingsFileProblem(dir_), "not a regular file (a directory)");
  EXPECT_EQ(SettingsFileProblem(fifo), "not a regular file (a FIFO)");
  EXPECT_EQ(SettingsFileProblem("/dev/zero"), "not a regular file (a character device)");
  EXPECT_EQ(SettingsFileProblem(big), "file too large (more than 65536 bytes)");
  EXPECT_EQ(SettingsFileProblem(Path("missing")), "");
  EXPECT_EQ(SettingsFileProblem(Path("ok")), "");

  if (::geteuid() != 0) {  // root reads anything
    // Has to come after the other reads of "ok", which could not open it any more. TearDown can
    // still delete it, since that takes write permission on the folder only.
    ASSERT_EQ(::chmod(Path("ok").c_str(), 0), 0);
    std::string text, reason;
    EXPECT_EQ(ReadBoundedFile(Path("ok"), 65536, text, &reason), BoundedReadStatus::Failed);
    EXPECT_EQ(reason, "Permission denied");
  }
}

TEST_F(BoundedFile, WriteTargetsAreCheckedWithoutWriting) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir_.c_str(), Path("link-to-dir").c_str()), 0);
  EXPECT_EQ(WriteTargetProblem(Path("new.kdx")), "");
  std::ofstream(Path("old.kdx")) << "x";
  EXPECT_EQ(WriteTargetProblem(Path("old.kdx")), "");
  EXPECT_EQ(WriteTargetProblem(dir_), "not a regular file (a directory)");
  EXPECT_EQ(WriteTargetProblem(Path("link-to-dir")), "not a regular file (a directory)");
  EXPECT_EQ(WriteTargetProblem(fifo), "not a regular file (a FIFO)");
  EXPECT_EQ(WriteTargetProblem("/dev/null"), "not a regular file (a character device)");
  // The message names the folder, because that is what is missing. A missing file in a folder that
  // exists is no problem, as new.kdx shows above.
  EXPECT_EQ(WriteTargetProblem(Path("no/such/x.kdx")),
            "folder " + Path("no/such") + ": No such file or directory");
  // Here a regular file stands where a folder should be, and the reason comes without the "folder
  // ..." prefix of the case before.
  EXPECT_EQ(WriteTargetProblem(Path("old.kdx/x.kdx")), "Not a directory");
  EXPECT_EQ(WriteTargetProblem(""), "empty file name");
  if (::geteuid() != 0) {
    ASSERT_EQ(::mkdir(Path("ro").c_str(), 0500), 0);
    EXPECT_EQ(WriteTargetProblem(Path("ro/x.kdx")), "folder " + Path("ro") + ": Permission denied");
  }
  EXPECT_EQ(::access(Path("new.kdx").c_str(), F_OK), -1);  // nothing was created
}

TEST_F(BoundedFile, SettingsFileIsOwnerOnlyAndLooserOnesAreTightened) {
  // With a umask of 022 a file created with the usual 0666 would end up 0644, so a result of 0600
  // comes from Save and not from a strict umask of whoever runs the tests. The umask belongs to
  // the whole process, hence the restore at the end.
  const mode_t old = ::umask(022);
  IniFile ini;
  ini.Set("access", "service", "hash");
  const std::string fresh = Path("sub/marvolen.ini");
  ASSERT_TRUE(ini.Save(fresh));
  EXPECT_EQ(Mode(fresh), 0600u);

  const std::string loose = Path("loose.ini");
  std::ofstream(loose) << "[ports]\nCOM1=/dev/ttyS0\n";
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  ASSERT_TRUE(ini.Save(loose));
  EXPECT_EQ(Mode(loose), 0600u);
  ::umask(old);
}

TEST_F(BoundedFile, DiagnosticLogIsCreatedOwnerOnly) {
  const mode_t old = ::umask(022);
  {
    LogCapture log;
    DebugLog("\n a line");
    EXPECT_EQ(Mode(log.Path()), 0600u);
    EXPECT_NE(log.Text().find("a line"), std::string::npos);
  }
  ::umask(old);
}

TEST_F(BoundedFile, LoginTraceMasksThePasswordAndItsCheckCharacters) {
  LogCapture log;
  const std::uint8_t password[6] = {0x50, 0x57, 0x5E, 0x65, 0x6C, 0x73};
  const Frame login = RequestSL(password);
  TraceHeader("sent " + std::to_string(login.size()) + " bytes: \n");
  const MaskRange mask = PasswordBytesOfRequest(login.data(), login.size());
  // The masked range is half open. In this frame of 22 bytes it starts at index 11 and counts 10,
  // the six password bytes and the four after them, so indexes 11 to 20 are masked and ETX at 21
  // stays readable.
  for (std::size_t i = 0; i < login.size(); ++i)
    TraceByte(login[i], TraceSent, i >= mask.first && i < mask.first + mask.count);
  TraceByte(0, TraceFlush);
  // The trace lines (17 bytes each) joined: STX "01" "SL" length "3001" in clear, then ten
  // masked bytes, then ETX.
  std::string text = log.Text();
  // The masked run crosses a line end: six of its entries close the first line of 17 and four open
  // the second. Without joining the lines the search below could not match.
  for (std::size_t at; (at = text.find("\n\r")) != std::string::npos;) text.erase(at, 2);
  EXPECT_NE(text.find("->02->30->31->53->4C->30->3A->33->30->30->31"
                      "->**->**->**->**->**->**->**->**->**->**->03"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace marvolen

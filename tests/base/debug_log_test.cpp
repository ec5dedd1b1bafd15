/*
 * Writes frames and messages to a captured log file and compares the text that arrives there. A
 * LogCapture has to exist before the first write, since it supplies the file and leaves debug mode
 * on. A trace starts with TraceHeader, goes on with one TraceByte a byte, and needs a closing
 * TraceFlush or TraceEndOfReply, because entries are collected into lines of 17. Debug mode is
 * shared by the whole process, and the last two tests switch it off and on to see when the file is
 * touched.
 */
#include "base/debug_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "link/frames.h"
#include "tests/support/log_capture.h"

namespace marvolen {
namespace {

// A last piece without a line feed counts as a line, but nothing is added after a closing one:
// "a\nb\n" gives two entries and "a\n\nb" three.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void TraceSentFrame(const Frame& frame) {
  TraceHeader("sent " + std::to_string(frame.size()) + " bytes: \n");
  const MaskRange mask = PasswordBytesOfRequest(frame.data(), frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i)
    TraceByte(frame[i], TraceSent, i >= mask.first && i < mask.first + mask.count);
  TraceByte(0, TraceFlush);
}

TEST(Trace, TwelveByteSendIsOneHeadingAndOneLine) {
  LogCapture log;
  TraceSentFrame(RequestDS());
  const std::string text = log.Text();
  // The heading flush writes an empty entry line first; then heading, then the 12 entries.
  const std::regex heading(R"( \d\d\\\d\d \d\d:\d\d:\d\d  sent 12 bytes: \n  \n)");
  EXPECT_TRUE(std::regex_search(text, heading)) << text;
  EXPECT_NE(text.find("->02->30->31->44->53->30->30->3F->33->38->30->03\n\r"), std::string::npos) << text;
  EXPECT_EQ(text.find("->", text.find("->03") + 1), std::string::npos);
}

TEST(Trace, SixtyEightByteReceiveIsFourFullLinesAndAClosingLine) {
  LogCapture log;
  TraceHeader("received 68 bytes: \n");
  // Each byte's value is its index, so the four lines have to start with 0, 17, 34 and 51, which
  // is 00, 11, 22 and 33 in hex.
  for (int i = 0; i < 68; ++i) TraceByte(static_cast<std::uint8_t>(i), TraceReceived);
  TraceByte(0, TraceEndOfReply);
  const std::string text = log.Text();
  const std::size_t body = text.find("received 68 bytes: \n  \n");
  ASSERT_NE(body, std::string::npos);
  // Lines end in "\n\r"; drop the carriage returns and split on the line feeds.
  std::string rest = text.substr(body + std::string("received 68 bytes: \n  \n").size());
  rest.erase(std::remove(rest.begin(), rest.end(), '\r'), rest.end());
  const std::vector<std::string> lines = Lines(rest);
  ASSERT_EQ(lines.size(), 5u) << text;
  for (int i = 0; i < 4; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(line.size(), 17u * 4) << i;
    EXPECT_EQ(line.substr(0, 4), i == 0 ? "<-00" : (i == 1 ? "<-11" : (i == 2 ? "<-22" : "<-33")));
  }
  EXPECT_EQ(lines[4], " ...");
  EXPECT_EQ(text.substr(text.size() - 6), " ...\n\r");
}

TEST(Trace, LoginPasswordBytesAreMasked) {
  LogCapture log;
  const std::uint8_t password[6] = {0x91, 0x92, 0x93, 0x94, 0x95, 0x96};
  TraceSentFrame(RequestSL(password));
  const std::string text = log.Text();
  // The six password entries are the last of the first 17, so no line end interrupts the run
  // searched for.
  EXPECT_NE(text.find("->30->30->31->**->**->**->**->**->**"), std::string::npos) << text;
  for (const char* clear : {"91", "92", "93", "94", "95", "96"})
    EXPECT_EQ(text.find(std::string("->") + clear), std::string::npos) << clear;
}

TEST(DebugLog, NothingIsWrittenWithoutDebugMode) {
  std::string path;
  {
    LogCapture log;
    path = log.Path();
    SetDebugMode(false);
    DebugLog("should not appear\n");
    TraceHeader("sent 12 bytes: \n");
    struct stat st;
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    SetDebugMode(true);
    DebugLog("now\n");
    // The exact match also shows that the two earlier messages were dropped and not held back for
    // later.
    EXPECT_EQ(log.Text(), "now\n");
  }
}

TEST(DebugLog, AnExistingLogIsMadePrivateLikeANewOne) {
  LogCapture log;
  SetDebugMode(false);
  // A log left readable by everyone (made by hand or by an older version).
  ::mkdir(log.Path().substr(0, log.Path().rfind('/')).c_str(), 0700);
  {
    std::ofstream old(log.Path());
    old << "older lines\n";
  }
  // Set after the stream has closed and by chmod, so the 0644 does not depend on the umask.
  ASSERT_EQ(::chmod(log.Path().c_str(), 0644), 0);
  SetDebugMode(true);
  DebugLog("new line\n");
  struct stat st {};
  ASSERT_EQ(::stat(log.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(log.Text(), "older lines\nnew line\n");
}

}  // namespace
}  // namespace marvolen

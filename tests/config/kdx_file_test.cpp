#include "config/kdx_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace marvolen {
namespace {

// The six numbers differ, so two swapped fields would show in the date line "05-06-2024 09:08:07".
const KdxSaveTime kTime{5, 6, 2024, 9, 8, 7};

// Cuts the text at CR LF and drops the breaks. A last piece without a break fails the test and is
// left out; a lone LF stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // EXPECT_NE does not end the function, and npos + 2 would wrap round to 1 and start the search
    // over, so the loop has to stop here.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty "from" would match at each position and never finish.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
  return s;
}

// A set with awkward values for the round trips: bytes of 0x00 and 0xFF in both positions,
// identity texts of full width, and a sum that is set by hand and not calculated.
ConfigRecordSet OddSet() {
  ConfigRecordSet s;
  // The low byte equals i and the high byte is i + i % 7, so in most records the two differ and a
  // swap would show. The cast cuts the overflow: i = 255 gives 0xFFFF + 0x0300 = 0x102FF, stored
  // as 0x02FF.
  for (int i = 0; i < kRecordCount; ++i)
    s.records[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i * 257u + 0x0100u * (i % 7));
  s[7] = 0xFFE6;
  s[100] = 0;
  s[101] = 0xFFFF;
  s[102] = 0x00FF;
  s[103] = 0xFF00;
  s.RecordSum = 0xBEEF;
  s.identity.SetCode("ABCDEFGHIJKLMNOP");  // full width: no NUL
  // The colon and the bracket inside the value check that it starts after the label's own colon
  // and that a "[" in the header is not taken for a row.
  s.identity.SetModel("M: 1 [x]");
  s.identity.SetFirmware("123456789012");
  s.identity.SetDspFirmware(kDspFirmwareNotAvailable);
  s.identity.ioConfiguration = 3;
  s.identity.upsType = 5;
  s.identity.batteryBenches = 0;
  s.identity.batteriesPerBench = 200;
  return s;
}

TEST(KdxFormat, DefaultSetLayout) {
  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  const std::string text = FormatKdx(s, kTime);
  const std::vector<std::string> lines = SplitCrLf(text);
  // 11 lines of header and blanks, 256 record rows and the sum row. The lines are indexed below,
  // so a wrong count must end the test.
  ASSERT_EQ(lines.size(), 268u);
  EXPECT_EQ(lines[0], "Date: 05-06-2024 09:08:07");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "UPS Code: " + std::string(16, '\xFF'));
  EXPECT_EQ(lines[3], "UPS Model: " + std::string(16, '\xFF'));
  EXPECT_EQ(lines[4], "Firmware version: " + std::string(12, '\xFF'));
  EXPECT_EQ(lines[5], "Input/Output configuration: 255");
  EXPECT_EQ(lines[6], "UPS Type: 255");
  EXPECT_EQ(lines[7], "Battery Benches: 255");
  EXPECT_EQ(lines[8], "Battery Number for Bench: 255");
  EXPECT_EQ(lines[9], "Firmware DSP: " + std::string(12, '\xFF'));
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "[000] 255 255");
  EXPECT_EQ(lines[12], "[001]   0   0");
  EXPECT_EQ(lines[14], "[003]   0 240");
  // A row shows the high byte, then the low byte, in decimal: 255 * 256 + 230 = 0xFFE6. Likewise
  // record 49 is 9 * 256 + 96 = 2400.
  EXPECT_EQ(lines[18], "[007] 255 230");
  EXPECT_EQ(lines[11 + 49], "[049]   9  96");
  EXPECT_EQ(lines[266], "[255] 255 255");
  EXPECT_EQ(lines[267], "[256] 255 255");
  // "[nnn]" takes 5 characters and the two numbers take 3 each with a space before them, so 13.
  // The reader goes by columns, so the padding matters.
  for (int i = 11; i < 268; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 13u) << i;
}

TEST(KdxRoundTrip, DefaultAndOddSets) {
  ConfigRecordSet def;
  ApplyDefaults(def, 2);
  for (const ConfigRecordSet& original : {def, OddSet()}) {
    const std::string text = FormatKdx(original, kTime);
    ConfigRecordSet back;
    // The old content must be gone after the parse; a record the reader skipped would still hold
    // 0x5555.
    back.records.fill(0x5555);
    ParseKdx(text, back);
    EXPECT_TRUE(back == original);
    // LF-only files read the same.
    ConfigRecordSet lf;
    ParseKdx(ReplaceAll(text, "\r\n", "\n"), lf);
    EXPECT_TRUE(lf == original);
  }
}

TEST(KdxParse, PositionNotBracketNumber) {
  ConfigRecordSet s;
  ApplyDefaults(s, 0);
  std::vector<std::string> lines = SplitCrLf(FormatKdx(s, kTime));
  // Rows with wrong bracket numbers and in reverse order still land by line number.
  for (int i = 0; i < 256; ++i) {
    char row[32];
    std::snprintf(row, sizeof row, "[%03d] %3d %3d", 255 - i, i, (i * 3) & 0xFF);
    lines[static_cast<std::size_t>(11 + i)] = row;
  }
  lines[1] = "UPS Code: on the wrong line";  // line 2: ignored
  lines[2] = "Label does not matter: XY";
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  ConfigRecordSet back;
  ParseKdx(text, back);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(back[i], (i << 8) | ((i * 3) & 0xFF)) << i;
  EXPECT_EQ(back.identity.Code(), "XY");
}

TEST(KdxParse, SingleRowsAndHeaderFields) {
  std::string text = "anything at all\r\n\r\nUPS Code: \r\nUPS Model: Mod\r\n";
  text += "Firmware version: 0123456789ABCDEFGH\r\n";       // cut to 12
  text += "Input/Output configuration: 258\r\n";           // modulo 256
  // Blanks before the number are skipped and reading ends at the first character that is not a
  // digit.
  text += "UPS Type:  5 junk\r\n";
  // A minus sign is accepted and the result wraps to one byte, so -1 becomes 255.
  text += "Battery Benches: -1\r\n";
  text += "Battery Number for Bench:\r\n";                // nothing after ':'
  text += "Firmware DSP: DSP-VERSION-TOO-LONG\r\n\r\n";
  for (int i = 12; i < 19; ++i) text += "no row here\r\n";
  text += "[007] 255 230\r\n";                             // line 19
  ConfigRecordSet s;
  ParseKdx(text, s);
  EXPECT_EQ(s[7], 0xFFE6);
  EXPECT_EQ(s.identity.Code(), "");
  EXPECT_EQ(s.identity.Model(), "Mod");
  EXPECT_EQ(s.identity.Firmware(), "0123456789AB");
  EXPECT_EQ(s.identity.DspFirmware(), "DSP-VERSION-");
  EXPECT_EQ(s.identity.ioConfiguration, 2);
  EXPECT_EQ(s.identity.upsType, 5);
  EXPECT_EQ(s.identity.batteryBenches, 255);
  EXPECT_EQ(s.identity.batteriesPerBench, 0);
  // Missing lines leave zeros.
  for (int i = 0; i < 256; ++i) {
    if (i != 7) {
      EXPECT_EQ(s[i], 0) << i;
    }
  }
  EXPECT_EQ(s.RecordSum, 0);
  // A full-width identity text in a file keeps all 16 characters and no NUL.
  ParseKdx("x\n\nUPS Code: 0123456789ABCDEF\n", s);
  // The field has no NUL at full width, so its 16 bytes are compared directly and not as a C
  // string.
  EXPECT_EQ(std::memcmp(s.identity.code, "0123456789ABCDEF", 16), 0);
  EXPECT_EQ(s[7], 0);  // the set is zeroed first
}

TEST(KdxParse, RowColumnsAndOddRows) {
  auto fileWithLine12 = [](const std::string& row) {
    std::string t;
    for (int i = 1; i < 12; ++i) t += "\n";
    return t + row + "\n";
  };
  // The high byte is read from column 5 and the low byte from column 9, counted from 0. In
  // "[000]1234 567" the first number is 1234 % 256 = 0xD2 and the second 567 % 256 = 0x37. The
  // twenty nines leave 255, because the value wraps as it grows and does not stop at a limit.
  const struct { const char* row; uint16_t value; } table[] = {
      {"[000] 255 230", 0xFFE6},
      {"[000] 256 513", 0x0001},        // each byte modulo 256
      {"[000]1234 567", 0xD237},        // high byte ends before column 9
      {"[000] 12", 0x0C00},             // no low byte column
      {"[000]", 0x0000},
      {"[", 0x0000},
      {"[000]   7   99999999999999999999", 0x07FF},  // any number of digits
      {"[000] abc def", 0x0000},
      {"[000] -1  -2", 0xFFFE},
  };
  for (const auto& t : table) {
    ConfigRecordSet s;
    ParseKdx(fileWithLine12(t.row), s);
    EXPECT_EQ(s[0], t.value) << t.row;
  }
  // "[" rows in the header or after line 268 change nothing; line 268 is the sum.
  std::string text = "[000] 1 1\n[000] 2 2\n[000] 3 3\n";
  for (int i = 4; i <= 267; ++i) text += "\n";
  text += "[256] 18 52\n[000] 9 9\n[000] 9 9\n";
  ConfigRecordSet s;
  ParseKdx(text, s);
  ConfigRecordSet expected;
  expected.RecordSum = 0x1234;
  EXPECT_TRUE(s == expected);
}

// The reader takes at most 999 characters as one line, and line numbers decide where a row lands,
// so the exact split has to stay as it is.
TEST(KdxParse, LongLinesCountAsSeveralReads) {
  // A line of 999 + 1 characters is read as two lines, so what follows moves one line down.
  std::string text = std::string(1000, 'x') + "\n";  // lines 1 and 2
  for (int i = 3; i <= 11; ++i) text += "\n";        // lines 3 to 11
  text += "[000]   0   5\n";                          // line 12 → record 0
  ConfigRecordSet s;
  ParseKdx(text, s);
  EXPECT_EQ(s[0], 5);
  // A CR LF that straddles the 999-character limit still ends one line.
  std::string crlf = std::string(998, 'y') + "\r\n";
  for (int i = 2; i <= 11; ++i) crlf += "\r\n";
  crlf += "[000]   0   6\r\n";
  ParseKdx(crlf, s);
  EXPECT_EQ(s[0], 6);
}

TEST(KdxParse, HostileInputStaysInsideTheSet) {
  std::string binary;
  // A fixed seed gives the same bytes on each run with the same C library, so a failure can be
  // repeated.
  std::srand(7);
  for (int i = 0; i < 300000; ++i) binary += static_cast<char>(std::rand() & 0xFF);
  const std::string inputs[] = {
      "",
      std::string(1, '\0'),
      binary,
      std::string(2000000, '['),
      std::string(100000, '\n'),
      std::string(5000, ':') + "\n" + std::string(5000, ':'),
      "x\n\nUPS Code:",  // ends without a line break
      "x\n\nUPS Code: A\0B\n" + std::string("[000] 1 2"),
  };
  for (const std::string& in : inputs) {
    ConfigRecordSet s;
    ParseKdx(in, s);  // sanitizers watch the reads
    EXPECT_FALSE(LooksLikeKdx(in));
  }
  ConfigRecordSet s;
  // The length of 16 takes in the NUL and the "B" behind it; built from the bare literal, the
  // string would stop at the NUL.
  ParseKdx(std::string("x\n\nUPS Code: A\0B\n", 16), s);
  EXPECT_EQ(s.identity.Code(), "A");  // a NUL ends the line's text
}

// The check asks for the "Date:" start, for record rows and for text without NUL bytes. Line break
// style does not matter to it.
TEST(KdxParse, LooksLikeKdx) {
  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  const std::string text = FormatKdx(s, kTime);
  EXPECT_TRUE(LooksLikeKdx(text));
  EXPECT_TRUE(LooksLikeKdx(ReplaceAll(text, "\r\n", "\n")));
  EXPECT_FALSE(LooksLikeKdx(text.substr(5)));            // no "Date:" line
  EXPECT_FALSE(LooksLikeKdx(text.substr(0, 200)));       // header only, no rows
  // The header takes 249 bytes and a row 15 with its CR LF, so byte 300 lies inside the row of
  // record 3.
  std::string withNul = text;
  withNul[300] = '\0';
  EXPECT_FALSE(LooksLikeKdx(withNul));
}

// CR and LF in a text are written as one space each, hence the two spaces in "bad  model". Written
// as they are, they would add a line and move the records behind them.
TEST(KdxFormat, LineBreaksInsideIdentityTextsCannotShiftRows) {
  ConfigRecordSet s = OddSet();
  s.identity.SetModel("bad\r\nmodel");
  ConfigRecordSet back;
  ParseKdx(FormatKdx(s, kTime), back);
  EXPECT_EQ(back.identity.Model(), "bad  model");
  EXPECT_EQ(back.records, s.records);
  EXPECT_EQ(back.RecordSum, s.RecordSum);
}

TEST(KdxMessages, TextsAndQuestion) {
  EXPECT_STREQ(KdxWriteMessage(KdxWriteResult::EmptyName),
               "Cannot save configuraton file: filename cannot be empty!");
  EXPECT_STREQ(KdxWriteMessage(KdxWriteResult::CannotOpen),
               "Cannot save configuraton file: filename cannot be open!");
  // The "%s" in the name has to come out unchanged, so the name must be joined as plain text and
  // not used as a format string.
  EXPECT_EQ(FileExistsQuestion("/tmp/a%sb.kdx"),
            "/tmp/a%sb.kdx: File already exist! Do you want replace it?");
}

// ---- Files ----

class KdxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/kdx_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Runs after each test, failed ones too. rm removes symbolic links themselves and does not
  // follow them.
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Reads the bytes unchanged, CR included. A file that cannot be opened gives an empty string,
  // just like an empty file.
  static std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Lists hidden names too, so a leftover temporary that starts with a dot is seen. The order is
  // that of readdir and not sorted, so the tests compare a single name or the count.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }
  std::string dir_;
};

TEST_F(KdxFiles, WriteThenReadSetsNominalBatteryVoltage) {
  const ConfigRecordSet original = OddSet();
  const std::string path = Path("a.kdx");
  ASSERT_TRUE(WriteKdxFile(path, original, kTime).ok());
  // The file holds exactly the formatted text, with nothing added or translated on the way to
  // disk.
  EXPECT_EQ(Slurp(path), FormatKdx(original, kTime));
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.kdx"});  // no temporary left behind

  ConfigRecordSet back;
  ConfigContext ctx;
  ASSERT_TRUE(ReadKdxFile(path, back, ctx).ok());
  EXPECT_TRUE(back == original);
  // Reading a file also fills the context: the nominal voltage is taken from the BatteryVoltage
  // record just read.
  EXPECT_EQ(ctx.NominalBatteryVoltage, original[BatteryVoltage]);
}

TEST_F(KdxFiles, UnreadableFileLeavesSetAndContextUnchanged) {
  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  const ConfigRecordSet before = s;
  ConfigContext ctx;
  // A value set beforehand, so that a failed read that touched the context would be noticed.
  ctx.NominalBatteryVoltage = 180;
  for (const std::string& path : {Path("missing.kdx"), dir_}) {
    const KdxReadOutcome r = ReadKdxFile(path, s, ctx);
    EXPECT_FALSE(r.ok()) << path;
    EXPECT_FALSE(r.detail.empty());
    EXPECT_TRUE(s == before);
    EXPECT_EQ(ctx.NominalBatteryVoltage, 180);
  }
}

// An empty name has a result of its own. A missing folder and a path that is itself a folder both
// give CannotOpen, and the missing folder must also come with a reason in detail.
TEST_F(KdxFiles, WriteErrors) {
  ConfigRecordSet s;
  EXPECT_EQ(WriteKdxFile("", s, kTime).result, KdxWriteResult::EmptyName);
  const KdxWriteOutcome r = WriteKdxFile(Path("no/such/folder/x.kdx"), s, kTime);
  EXPECT_EQ(r.result, KdxWriteResult::CannotOpen);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(WriteKdxFile(dir_, s, kTime).result, KdxWriteResult::CannotOpen);  // a folder
}

TEST_F(KdxFiles, KeepExistingNeverReplaces) {
  const std::string path = Path("keep.kdx");
  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  ASSERT_TRUE(WriteKdxFile(path, s, kTime, KdxWriteMode::KeepExisting).ok());
  EXPECT_EQ(Slurp(path), FormatKdx(s, kTime));
  EXPECT_EQ(WriteKdxFile(path, OddSet(), kTime, KdxWriteMode::KeepExisting).result,
            KdxWriteResult::Exists);
  EXPECT_EQ(Slurp(path), FormatKdx(s, kTime));
  // The link's target does not exist, so a check that follows links would call the name free. The
  // name is taken all the same and must give Exists.
  const std::string dangling = Path("dangling.kdx");
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(WriteKdxFile(dangling, s, kTime, KdxWriteMode::KeepExisting).result,
            KdxWriteResult::Exists);
  // The two entries are the file and the link. The link's target "nowhere" must not have been
  // created either.
  EXPECT_EQ(Entries().size(), 2u);  // no temporary left behind
}

TEST_F(KdxFiles, FailedWriteKeepsTheOldFile) {
  const std::string path = Path("keep.kdx");
  ConfigRecordSet old;
  ApplyDefaults(old, 1);
  ASSERT_TRUE(WriteKdxFile(path, old, kTime).ok());
  const std::string before = Slurp(path);

  // Let the next write fail part-way: a file size limit smaller than the file makes write()
  // fail with EFBIG (also for root, unlike a read-only folder).
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default. With the signal ignored, write() returns the error and
  // the save can clean up.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit and leaves the hard one, so the old value can be set again afterwards.
  // The 257 rows alone need 257 * 15 = 3855 bytes, well over 1000.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const KdxWriteOutcome r = WriteKdxFile(path, OddSet(), kTime);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  // A write that fails after the open succeeded is reported as CannotOpen too.
  EXPECT_EQ(r.result, KdxWriteResult::CannotOpen);
  EXPECT_EQ(Slurp(path), before);
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.kdx"});  // temporary removed
}

TEST_F(KdxFiles, ReplacingKeepsPermissionsAndFollowsLinks) {
  const std::string path = Path("perm.kdx");
  ConfigRecordSet s;
  ApplyDefaults(s, 0);
  ASSERT_TRUE(WriteKdxFile(path, s, kTime).ok());
  // chmod is not subject to the umask, so the file has exactly 0640 before it is replaced. The new
  // content must not bring a mode of its own.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteKdxFile(path, OddSet(), kTime).ok());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Slurp(path), FormatKdx(OddSet(), kTime));

  const std::string link = Path("link.kdx");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteKdxFile(link, s, kTime).ok());
  struct stat lst;
  // lstat looks at the link itself, where stat would follow it. Saving through the link must
  // change its target and leave the link in place.
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(Slurp(path), FormatKdx(s, kTime));
}

TEST_F(KdxFiles, HugeFileReadsOnlyWhatTheFormatCanUse) {
  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  const std::string path = Path("big.kdx");
  {
    std::ofstream f(path, std::ios::binary);
    f << FormatKdx(s, kTime);
    // Eight blocks of 1 MiB without a line break follow the 268 lines. The loader has to stop by
    // itself and not take in the whole file.
    const std::string junk(1 << 20, 'j');
    for (int i = 0; i < 8; ++i) f << junk;
  }
  std::string text;
  ASSERT_TRUE(LoadKdxText(path, text));
  // The bound is 268 lines of at most 1000 bytes: 999 characters and the LF of a CR LF that
  // straddles the limit.
  EXPECT_LE(text.size(), 268u * 1000u);
  ConfigRecordSet back;
  ConfigContext ctx;
  ASSERT_TRUE(ReadKdxFile(path, back, ctx).ok());
  EXPECT_TRUE(back == s);
}

TEST(KdxCompleteness, WholeFilesPassWhateverTheirSumAndDamagedOnesSayWhatIsMissing) {
  ConfigRecordSet downloaded;
  ApplyDefaults(downloaded, 1);
  downloaded[ModelCode] = 0x2101;
  downloaded.RecordSum = RowSumOf(downloaded);
  const std::string whole = FormatKdx(downloaded, kTime);
  // Line n (1-based) of the whole text begins at starts[n - 1].
  std::vector<std::size_t> starts{0};
  // Ends with one entry more than there are lines: the last is the end of the text, behind the
  // final LF.
  for (std::size_t at = whole.find('\n'); at != std::string::npos; at = whole.find('\n', at + 1))
    starts.push_back(at + 1);
  ASSERT_EQ(starts.size(), 269u);
  // Keeps the break of line n. n may go up to 268, where the result is the whole text.
  const auto firstLines = [&](int n) { return whole.substr(0, starts[static_cast<std::size_t>(n)]); };

  KdxCompleteness r = CheckKdxCompleteness(whole);
  EXPECT_TRUE(r.complete());
  EXPECT_FALSE(r.editedSinceSum());
  EXPECT_EQ(r.lines, 268);
  EXPECT_EQ(r.rows, 256);
  EXPECT_EQ(KdxCompletenessProblem(r, "a.kdx"), "");

  // The sum row holds the sum of the last download: a file made from the defaults (65535, no
  // download behind it) and a file edited and saved after its download (the download's sum,
  // rows changed since) are whole files like any other.
  ConfigRecordSet defaults;
  ApplyDefaults(defaults, 1);
  r = CheckKdxCompleteness(FormatKdx(defaults, kTime));
  EXPECT_TRUE(r.complete());
  EXPECT_FALSE(r.editedSinceSum());
  ConfigRecordSet edited = downloaded;
  edited[BatteryLowTime] = static_cast<uint16_t>(edited[BatteryLowTime] + 2);
  r = CheckKdxCompleteness(FormatKdx(edited, kTime));
  EXPECT_TRUE(r.complete());
  EXPECT_TRUE(r.editedSinceSum());
  EXPECT_EQ(r.storedSum, downloaded.RecordSum);
  // Raising one record by 2 raises the row sum by 2, cut to 16 bits, while the stored sum stays
  // that of the download.
  EXPECT_EQ(r.rowSum, static_cast<uint16_t>(downloaded.RecordSum + 2));
  EXPECT_EQ(KdxCompletenessProblem(r, "a.kdx"), "");
  // A sum row that does not fit the records is still a complete row, so the file counts as edited
  // and not as damaged.
  r = CheckKdxCompleteness(firstLines(267) + "[256]   0   1\r\n");
  EXPECT_TRUE(r.complete());
  EXPECT_TRUE(r.editedSinceSum());

  struct Case {
    std::string text;
    const char* problem;
  } cases[] = {
      {firstLines(12), "File a.kdx is incomplete: lines 13 to 268 are missing and read as 0"},
      {firstLines(100), "File a.kdx is incomplete: lines 101 to 268 are missing and read as 0"},
      {firstLines(267), "File a.kdx is incomplete: lines 268 to 268 are missing and read as 0"},
      {firstLines(267) + "\r\n",
       "File a.kdx is damaged: the record sum row (line 268) is not a complete row"},
      {firstLines(40) + "[040]   7\r\n" + whole.substr(starts[41]),
       "File a.kdx is damaged: line 41 is not a complete record row \"[nnn] hhh lll\" (1 such lines"},
      {firstLines(40) + "\r\n" + whole.substr(starts[41]),
       "File a.kdx is damaged: line 41 is not a complete record row"},
  };
  for (const Case& c : cases) {
    r = CheckKdxCompleteness(c.text);
    EXPECT_FALSE(r.complete()) << c.problem;
    // rfind with position 0 tests the beginning alone, because the expected texts leave out the
    // end of the message.
    EXPECT_EQ(KdxCompletenessProblem(r, "a.kdx").rfind(c.problem, 0), 0u)
        << KdxCompletenessProblem(r, "a.kdx");
  }
  // A cut file still reads as the reader always did: what is missing is 0.
  ConfigRecordSet cut;
  ParseKdx(firstLines(100), cut);
  EXPECT_EQ(cut[88], downloaded[88]);
  EXPECT_EQ(cut[89], 0);
}

TEST_F(KdxFiles, ReadReportsCompletenessAndRefusesWhatIsNotARegularFile) {
  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  const std::string path = Path("cut.kdx");
  {
    std::ofstream f(path, std::ios::binary);
    f << FormatKdx(s, kTime).substr(0, 1000);
  }
  ConfigRecordSet back;
  ConfigContext ctx;
  KdxReadOutcome r = ReadKdxFile(path, back, ctx);
  // An incomplete file is still read with success; the caller learns of the gap from completeness.
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.completeness.complete());
  EXPECT_LT(r.completeness.lines, 268);

  const std::string fifo = Path("fifo.kdx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ConfigRecordSet before = back;
  // Opening a FIFO without a writer would normally wait, and /dev/zero has no end, so the file
  // type has to be found out without blocking.
  for (const std::string& p : {fifo, std::string("/dev/zero"), dir_}) {
    r = ReadKdxFile(p, back, ctx);  // returns at once: nothing blocks on the FIFO
    EXPECT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.detail.rfind("not a regular file", 0), 0u) << r.detail;
    EXPECT_TRUE(back == before);
  }
}

TEST_F(KdxFiles, TemporaryFilesOfAnInterruptedSaveAreRemovedByTheNextSave) {
  // A process that is gone: a child that has ended and been reaped.
  const pid_t gone = ::fork();
  // _exit leaves the child at once, without running the parent's exit handlers or writing its
  // buffered output a second time.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // The name carries the id of the process that made it. The child had to be waited for first,
  // because an ended child keeps its id until then. The file belongs to other.kdx, so saving a.kdx
  // cleans up for the folder and not just for its own name.
  const std::string stale = Path(".other.kdx.tmp" + std::to_string(gone) + "-3");
  // The parent process waits for this one, so its id is in use and its temporary must stay.
  const std::string live = Path(".other.kdx.tmp" + std::to_string(::getppid()) + "-0");
  const std::string unrelated = Path(".notes.tmp-x");
  for (const std::string& p : {stale, live, unrelated}) std::ofstream(p) << "partial";

  ConfigRecordSet s;
  ApplyDefaults(s, 1);
  // Fixes the mode a new file gets: 0666 without the bits of 022 is 0644.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(WriteKdxFile(Path("a.kdx"), s, kTime).ok());
  ::umask(old);
  EXPECT_EQ(::access(stale.c_str(), F_OK), -1);  // its process is gone
  EXPECT_EQ(::access(live.c_str(), F_OK), 0);    // its process still runs
  EXPECT_EQ(::access(unrelated.c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("a.kdx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // a new file gets the usual mode once complete
}

}  // namespace
}  // namespace marvolen

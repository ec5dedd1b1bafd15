/*
 * Pins down the byte layout of request and reply frames and the rules by which a received one is
 * accepted. A frame is STX, six header characters ending in a two-character data length, the data,
 * four check characters and ETX, so it takes 12 bytes plus its data. Builder results are compared
 * with literal text, while the reply tests build a good frame, damage a copy and look at the
 * verdict of ValidateReply. Where the log line matters, a LogCapture has to exist before the call
 * that writes it.
 */
#include "link/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "base/debug_log.h"
#include "tests/support/log_capture.h"

namespace marvolen {
namespace {

std::string Text(const Frame& f) { return std::string(f.begin(), f.end()); }
// Adds only STX and ETX; the four check characters have to be part of the inner text already.
std::string Framed(const std::string& inner) { return "\x02" + inner + "\x03"; }

TEST(FrameCrc, WorkedExampleAndKeepAliveFrame) {
  // The literal is split because a hex escape swallows every hex digit that follows it, so
  // "\x0201" would not be STX and "01".
  const std::string bytes = "\x02" "01DS00";
  // The CRC runs from the STX through the last character before the check field. Its value 0xF380
  // is then sent as "?380", the bytes 0x3F 0x33 0x38 0x30 below.
  EXPECT_EQ(FrameCrc(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0xF380);
  const Frame keepAlive = FixedRequestFrame(FixedMeasurements);
  const Frame expected = {0x02, '0', '1', 'D', 'S', '0', '0', 0x3F, 0x33, 0x38, 0x30, 0x03};
  EXPECT_EQ(keepAlive, expected);
}

// Each nibble is sent as '0' plus its value, so 10 becomes ':' and 15 becomes '?'. Ordinary hex
// letters are accepted in either case by HexToNibbleText, but ParseNibbles rejects them, and empty
// text too.
TEST(Nibbles, DigitsAboveNineAreThePunctuationAfterNine) {
  EXPECT_EQ(NibbleText(0xF380, 4), "?380");
  EXPECT_EQ(NibbleText(10, 2), "0:");
  EXPECT_EQ(HexToNibbleText("1aBf"), "1:;?");
  EXPECT_EQ(ParseNibbles("0:"), 10u);
  EXPECT_EQ(ParseNibbles("?380"), 0xF380u);
  EXPECT_FALSE(ParseNibbles("0A"));
  EXPECT_FALSE(ParseNibbles(""));
}

// Every fixed request, byte for byte (check fields computed independently once and kept here).
TEST(BuildFixedRequest, AllNine) {
  struct Case {
    int kind;
    std::string inner;
  };
  const Case cases[] = {
      {0, "01TB03???"}, {1, "01TC00"},    {2, "01DS00"},    {3, "01CF010"},     {4, "01CF01R"},
      {5, "01TB03005"}, {6, "01DE00"},    {7, "01RS00"},    {8, "01GM041005"},
  };
  for (const Case& c : cases) {
    std::uint8_t out[32] = {};
    const std::size_t n = BuildFixedRequest(c.kind, out);
    SCOPED_TRACE(c.inner);
    ASSERT_EQ(n, 12 + c.inner.size() - 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 1 + c.inner.size()), "\x02" + c.inner);
    EXPECT_EQ(out[n - 1], kEtx);
    // The last five bytes are the four check characters and the ETX, which the CRC leaves out.
    const std::uint16_t crc = FrameCrc(out, n - 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + n - 5, 4), NibbleText(crc, 4));
  }
  std::uint8_t untouched[16] = {0xAA};
  // 9 and -1 lie just outside the known kinds 0 to 8; both must return 0 and leave the caller's
  // first byte as it was.
  EXPECT_EQ(BuildFixedRequest(9, untouched), 0u);
  EXPECT_EQ(BuildFixedRequest(-1, untouched), 0u);
  EXPECT_EQ(untouched[0], 0xAA);
}

// Length fields use nibble text as well: "0:" announces ten data bytes, four of address and six of
// password. Record 58 is 0x3A and so ends its address in "3:". RequestST writes its numbers as
// decimal pairs, 24 as "24", whereas RequestCFStart writes nibbles, 0x1A as "1:".
TEST(Requests, GoldenFrames) {
  const std::uint8_t password[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  const std::uint8_t spaces[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  struct Case {
    Frame frame;
    std::string head;  // everything before the check field
    std::size_t length;
  };
  const Case cases[] = {
      {RequestGI(), "\x02" "01GI00", 12},
      {RequestGE(), "\x02" "01GE00", 12},
      {RequestGN(), "\x02" "01GN00", 12},
      {RequestRecordRead(58), "\x02" "01GM04103:", 16},
      {RequestRecordRead(255), "\x02" "01GM0410??", 16},
      {RequestGM(kPasswordAddress), "\x02" "01GM0430;1", 16},
      {RequestRecordWrite(7, 0xFFE6), "\x02" "01SM081007?" "?>6", 20},
      {RequestSMPair(0x2048, 0, 0), "\x02" "01SM0<204800000000", 24},
      {RequestSMPassword(password), "\x02" "01SM0:30;1abcdef", 22},
      {RequestSL(spaces), "\x02" "01SL0:3001      ", 22},
      {RequestLogout(), "\x02" "01SL0:0000000000", 22},
      {RequestSB(), "\x02" "01SB011", 13},
      {RequestST(5, 6, 24, 13, 7, 9), "\x02" "01ST0<050624130709", 24},
      {RequestGT(), "\x02" "01GT00", 12},
      {RequestRA(), "\x02" "01RA00", 12},
      {RequestRS(), "\x02" "01RS00", 12},
      {RequestDS(), "\x02" "01DS00", 12},
      {RequestTB("005"), "\x02" "01TB03005", 15},
      {RequestTB("???"), "\x02" "01TB03???", 15},
      {RequestTC(), "\x02" "01TC00", 12},
      {RequestTP(), "\x02" "01TP00", 12},
      {RequestCFStop(), "\x02" "01CF010", 13},
      {RequestCFStatus(), "\x02" "01CF01R", 13},
      {RequestCFStart(0x1A, 0x0B2C, 0x3D), "\x02" "01CF0911:0;2<3=", 21},
      {RequestCR("12345678"), "\x02" "01CR0812345678", 20},
      {RequestHR(true), "\x02" "01HR011", 13},
      {RequestHR(false), "\x02" "01HR012", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.substr(1));
    ASSERT_EQ(c.frame.size(), c.length);
    EXPECT_EQ(Text(c.frame).substr(0, c.head.size()), c.head);
    EXPECT_EQ(c.frame.back(), kEtx);
  }
  // The table above leaves the check field out, so these two frames are compared whole.
  EXPECT_EQ(Text(RequestGI()), Framed("01GI000151"));
  EXPECT_EQ(Text(RequestDS()), Framed("01DS00?380"));
}

// A reply "10" + marker + reason + data with a correct CRC.
Frame Reply(const std::string& data, char marker = '0', char reason = '0') {
  // The braces make a string of two characters; with parentheses the first argument would be taken
  // as a repeat count.
  return BuildReply(std::string{marker, reason}, data);
}

TEST(ValidateReply, CountRule) {
  LogCapture log;
  const Frame refusal = Reply("", static_cast<char>(kNak), '6');
  // A refusal has no data and is 12 bytes long whatever was asked, so it must pass for every
  // expected length.
  for (std::size_t expected : {68u, 70u, 140u, 16u}) {
    EXPECT_EQ(ValidateReply(refusal.data(), refusal.size(), expected), ReplyCheck::Accepted) << expected;
  }
  const Frame word = Reply("1234");
  EXPECT_EQ(ValidateReply(word.data(), word.size(), 16), ReplyCheck::Accepted);
  // 20 bytes whose length field says 4 where 16 were expected.
  Frame twenty = word;
  // Inserted before the ETX, so the frame still ends properly and only the count is wrong: the
  // length field promises 12 + 4 = 16 bytes and 20 are there.
  twenty.insert(twenty.end() - 1, {'0', '0', '0', '0'});
  EXPECT_EQ(ValidateReply(twenty.data(), twenty.size(), 16), ReplyCheck::BadCount);
  EXPECT_NE(log.Text().find("Serial Error: Number of readed byte 20 [16]"), std::string::npos);
  // Length field "0:" means ten data bytes.
  const Frame ten = Reply("0123456789");
  EXPECT_EQ(ten.size(), 22u);
  // A size other than the expected one is accepted when the frame's own length field explains it,
  // here 12 + 10 = 22 against 70.
  EXPECT_EQ(ValidateReply(ten.data(), ten.size(), 70), ReplyCheck::Accepted);
}

TEST(ValidateReply, IdentityReplyIsNotChecked) {
  Frame identity = Reply(std::string(56, 'x'));
  ASSERT_EQ(identity.size(), 68u);
  // Spoils the last check character, just before the ETX. A 68-byte reply is accepted all the
  // same, so damage to it goes unnoticed here.
  identity[identity.size() - 2] ^= 0x01;
  EXPECT_EQ(ValidateReply(identity.data(), identity.size(), 68), ReplyCheck::Accepted);
}

TEST(ValidateReply, EventBlockIsCheckedBySumNotCrc) {
  LogCapture log;
  std::string data(128, '\0');
  for (int i = 0; i < 128; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 3);
  // The length field "80" is nibble text for 128, and 7 + 128 + 4 + 1 makes the 140 bytes.
  Frame block = {kStx, '1', '0', '0', '0', '8', '0'};
  block.insert(block.end(), data.begin(), data.end());
  // The sum covers the 128 data bytes alone, starting after the seven header bytes, unlike the
  // CRC, which starts at the STX.
  const std::string sum = NibbleText(FrameSum16(block.data() + 7, 128), 4);
  block.insert(block.end(), sum.begin(), sum.end());
  block.push_back(kEtx);
  ASSERT_EQ(block.size(), 140u);
  // Were the sum and the CRC equal by chance, acceptance would not show which of them had been
  // checked.
  ASSERT_NE(ReceivedCheckValue(block.data(), block.size()), FrameCrc(block.data(), 135));
  EXPECT_EQ(ValidateReply(block.data(), block.size(), 140), ReplyCheck::Accepted);

  // Index 10 lies inside the data, so the header and the count stay valid and only the sum can
  // fail.
  block[10] ^= 0x40;
  EXPECT_EQ(ValidateReply(block.data(), block.size(), 140), ReplyCheck::BadSum);
  const unsigned received = ReceivedCheckValue(block.data(), block.size());
  const unsigned computed = FrameSum16(block.data() + 7, 128);
  char line[128];
  std::snprintf(line, sizeof line, "\n\rBAD Checksum: Suma: %u[%XH]  Checksum: %u[%XH]  ", received,
                received, computed, computed);
  EXPECT_NE(log.Text().find(line), std::string::npos);
  EXPECT_NE(log.Text().find("Serial Error: bad checksum"), std::string::npos);
}

TEST(ValidateReply, BadCrcLogLine) {
  LogCapture log;
  Frame word = Reply("1234");
  // Turns the data "1234" into "1934"; the length is unchanged, so the count check passes and the
  // CRC check is reached.
  word[8] = '9';
  EXPECT_EQ(ValidateReply(word.data(), word.size(), 16), ReplyCheck::BadCrc);
  const unsigned received = ReceivedCheckValue(word.data(), word.size());
  const unsigned computed = FrameCrc(word.data(), word.size() - 5);
  char line[128];
  std::snprintf(line, sizeof line, "\n\rBAD CRC: Suma: %u[%XH]  CRC_Word: %u[%XH]  ", received,
                received, computed, computed);
  EXPECT_NE(log.Text().find(line), std::string::npos);
  EXPECT_NE(log.Text().find("Serial Error: bad CRC"), std::string::npos);
}

TEST(ValidateReply, TooShortForAFrameIsACountError) {
  const std::uint8_t bytes[5] = {kStx, '1', '0', '0', '0'};
  // The count equals the expected one and must still fail, because five bytes cannot hold even an
  // empty 12-byte frame.
  EXPECT_EQ(ValidateReply(bytes, 5, 5), ReplyCheck::BadCount);
  EXPECT_EQ(ValidateReply(bytes, 0, 16), ReplyCheck::BadCount);
}

TEST(ScanFrame, CompleteByOwnLengthField) {
  const Frame word = Reply("1234");
  // Every proper prefix, the empty one included, asks for more bytes rather than being judged
  // invalid.
  for (std::size_t n = 0; n < word.size(); ++n)
    EXPECT_EQ(ScanFrame(word.data(), n).state, FrameScan::Incomplete) << n;
  Frame more = word;
  // The start of a next frame must not be counted in: the reported length stays 16, which tells
  // the caller where that frame begins.
  more.push_back(kStx);
  const FrameScanResult r = ScanFrame(more.data(), more.size());
  EXPECT_EQ(r.state, FrameScan::Complete);
  EXPECT_EQ(r.length, 16u);
  const std::uint8_t junk[] = {'x', kStx};
  EXPECT_EQ(ScanFrame(junk, 2).state, FrameScan::Invalid);
  Frame noEtx = word;
  // Once the announced length has arrived, a last byte other than ETX makes the frame invalid;
  // more bytes could not mend it.
  noEtx.back() = 'x';
  EXPECT_EQ(ScanFrame(noEtx.data(), noEtx.size()).state, FrameScan::Invalid);
}

TEST(PasswordMasking, LoginAndPasswordWriteAndRead) {
  const std::uint8_t pw[6] = {1, 2, 3, 4, 5, 6};
  const Frame login = RequestSL(pw);
  MaskRange m = PasswordBytesOfRequest(login.data(), login.size());
  // The password bytes and the four check characters after them, up to the ETX.
  EXPECT_EQ(m.first, 11u);
  EXPECT_EQ(m.first + m.count, login.size() - 1);
  EXPECT_EQ(m.count, 6u + 4u);
  const Frame write = RequestSMPassword(pw);
  m = PasswordBytesOfRequest(write.data(), write.size());
  EXPECT_EQ(m.first, 11u);
  EXPECT_EQ(m.first + m.count, write.size() - 1);
  const Frame record = RequestRecordWrite(3, 240);
  EXPECT_EQ(PasswordBytesOfRequest(record.data(), record.size()).count, 0u);
  const Frame read = RequestGM(kPasswordAddress);
  EXPECT_TRUE(IsPasswordRead(read.data(), read.size()));
  // Same request form as the password read, so only the address can tell them apart.
  const Frame other = RequestRecordRead(0);
  EXPECT_FALSE(IsPasswordRead(other.data(), other.size()));
}

}  // namespace
}  // namespace marvolen

namespace marvolen {
namespace {

TEST(ReplyFrames, BuiltAsTheDeviceSendsThem) {
  const Frame word = BuildReply("GM", "1234");
  ASSERT_EQ(word.size(), 16u);
  EXPECT_EQ(std::string(word.begin(), word.begin() + 11), std::string("\x02") + "10GM041234");
  EXPECT_EQ(word.back(), kEtx);
  EXPECT_EQ(ValidateReply(word.data(), word.size(), 16), ReplyCheck::Accepted);
  const Frame refusal = BuildRefusal('6');
  ASSERT_EQ(refusal.size(), 12u);
  // The refusal puts 0x15 and the reason where other replies have their two letters, followed by
  // the length "00".
  EXPECT_EQ(std::string(refusal.begin(), refusal.begin() + 7), std::string("\x02") + "10\x15" "600");
  EXPECT_EQ(RefusalReason(refusal.data(), refusal.size()), '6');
}

}  // namespace
}  // namespace marvolen

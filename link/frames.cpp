/*
 * Builds the protocol's frames, computes and compares their check values, and judges received
 * bytes. A frame starts with Header, takes its data and is closed by Seal with the CRC; GI alone
 * appends a byte sum instead. On the receiving side, ValidateReply judges a finished reply against
 * an expected length, while ScanFrame looks for one frame at the start of a growing buffer. The
 * last functions locate password bytes for masking in the trace. Nothing here keeps state between
 * calls.
 */
#include "link/frames.h"

#include <cstdio>

#include "base/debug_log.h"

namespace marvolen {

// Fills the text from the right, one nibble per character: 0x2B with two digits gives "2;". Digits
// that do not fit are dropped, so 0x123 with two digits gives "23".
std::string NibbleText(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>(NibbleChar(value & 0xF));
    value >>= 4;
  }
  return text;
}

// The text "1F" becomes "1?", since F maps to 0x3F.
std::string HexToNibbleText(std::string_view hex) {
  std::string text(hex);
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(0x3A + (c - 'A'));
    else if (c >= 'a' && c <= 'f') c = static_cast<char>(0x3A + (c - 'a'));
  }
  return text;
}

std::optional<std::uint32_t> ParseNibbles(std::string_view text) {
  // Eight nibbles fill the 32-bit value; a ninth would push the first one out.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = NibbleValue(static_cast<std::uint8_t>(c));
    if (digit < 0 || digit > 15) return std::nullopt;
    // For "1:" the value goes from 1 to 1 * 16 + 10 = 26.
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Table-free, byte-wise form of the reflected CCITT CRC (polynomial 0x8408), with its own start
// value and no final inversion. The loop starts at 1 to leave out STX, so a count of 0 or 1
// returns the start value.
std::uint16_t FrameCrc(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = kCrcInitial;
  for (std::size_t i = 1; i < count; ++i) {
    unsigned x = (bytes[i] ^ crc) & 0xFFu;
    // Masked to eight bits, because bits carried above the low byte would spoil the shifts in the
    // next line.
    x ^= (x << 4) & 0xFFu;
    crc = static_cast<std::uint16_t>((x << 8) ^ (x << 3) ^ (x >> 4) ^ (crc >> 8));
  }
  return crc;
}

std::uint16_t FrameSum16(const std::uint8_t* bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<std::uint16_t>(sum);
}

// The characters "0151" give 1 * 256 + 5 * 16 + 1 = 337, or 0x151. The last byte is skipped as the
// ETX without being looked at.
std::uint16_t ReceivedCheckValue(const std::uint8_t* reply, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t* c = reply + size - 5;
  // Each character is taken as c - 0x30 whatever it is; the result wraps to 16 bits.
  const int value = (c[0] - 0x30) * 4096 + (c[1] - 0x30) * 256 + (c[2] - 0x30) * 16 + (c[3] - 0x30);
  return static_cast<std::uint16_t>(value);
}

bool CheckFrameSum(const std::uint8_t* reply, std::size_t size, SumKind kind) {
  // Twelve bytes is a frame without data; it also keeps size - 5 from falling below the data
  // offset 7.
  if (size < 12) return false;
  const unsigned received = ReceivedCheckValue(reply, size);
  if (kind == SumKind::Sum) {
    // For the 140-byte event block the end is 135, which covers its 128 data bytes; a shorter
    // frame is summed up to its check field.
    const std::size_t end = size < 135 ? size - 5 : 135;
    const unsigned sum = FrameSum16(reply + 7, end - 7);
    if (received == sum) return true;
    DebugLogF("\n\rBAD Checksum: Suma: %u[%XH]  Checksum: %u[%XH]  ", received, received, sum, sum);
    return false;
  }
  const unsigned crc = FrameCrc(reply, size - 5);
  if (received == crc) return true;
  DebugLogF("\n\rBAD CRC: Suma: %u[%XH]  CRC_Word: %u[%XH]  ", received, received, crc, crc);
  return false;
}

namespace {

// Appends the CRC check field and ETX to a frame that holds STX .. data.
Frame& Seal(Frame& frame) {
  // The CRC must be taken before anything is appended, as it covers just the header and the data.
  const std::string check = NibbleText(FrameCrc(frame.data(), frame.size()), 4);
  frame.insert(frame.end(), check.begin(), check.end());
  frame.push_back(kEtx);
  return frame;
}

// STX, the address ("01" for a request, "10" for a reply), the command code and the length.
Frame Header(std::string_view code, std::size_t dataLength, bool reply = false) {
  Frame frame;
  // Seven header bytes plus the four check characters and ETX that follow the data, so sealing
  // needs no reallocation.
  frame.reserve(12 + dataLength);
  frame.push_back(kStx);
  frame.push_back(reply ? '1' : '0');
  frame.push_back(reply ? '0' : '1');
  frame.insert(frame.end(), code.begin(), code.end());
  // Two nibble characters carry at most 255, so data must not be longer than that.
  const std::string length = NibbleText(static_cast<std::uint32_t>(dataLength), 2);
  frame.insert(frame.end(), length.begin(), length.end());
  return frame;
}

// Takes the data's tail as bytes, not text, since encoded password bytes may have any value. With
// a four-character prefix they start at offset 7 + 4 = 11, where PasswordBytesOfRequest expects
// them.
Frame RawRequest(std::string_view code, std::string_view prefix, const std::uint8_t* raw,
                 std::size_t rawCount) {
  Frame frame = Header(code, prefix.size() + rawCount);
  frame.insert(frame.end(), prefix.begin(), prefix.end());
  frame.insert(frame.end(), raw, raw + rawCount);
  return Seal(frame);
}

struct FixedText {
  const char* code;
  const char* data;
};
// Indexed by the FixedRequest values, so the order of the entries must match that enum.
constexpr FixedText kFixed[] = {
    {"TB", "???"}, {"TC", ""}, {"DS", ""}, {"CF", "0"}, {"CF", "R"},
    {"TB", "005"}, {"DE", ""}, {"RS", ""}, {"GM", "1005"},
};

}  // namespace

Frame BuildRequest(std::string_view code, std::string_view data) {
  Frame frame = Header(code, data.size());
  frame.insert(frame.end(), data.begin(), data.end());
  return Seal(frame);
}

Frame BuildReply(std::string_view code, std::string_view data) {
  // A code of any other length would shift the length field and the data away from their fixed
  // offsets.
  Frame frame = Header(code.size() == 2 ? code : std::string_view("00"), data.size(), true);
  frame.insert(frame.end(), data.begin(), data.end());
  return Seal(frame);
}

Frame BuildRefusal(char reason) {
  // NAK lands at offset 3 and the reason at offset 4, where IsRefusal and RefusalReason look. The
  // array has no terminating zero, hence the explicit length below.
  const char code[2] = {static_cast<char>(kNak), reason};
  return BuildReply(std::string_view(code, 2), "");
}

std::size_t BuildFixedRequest(int kind, std::uint8_t* out) {
  if (kind < 0 || kind > 8) return 0;
  const Frame frame = BuildRequest(kFixed[kind].code, kFixed[kind].data);
  for (std::size_t i = 0; i < frame.size(); ++i) out[i] = frame[i];
  return frame.size();
}

Frame FixedRequestFrame(int kind) {
  // The longest fixed request, GM with "1005", takes 12 + 4 = 16 bytes and fills the buffer
  // exactly; a longer table entry needs a larger one. An unknown kind gives an empty frame.
  std::uint8_t buffer[16];
  const std::size_t n = BuildFixedRequest(kind, buffer);
  return Frame(buffer, buffer + n);
}

Frame RequestGI() {
  Frame frame = Header("GI", 0);
  // Sums the six bytes after STX: 48 + 49 + 71 + 73 + 48 + 48 = 337, which is 0x151 and travels as
  // "0151".
  const std::string check = NibbleText(FrameSum16(frame.data() + 1, frame.size() - 1), 4);
  frame.insert(frame.end(), check.begin(), check.end());
  frame.push_back(kEtx);
  return frame;
}

Frame RequestGE() { return BuildRequest("GE", ""); }
Frame RequestGN() { return BuildRequest("GN", ""); }
// The password address 0x30B1 travels as "30;1".
Frame RequestGM(std::uint16_t address) { return BuildRequest("GM", NibbleText(address, 4)); }
Frame RequestSM(std::uint16_t address, std::uint16_t value) {
  return BuildRequest("SM", NibbleText(address, 4) + NibbleText(value, 4));
}
Frame RequestSMPair(std::uint16_t address, std::uint16_t first, std::uint16_t second) {
  return BuildRequest("SM", NibbleText(address, 4) + NibbleText(first, 4) + NibbleText(second, 4));
}
Frame RequestSMPassword(const std::uint8_t bytes[6]) {
  return RawRequest("SM", NibbleText(kPasswordAddress, 4), bytes, 6);
}
Frame RequestSL(const std::uint8_t bytes[6]) { return RawRequest("SL", "3001", bytes, 6); }
// Logout is an SL whose ten data characters are zeros, the same length as a login, so the trace
// masking treats it like one.
Frame RequestLogout() { return BuildRequest("SL", "0000000000"); }
Frame RequestSB() { return BuildRequest("SB", "1"); }
Frame RequestST(unsigned day, unsigned month, unsigned year2, unsigned hour, unsigned minute,
                unsigned second) {
  char data[32];
  // The remainders hold each field to two digits, so the data is always 12 characters: 5 March
  // 2024, 14:07:09 gives "050324140709".
  std::snprintf(data, sizeof data, "%02u%02u%02u%02u%02u%02u", day % 100, month % 100, year2 % 100,
                hour % 100, minute % 100, second % 100);
  return BuildRequest("ST", data);
}
Frame RequestGT() { return BuildRequest("GT", ""); }
Frame RequestRA() { return BuildRequest("RA", ""); }
Frame RequestRS() { return FixedRequestFrame(FixedStatus); }
Frame RequestDS() { return FixedRequestFrame(FixedMeasurements); }
Frame RequestTB(std::string_view data) { return BuildRequest("TB", data); }
Frame RequestTC() { return FixedRequestFrame(FixedTestCancel); }
Frame RequestTP() { return BuildRequest("TP", ""); }
Frame RequestCFStop() { return FixedRequestFrame(FixedChargeStop); }
Frame RequestCFStatus() { return FixedRequestFrame(FixedChargeStatus); }
// Time 10, voltage 540 (0x21C) and current 5 give the data "10:021<05".
Frame RequestCFStart(unsigned time, unsigned voltage, unsigned current) {
  return BuildRequest("CF", "1" + NibbleText(time, 2) + NibbleText(voltage, 4) + NibbleText(current, 2));
}
Frame RequestCR(std::string_view eightChars) { return BuildRequest("CR", eightChars); }
Frame RequestHR(bool first) { return BuildRequest("HR", first ? "1" : "2"); }

// The two characters are not checked, so one below '0' can make the result negative; callers must
// test the sign before using it as a size.
int FrameLengthField(const std::uint8_t* bytes, std::size_t size) {
  if (size < 7) return -1;
  return NibbleValue(bytes[5]) * 16 + NibbleValue(bytes[6]);
}

// A reply may have the expected length or the length its own field states. That lets a 12-byte
// refusal through when 70 bytes were expected: its length field is 0, and 12 + 0 matches.
ReplyCheck ValidateReply(const std::uint8_t* reply, std::size_t received, std::size_t expected) {
  const int lengthField = FrameLengthField(reply, received);
  const bool countOk =
      received == expected || (lengthField >= 0 && received == 12 + static_cast<std::size_t>(lengthField));
  // A frame has at least STX, header, check field and ETX; anything shorter cannot be checked.
  if (!countOk || received < 12) {
    DebugLogF("Serial Error: Number of readed byte %u [%u]\n", static_cast<unsigned>(received),
              static_cast<unsigned>(expected));
    return ReplyCheck::BadCount;
  }
  // The check is chosen by the bytes received, not by those expected, so a 12-byte refusal of a GI
  // still has its CRC compared.
  if (received == kIdentityReplyBytes) return ReplyCheck::Accepted;
  if (received == kEventBlockReplyBytes) {
    if (CheckFrameSum(reply, received, SumKind::Sum)) return ReplyCheck::Accepted;
    DebugLog("Serial Error: bad checksum\n");
    return ReplyCheck::BadSum;
  }
  if (CheckFrameSum(reply, received, SumKind::Crc)) return ReplyCheck::Accepted;
  DebugLog("Serial Error: bad CRC\n");
  return ReplyCheck::BadCrc;
}

// Checks only the framing, not the check value. An Invalid result asks the caller to drop a single
// byte, so that scanning again can find an STX further on.
FrameScanResult ScanFrame(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return {FrameScan::Incomplete, 0};
  if (bytes[0] != kStx) return {FrameScan::Invalid, 1};
  if (size < 7) return {FrameScan::Incomplete, 0};
  const int n0 = NibbleValue(bytes[5]);
  const int n1 = NibbleValue(bytes[6]);
  if (n0 < 0 || n0 > 15 || n1 < 0 || n1 > 15) return {FrameScan::Invalid, 1};
  // A length field of "0:" means 10 data bytes and a frame of 22.
  const std::size_t length = 12 + static_cast<std::size_t>(n0 * 16 + n1);
  if (size < length) return {FrameScan::Incomplete, 0};
  if (bytes[length - 1] != kEtx) return {FrameScan::Invalid, 1};
  return {FrameScan::Complete, length};
}

// The view points into the caller's buffer and is valid only as long as that is. If the field says
// 5 but only 9 bytes are there, the view holds 2.
std::string_view FrameData(const std::uint8_t* bytes, std::size_t size) {
  const int n = FrameLengthField(bytes, size);
  if (n <= 0 || size <= 7) return {};
  std::size_t count = static_cast<std::size_t>(n);
  if (7 + count > size) count = size - 7;
  return std::string_view(reinterpret_cast<const char*>(bytes) + 7, count);
}

namespace {
bool HasCode(const std::uint8_t* frame, std::size_t size, char a, char b) {
  return size >= 12 && frame[3] == a && frame[4] == b;
}
// The address is the first four data characters, at offsets 7 to 10.
bool AddressIsPassword(const std::uint8_t* frame, std::size_t size) {
  return size >= 11 && std::string_view(reinterpret_cast<const char*>(frame) + 7, 4) ==
                           NibbleText(kPasswordAddress, 4);
}
}  // namespace

MaskRange PasswordBytesOfRequest(const std::uint8_t* frame, std::size_t size) {
  // Seventeen bytes are the least that reach the last password byte at offset 16.
  if (size < 17) return {};
  const bool password = HasCode(frame, size, 'S', 'L') ||
                        (HasCode(frame, size, 'S', 'M') && AddressIsPassword(frame, size));
  if (!password) return {};
  // The six password bytes and, after them, the four check characters up to the ETX: the check
  // is computed over the password and would give away its sum.
  const std::size_t end = frame[size - 1] == kEtx ? size - 1 : size;
  // A login frame has 22 bytes with ETX at 21, so the range is {11, 10}: six password bytes and
  // four check characters.
  return {11, end - 11};
}

MaskRange PasswordBytesOfReply(const std::uint8_t* reply, std::size_t size) {
  const std::size_t first = kPasswordReplyMask.first;
  if (size <= first) return {};
  // Without a closing ETX the mask runs to the end, so a truncated reply shows no password
  // characters. A full 24-byte reply gives {7, 16}.
  const std::size_t end = reply[size - 1] == kEtx ? size - 1 : size;
  return {first, end > first ? end - first : 0};
}

// Looks at the request, because the reply to it does not repeat the address; the caller has to
// keep the answer until the reply arrives.
bool IsPasswordRead(const std::uint8_t* frame, std::size_t size) {
  return HasCode(frame, size, 'G', 'M') && AddressIsPassword(frame, size);
}

}  // namespace marvolen

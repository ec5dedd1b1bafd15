// Request and reply frames of the device protocol, their check values, the fixed requests and
// the builders of every request the tool sends.
//
// Request:  STX "01" <2-letter code> <length N, 2 nibble chars> <N data bytes> <check, 4 nibble
//           chars> ETX                                                     (12 + N bytes)
// Reply:    STX "10" <NAK 0x15 or any other byte> <reason> <length N> <data> <check> ETX
//
// Numbers inside frames are "nibble characters": digit v travels as the byte 0x30 + v, so 10 to
// 15 are ':' ';' '<' '=' '>' '?' and never the letters A to F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marvolen {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint16_t kCrcInitial = 0x554D;

// Reply lengths the callers ask the link for.
constexpr std::size_t kAckReplyBytes = 12;
constexpr std::size_t kIdentityReplyBytes = 68;    // GI
constexpr std::size_t kDspFirmwareReplyBytes = 28; // GE
constexpr std::size_t kNominalReplyBytes = 34;     // GN
constexpr std::size_t kWordReplyBytes = 16;        // GM of one word
constexpr std::size_t kPasswordReplyBytes = 24;    // GM of the password address
constexpr std::size_t kClockReplyBytes = 24;       // GT
constexpr std::size_t kAlarmReplyBytes = 32;       // RA
constexpr std::size_t kStatusReplyBytes = 70;      // RS
constexpr std::size_t kMeasurementReplyBytes = 70; // DS
constexpr std::size_t kChargeStatusReplyBytes = 18;// CF "R"
constexpr std::size_t kEventBlockReplyBytes = 140; // HR

constexpr std::uint16_t kPasswordAddress = 0x30B1;
constexpr std::uint16_t kRecordBaseAddress = 0x1000;

using Frame = std::vector<std::uint8_t>;

// Nibble characters.
inline std::uint8_t NibbleChar(unsigned digit) { return static_cast<std::uint8_t>(0x30 + (digit & 0xF)); }
inline int NibbleValue(std::uint8_t c) { return static_cast<int>(c) - 0x30; }
// `digits` nibble characters of value, most significant first.
std::string NibbleText(std::uint32_t value, int digits);
// Maps the letters A..F (either case) of a "%02X"/"%04X" text to 0x3A..0x3F, other characters
// unchanged.
std::string HexToNibbleText(std::string_view hex);
// Reads nibble characters as one number; nullopt when a character is outside '0'..'?'.
std::optional<std::uint32_t> ParseNibbles(std::string_view text);

// CRC over count - 1 bytes after the first (callers pass the frame from STX and count = 7 + N).
std::uint16_t FrameCrc(const std::uint8_t* bytes, std::size_t count);
// Plain 16-bit sum of byte values.
std::uint16_t FrameSum16(const std::uint8_t* bytes, std::size_t count);
// Check value received in a frame: the four bytes before ETX read as nibble characters.
std::uint16_t ReceivedCheckValue(const std::uint8_t* reply, std::size_t size);

enum class SumKind { Crc, Sum };
// Compares the received check value with the sum over offsets 7..134 (Sum) or the CRC over
// size - 5 bytes (Crc); logs the mismatch line and answers false on a mismatch.
bool CheckFrameSum(const std::uint8_t* reply, std::size_t size, SumKind kind);

// The nine fixed requests.
enum FixedRequest : int {
  FixedBatteryTestToEnd = 0,  // "01TB03???"
  FixedTestCancel = 1,        // "01TC00"
  FixedMeasurements = 2,      // "01DS00", also the keep-alive
  FixedChargeStop = 3,        // "01CF010"
  FixedChargeStatus = 4,      // "01CF01R"
  FixedBatteryTestShort = 5,  // "01TB03005"
  FixedDE = 6,                // "01DE00", never sent
  FixedStatus = 7,            // "01RS00"
  FixedDischargeParameter = 8,// "01GM041005"
};
// Writes the fixed request of `kind` into out (room for at least 16 bytes) and returns its
// length; any other kind writes nothing and returns 0.
std::size_t BuildFixedRequest(int kind, std::uint8_t* out);
Frame FixedRequestFrame(int kind);

// Any request with a CRC check field: STX "01" code length data crc ETX.
Frame BuildRequest(std::string_view code, std::string_view data);
// A reply as the device builds it: STX, "10", the command code (two characters; "00" for any
// other length), the length, the data, the CRC and ETX.
Frame BuildReply(std::string_view code, std::string_view data);
// A refusal: NAK and the reason character in place of the command code, no data.
Frame BuildRefusal(char reason);

// Builders for every request of the command catalogue.
Frame RequestGI();  // check field is the byte sum "0151", not a CRC
Frame RequestGE();
Frame RequestGN();
Frame RequestGM(std::uint16_t address);
inline Frame RequestRecordRead(int record) { return RequestGM(static_cast<std::uint16_t>(kRecordBaseAddress + record)); }
Frame RequestSM(std::uint16_t address, std::uint16_t value);
inline Frame RequestRecordWrite(int record, std::uint16_t value) {
  return RequestSM(static_cast<std::uint16_t>(kRecordBaseAddress + record), value);
}
Frame RequestSMPair(std::uint16_t address, std::uint16_t first, std::uint16_t second);
// Password write to 0x30B1: six raw bytes (the encoded password, or six 0xFF to reset).
Frame RequestSMPassword(const std::uint8_t bytes[6]);
// Login with six raw bytes (the encoded password, or six spaces for the blank-password probe).
Frame RequestSL(const std::uint8_t bytes[6]);
Frame RequestLogout();
Frame RequestSB();
Frame RequestST(unsigned day, unsigned month, unsigned year2, unsigned hour, unsigned minute,
                unsigned second);
Frame RequestGT();
Frame RequestRA();
Frame RequestRS();
Frame RequestDS();
Frame RequestTB(std::string_view data);  // "005" or "???"
Frame RequestTC();
Frame RequestTP();
Frame RequestCFStop();
Frame RequestCFStatus();
// Manual charge start: "1", time (2), voltage (4) and current (2) nibble characters.
Frame RequestCFStart(unsigned time, unsigned voltage, unsigned current);
Frame RequestCR(std::string_view eightChars);
Frame RequestHR(bool first);

// Reply validation: count rule, then no check for 68 bytes, sum for 140, CRC otherwise.
// Writes the log lines of each rejection.
enum class ReplyCheck { Accepted, BadCount, BadSum, BadCrc };
ReplyCheck ValidateReply(const std::uint8_t* reply, std::size_t received, std::size_t expected);

// Length field of a frame (offsets 5 and 6 as nibble characters); -1 when fewer than 7 bytes.
int FrameLengthField(const std::uint8_t* bytes, std::size_t size);

// How far a stream of received bytes forms one frame: its own length field says 12 + N bytes
// and the last must be ETX.
enum class FrameScan { Incomplete, Complete, Invalid };
struct FrameScanResult {
  FrameScan state;
  std::size_t length;  // frame length when Complete, bytes to drop when Invalid
};
FrameScanResult ScanFrame(const std::uint8_t* bytes, std::size_t size);

// Reply helpers.
inline bool IsRefusal(const std::uint8_t* reply, std::size_t size) { return size > 3 && reply[3] == kNak; }
inline char RefusalReason(const std::uint8_t* reply, std::size_t size) {
  return size > 4 ? static_cast<char>(reply[4]) : '\0';
}
// Data bytes of a reply or request (offsets 7 .. 7 + N), clipped to what is there.
std::string_view FrameData(const std::uint8_t* bytes, std::size_t size);

// Offsets of the bytes that the trace must mask in a request: a login (SL) or a password write
// (SM to 0x30B1) carries the password at offsets 11..16, and its check characters after them
// depend on the password; both are masked, up to the ETX. Returns {first, count}; count 0 if
// none.
struct MaskRange {
  std::size_t first = 0;
  std::size_t count = 0;
};
MaskRange PasswordBytesOfRequest(const std::uint8_t* frame, std::size_t size);
// True for a read of the password address (GM 0x30B1): its reply's data bytes 7..18 are masked.
bool IsPasswordRead(const std::uint8_t* frame, std::size_t size);
constexpr MaskRange kPasswordReplyMask{7, 12};
// The bytes to mask in the reply to a password read: the twelve password characters and the
// check characters after them (computed over the password), up to the ETX.
MaskRange PasswordBytesOfReply(const std::uint8_t* reply, std::size_t size);

}  // namespace marvolen

// The reply-frame watcher of the USB path: where a reply starts and ends in the byte stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/frames.h"
#include "link/usb_frame_watcher.h"

namespace marvolen {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 140-byte event block: header with length "80", 128 binary data bytes, sum, ETX.
Bytes EventBlock(const Bytes& data128) {
  Bytes f = B("\x02" "10HR80");
  f.insert(f.end(), data128.begin(), data128.end());
  const std::string sum = NibbleText(FrameSum16(data128.data(), data128.size()), 4);
  f.insert(f.end(), sum.begin(), sum.end());
  f.push_back(kEtx);
  return f;
}

// Feeds the bytes; returns the 1-based position of the byte that completed a reply, or 0.
std::size_t EndOf(UsbFrameWatcher& w, const Bytes& bytes, std::size_t expected) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (w.Feed(bytes[i], expected)) return i + 1;
  return 0;
}

TEST(UsbFrameWatcher, FindsTheEndOfEachKindOfReply) {
  // Binary data holding ETX bytes, one of them six bytes after a "00" pair (the shape of an
  // empty reply's length field), and no zero bytes.
  Bytes data(128, 0x41);
  data[10] = kEtx;
  data[40] = '0';
  data[41] = '0';
  data[46] = kEtx;
  data[127] = kEtx;
  const Bytes block = EventBlock(data);
  ASSERT_EQ(block.size(), 140u);

  const Bytes ack = B("\x02" "10SL00" "1234" "\x03");
  const Bytes empty = B("\x02" "10HR00" "ABCD" "\x03");

  struct Case {
    const char* name;
    Bytes stream;
    std::size_t expected;
    std::size_t end;  // position of the completing byte, 0 = none
  };
  const Case cases[] = {
      {"reply ends at its ETX", ack, 12, 12},
      {"noise before STX is skipped", [&] { Bytes s = B("00\x7f"); s.insert(s.end(), ack.begin(), ack.end()); return s; }(), 12, 15},
      {"STX needs a printable byte after it", B("\x02\x02\x03" "10SL00" "1234" "\x03"), 12, 0},
      {"event block ends after 140 bytes despite ETX in its data", block, 140, 140},
      {"empty history reply ends at its ETX", empty, 140, 12},
      {"a refusal where 140 are expected ends at its ETX", B("\x02" "10\x15" "600" "1234" "\x03"), 140, 12},
      {"a reply with data where 140 are expected waits for the block length",
       B("\x02" "10GN01" "X" "1234" "\x03"), 140, 0},
      {"ETX inside the block ends it when 140 are not expected", block, 68, 7 + 10 + 1},
  };
  for (const Case& c : cases) {
    UsbFrameWatcher w;
    EXPECT_EQ(EndOf(w, c.stream, c.expected), c.end) << c.name;
  }
}

TEST(UsbFrameWatcher, NoSecondReplyUntilTheNextRequest) {
  const Bytes reply = B("\x02" "10GN00" "1234" "\x03");
  UsbFrameWatcher w;
  EXPECT_EQ(EndOf(w, reply, 12), 12u);
  EXPECT_FALSE(w.Collecting());
  // A whole second frame arriving before the next request is not taken as a reply.
  EXPECT_EQ(EndOf(w, reply, 12), 0u);
  EXPECT_FALSE(w.Collecting());
  // The next request makes the watcher look again.
  w.ResetFrame();
  EXPECT_EQ(EndOf(w, reply, 12), 12u);
  EXPECT_EQ(std::string(w.Frame(), w.Frame() + w.Length()), std::string(reply.begin(), reply.end()));
}

}  // namespace
}  // namespace marvolen

// Report building and parsing of both adapter types, the receive buffer and the timing hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hidlink/adapter_types.h"
#include "hidlink/hidlink_core.h"
#include "hidlink/receive_buffer.h"
#include "hidlink/reports.h"

namespace marvolen::hidlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A request-shaped frame of n bytes: STX, "01", letters, ETX.
Bytes Frame(std::size_t n) {
  // Each guard lets a short length through: 0 gives an empty frame, and 3 gives STX and "01" with
  // no ETX. From 4 bytes up the ETX takes the last place.
  Bytes f(n);
  // The letter depends on the index, so the first one left after "01" is 'D' at index 3, and a
  // shifted or swapped byte shows up in a comparison.
  for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<std::uint8_t>('A' + i % 26);
  if (n > 0) f[0] = 0x02;
  if (n > 1) f[1] = '0';
  if (n > 2) f[2] = '1';
  if (n > 3) f[n - 1] = 0x03;
  return f;
}

// Cuts the fixed array down to the length in use, so a comparison checks the report's length along
// with its bytes.
Bytes ReportBytes(const OutputReport& r) { return Bytes(r.bytes.begin(), r.bytes.begin() + r.length); }

struct OutputCase {
  const AdapterType* type;
  std::size_t frameLength;
  std::size_t reports;
  Bytes first;  // the first report
};

// The remainder of the length divided by four travels first, then full groups of four: 22 = 2 + 5
// * 4 gives six reports. Type A has no count and puts '0' characters before short data. Type B
// states the count as 0x30 + n in byte 1 and puts zeros after the data.
TEST(HidlinkOutputReports, SplitIntoLeadingAndFullReports) {
  const OutputCase cases[] = {
      // 12 bytes: three full reports, no leading one.
      {&kAdapterTypeA, 12, 3, {0x00, 0x02, '0', '1', 'D'}},
      {&kAdapterTypeB, 12, 3, {0x00, 0x34, 0x02, '0', '1', 'D', 0, 0, 0}},
      // 13 bytes: a leading report with the STX, then three full ones.
      {&kAdapterTypeA, 13, 4, {0x00, '0', '0', '0', 0x02}},
      {&kAdapterTypeB, 13, 4, {0x00, 0x31, 0x02, 0, 0, 0, 0, 0, 0}},
      // 22 bytes (a login frame): two bytes lead.
      {&kAdapterTypeA, 22, 6, {0x00, '0', '0', 0x02, '0'}},
      {&kAdapterTypeB, 22, 6, {0x00, 0x32, 0x02, '0', 0, 0, 0, 0, 0}},
      {&kAdapterTypeA, 3, 1, {0x00, '0', 0x02, '0', '1'}},
      {&kAdapterTypeB, 3, 1, {0x00, 0x33, 0x02, '0', '1', 0, 0, 0, 0}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(std::string("type ") + c.type->name + ", " + std::to_string(c.frameLength) + " bytes");
    Bytes f = Frame(c.frameLength);
    std::vector<OutputReport> reports = BuildOutputReports(*c.type, f.data(), f.size());
    // Has to stop the test on a mismatch, because the next line reads reports[0].
    ASSERT_EQ(reports.size(), c.reports);
    EXPECT_EQ(ReportBytes(reports[0]), c.first);
  }
}

TEST(HidlinkOutputReports, FullReportsCarryFourBytesInOrder) {
  Bytes f = Frame(13);
  auto a = BuildOutputReports(kAdapterTypeA, f.data(), f.size());
  // With 13 bytes the leading report has taken f[0] alone, so full report k starts at f[1 + (k -
  // 1) * 4]; report 3 therefore starts at f[9].
  EXPECT_EQ(ReportBytes(a[1]), (Bytes{0x00, f[1], f[2], f[3], f[4]}));
  EXPECT_EQ(ReportBytes(a[3]), (Bytes{0x00, f[9], f[10], f[11], f[12]}));
  auto b = BuildOutputReports(kAdapterTypeB, f.data(), f.size());
  EXPECT_EQ(ReportBytes(b[3]), (Bytes{0x00, 0x34, f[9], f[10], f[11], f[12], 0, 0, 0}));
}

// Whatever the length, the reports carry the whole frame in order and nothing else but the fill.
TEST(HidlinkOutputReports, CarryEveryFrameByteOnce) {
  // Zero to 40 covers the empty frame, which yields no report, and every remainder several times
  // over.
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    Bytes f = Frame(n);
    Bytes viaA, viaB;
    for (const OutputReport& r : BuildOutputReports(kAdapterTypeA, f.data(), n)) {
      ASSERT_EQ(r.length, 5u);
      // Type A data is pushed to the end of the report, so the fill has to be skipped: with one
      // data byte, 1 + (4 - 1) starts the copy at index 4.
      viaA.insert(viaA.end(), r.bytes.begin() + 1 + (4 - r.dataBytes), r.bytes.begin() + 5);
    }
    for (const OutputReport& r : BuildOutputReports(kAdapterTypeB, f.data(), n)) {
      ASSERT_EQ(r.length, 9u);
      ASSERT_EQ(r.bytes[1], 0x30 + r.dataBytes);
      viaB.insert(viaB.end(), r.bytes.begin() + 2, r.bytes.begin() + 2 + r.dataBytes);
    }
    EXPECT_EQ(viaA, f);
    EXPECT_EQ(viaB, f);
    // A remainder costs one extra report: 13 bytes make 3 + 1, 12 bytes make 3.
    EXPECT_EQ(BuildOutputReports(kAdapterTypeA, f.data(), n).size(), n / 4 + (n % 4 ? 1 : 0));
  }
}

struct InputCase {
  const AdapterType* type;
  Bytes report;
  std::string data;
};

// A type A report carries no count, so a zero byte is the only sign of its end. Type B takes the
// count from the low three bits of byte 1, at most 7, which just fills the nine-byte report: 0xFB
// & 7 is 3, so "xyz" is taken and 'w' is left.
TEST(HidlinkInputReports, TakeTheDataBytesOfEachLayout) {
  const InputCase cases[] = {
      {&kAdapterTypeA, {0x00, 'a', 'b', 'c', 'd'}, "abcd"},
      {&kAdapterTypeA, {0x00, 'a', 'b', 0x00, 'd'}, "ab"},  // a zero byte ends the data
      {&kAdapterTypeA, {0x00, 0x00, 'b', 'c', 'd'}, ""},
      {&kAdapterTypeB, {0x00, 0x30, 'a', 'b', 'c', 0, 0, 0, 0}, ""},  // count 0 adds nothing
      {&kAdapterTypeB, {0x00, 0x33, 'a', 'b', 'c', 'd', 'e', 0, 0}, "abc"},
      {&kAdapterTypeB, {0x00, 0x37, '1', '2', '3', '4', '5', '6', '7'}, "1234567"},
      // The count is explicit: zero bytes inside it are data (event records are binary).
      {&kAdapterTypeB, {0x00, 0x35, 'a', 'b', 0x00, 'd', 'e', 0, 0}, std::string("ab\0de", 5)},
      {&kAdapterTypeB, {0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 'x', 0, 0}, std::string(4, '\0')},
      {&kAdapterTypeB, {0x00, 0xFB, 'x', 'y', 'z', 'w', 0, 0, 0}, "xyz"},  // only the low three bits count
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(std::string("type ") + c.type->name + " expecting \"" + c.data + "\"");
    std::uint8_t out[kMaxReportLength] = {};
    std::size_t n = ParseInputReport(*c.type, c.report.data(), c.report.size(), out);
    // The string is built from the returned count, not up to a terminator, so zero bytes inside
    // type B data take part in the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.data);
  }
}

TEST(HidlinkReceiveBuffer, FetchWhenEmptyLeavesTheCallerBufferAlone) {
  ReceiveBuffer buffer;
  // The 0xAA pattern makes a stray write visible anywhere in the buffer, even a write of zero.
  std::vector<std::uint8_t> out(kReceiveBufferSize, 0xAA);
  EXPECT_EQ(buffer.Fetch(out.data()), 0u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(kReceiveBufferSize, 0xAA));
}

// The limit falls inside a chunk: 299 chunks make 1196 bytes, so only three bytes of the next one
// fit. The other 101 of the 1300 bytes are dropped, not kept for a later fetch.
TEST(HidlinkReceiveBuffer, Holds1199BytesAndDropsTheRestUntilTheNextFetch) {
  ReceiveBuffer buffer;
  for (int i = 0; i < 325; ++i) {  // 1300 bytes, four per report
    std::uint8_t chunk[4];
    // Values run from 1 to 250 and are never zero, so the zero expected at out[1199] cannot be a
    // data byte.
    for (int k = 0; k < 4; ++k) chunk[k] = static_cast<std::uint8_t>((i * 4 + k) % 250 + 1);
    buffer.Append(chunk, 4);
  }
  std::vector<std::uint8_t> out(kReceiveBufferSize, 0);
  ASSERT_EQ(buffer.Fetch(out.data()), 1199u);
  for (int i = 0; i < 1199; ++i) ASSERT_EQ(out[i], i % 250 + 1) << i;
  EXPECT_EQ(out[1199], 0);
  EXPECT_EQ(buffer.Fetch(out.data()), 0u);

  const std::uint8_t more[] = {'x', 'y', 'z'};
  buffer.Append(more, 3);
  ASSERT_EQ(buffer.Fetch(out.data()), 3u);
  EXPECT_EQ(std::memcmp(out.data(), more, 3), 0);
}

TEST(HidlinkReceiveBuffer, FetchMeetingTheReaderReturnsZeroAndLosesNothing) {
  ReceiveBuffer buffer;
  std::vector<std::uint8_t> out(kReceiveBufferSize, 0);
  {
    // While the hold lives, Fetch returns 0 at once instead of waiting. Waiting would hang this
    // test, since hold and fetch are on the same thread. Closing the inner scope releases the
    // buffer, and the bytes appended under the hold can then be fetched.
    ReceiveBuffer::Hold hold(buffer);
    const std::uint8_t data[] = {'a', 'b'};
    hold.Append(data, 2);
    EXPECT_EQ(buffer.Fetch(out.data()), 0u);
  }
  ASSERT_EQ(buffer.Fetch(out.data()), 2u);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
}

// A reader thread appending while the caller polls: every byte arrives once, in order.
TEST(HidlinkReceiveBuffer, ConcurrentAppendAndFetchKeepOrder) {
  ReceiveBuffer buffer;
  constexpr int kBytes = 1000;  // stays below the limit even without a fetch
  std::thread reader([&] {
    for (int i = 0; i < kBytes; i += 4) {
      std::uint8_t chunk[4];
      for (int k = 0; k < 4; ++k) chunk[k] = static_cast<std::uint8_t>((i + k) % 250 + 1);
      buffer.Append(chunk, 4);
    }
  });
  std::vector<std::uint8_t> got;
  std::vector<std::uint8_t> out(kReceiveBufferSize);
  while (got.size() < static_cast<std::size_t>(kBytes)) {
    // Zero means either nothing has arrived or the reader was met in the middle of an append; in
    // both cases nothing is inserted and the loop polls again.
    std::size_t n = buffer.Fetch(out.data());
    got.insert(got.end(), out.begin(), out.begin() + n);
  }
  // Joined before the assertions, because a failing ASSERT returns from the test and destroying a
  // thread that is still joinable ends the process.
  reader.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kBytes));
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(got[i], i % 250 + 1) << i;
}

// The text is taken whole or not at all: two or three numbers, where a missing third leaves the
// write timeout at 3000. A pause of 0 is accepted but a read timeout of 0 is not. A sign, a
// trailing letter, a fourth number or a pause of 70000 brings back all three defaults, including
// for fields that were readable.
TEST(HidlinkTiming, ParsesTheTestHookOrKeepsTheDefaults) {
  struct Case {
    const char* text;
    int pause, read, write;
  };
  const Case cases[] = {
      {nullptr, 70, 3000, 3000},  {"", 70, 3000, 3000},       {"5,200", 5, 200, 3000},
      {"0,50,80", 0, 50, 80},     {"x", 70, 3000, 3000},      {"5", 70, 3000, 3000},
      {"5,0", 70, 3000, 3000},    {"5,200,300,4", 70, 3000, 3000}, {"-1,200", 70, 3000, 3000},
      {"70000,10", 70, 3000, 3000}, {"5,200x", 70, 3000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    Timing t = ParseTiming(c.text);
    EXPECT_EQ(t.pauseMs, c.pause);
    EXPECT_EQ(t.readTimeoutMs, c.read);
    EXPECT_EQ(t.writeTimeoutMs, c.write);
  }
}

}  // namespace
}  // namespace marvolen::hidlink

// Configuration download and upload against the simulated device on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/record_set.h"
#include "device/transfer.h"
#include "tests/support/sim_link_fixture.h"
#include "tests/support/log_capture.h"

namespace marvolen {
namespace {

// A record set that is plainly not what any download gives, to see it survive a failure.
ConfigRecordSet Previous() {
  // Each record gets its own value, so a single overwritten or shifted one shows in a comparison.
  // RecordSum is deliberately not the byte sum of these records, so a sum recomputed on a failed
  // transfer shows as well.
  ConfigRecordSet set;
  set.Clear();
  set.identity.SetModel("previous");
  for (int n = 0; n < kRecordCount; ++n) set[n] = static_cast<std::uint16_t>(0x1111 + n);
  set.RecordSum = 0x4242;
  return set;
}

class Transfer : public SimLink {
 protected:
  // Clearing the requests after the login makes request 1 the first of the transfer. The fault
  // numbers and request counts in the tests below rely on that.
  void StartConnected(sim::SimConfig config = sim::SimConfig::Defaults()) {
    Start(std::move(config));
    Connect();
    Device().ClearRequests();
  }
};

TEST(TransferTables, ReadRangesAndUploadList) {
  int read = 0;
  for (int n = 0; n < kRecordCount; ++n) read += IsDownloadedRecord(n) ? 1 : 0;
  EXPECT_EQ(read, kDownloadedRecordCount);
  // These are both ends of the three ranges read, 0 to 79, 122 to 127 and 160 to 208, that is 80 +
  // 6 + 49 = 135 records. The next line takes the neighbours just outside them.
  for (int n : {0, 79, 122, 127, 160, 208}) EXPECT_TRUE(IsDownloadedRecord(n)) << n;
  for (int n : {80, 121, 128, 159, 209, 255}) EXPECT_FALSE(IsDownloadedRecord(n)) << n;

  // Spelled out rather than computed, so any change to what an upload writes to a device has to be
  // made here too. The list has 43 records.
  const std::vector<int> plain = {4,   7,   28,  29,  30,  39,  41,  42,  43,  44,  45,
                                  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
                                  160, 161, 162, 163, 164, 165, 167, 174, 175, 176, 182,
                                  183, 184, 185, 186, 187, 188, 189, 190, 191, 208};
  EXPECT_EQ(UploadRecords(false), plain);
  std::vector<int> power = UploadRecords(true);
  // The power records add five. Records 1 and 2 are among them and move to the front because the
  // list stays in rising order.
  EXPECT_EQ(power.size(), plain.size() + 5);
  EXPECT_EQ(power[0], 1);
  EXPECT_EQ(power[1], 2);
  EXPECT_TRUE(std::is_sorted(power.begin(), power.end()));
}

TEST_F(Transfer, DownloadReadsIdentityAndTheReadRangesInOrder) {
  sim::SimConfig config = sim::SimConfig::Defaults(2);
  config.SetCps(true);
  config.records[0x1A] = 0xBEEF;
  config.records[160] = 0xB6E5;
  config.dspFirmware = "DSP 3.0 0BC7F";
  StartConnected(config);

  ConfigRecordSet set = Previous();
  ConfigContext context;
  int calls = 0;
  // Progress is reported for all 256 record numbers, including those passed over without a
  // request, so it reaches its total although fewer exchanges take place.
  const TransferOutcome out = DownloadConfiguration(Link(), set, context, [&](int done, int total) {
    EXPECT_EQ(total, 256);
    EXPECT_EQ(done, ++calls);
    return true;
  });
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(calls, 256);
  // One GI, one GE and 135 record reads.
  EXPECT_EQ(out.exchanges, 137u);

  const std::vector<Frame> requests = Device().Requests();
  ASSERT_EQ(requests.size(), 137u);
  EXPECT_EQ(requests[0], RequestGI());
  // The literal is split after \x02 because a hex escape takes every hex digit that follows; in
  // one piece the "01" would become part of it.
  EXPECT_EQ(Text(requests[0]), "\x02" "01GI000151\x03");
  EXPECT_EQ(Code(requests[1]), "GE");
  std::size_t i = 2;
  for (int n = 0; n < kRecordCount; ++n) {
    if (!IsDownloadedRecord(n)) continue;
    // Stops at the first mismatch, as one missing or extra request would shift all the later
    // comparisons.
    ASSERT_EQ(requests[i], RequestRecordRead(n)) << n;
    ++i;
  }
  // Record numbers travel as nibble characters: 0x1A as "1:" and 160 as ":0".
  EXPECT_EQ(Text(requests[2 + 0x1A]).substr(3, 8), "GM04101:");
  // Record 160 is request 2 + 80 + 6, since between 79 and 160 only the six records 122 to 127 are
  // read.
  EXPECT_EQ(Text(requests[2 + 80 + 6]).substr(3, 8), "GM0410:0");

  std::uint16_t sum = 0;
  for (int n = 0; n < kRecordCount; ++n) {
    // Records outside the ranges end up as 0xFFFF, not as the values Previous() put there, so a
    // download leaves nothing of the old set behind.
    const std::uint16_t expected = IsDownloadedRecord(n) ? config.records[static_cast<std::size_t>(n)] : 0xFFFF;
    EXPECT_EQ(set[n], expected) << n;
    // The sum adds the two bytes of each record and wraps at 16 bits: 0xBEEF adds 0xBE + 0xEF =
    // 429. Records not read count too, with 510 each.
    sum = static_cast<std::uint16_t>(sum + (expected >> 8) + (expected & 0xFF));
  }
  EXPECT_EQ(set.RecordSum, sum);
  EXPECT_EQ(set.identity.Model(), "Marvolen SIM 10K");
  // The field holds 12 characters and the configured text has 13, so its last one, the F, is cut
  // off.
  EXPECT_EQ(set.identity.DspFirmware(), config.dspFirmware.substr(0, 12));
  EXPECT_EQ(set.identity.upsType, 5);
  EXPECT_EQ(context.ProductKind, ProductCps);
  EXPECT_EQ(context.ModelSeries, 2);
  EXPECT_EQ(context.DownloadedFlag, 1);
  EXPECT_EQ(context.DataSource, DataSourceDevice);
}

TEST_F(Transfer, DeviceWithoutDspDownloadsWithNotAvailable) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.geAvailable = false;
  StartConnected(config);
  ConfigRecordSet set;
  ConfigContext context;
  ASSERT_TRUE(DownloadConfiguration(Link(), set, context).ok());
  // A missing DSP answer does not fail the download; the text that replaces it is cut to the same
  // 12 characters.
  EXPECT_EQ(set.identity.DspFirmware(), "not availab.");
}

TEST_F(Transfer, IncompatibleModelCodeLeavesTheSetAndTheConnection) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.records[ModelCode] = 0x2A01;
  StartConnected(config);
  ConfigRecordSet set = Previous();
  ConfigContext context;
  context.ModelSeries = 1;
  const TransferOutcome out = DownloadConfiguration(Link(), set, context);
  EXPECT_EQ(out.status, TransferStatus::Incompatible);
  EXPECT_STREQ(out.message(), "Connected UPS is incompatible type! Open new file...");
  EXPECT_EQ(set, Previous());
  EXPECT_EQ(context.DataSource, DataSourceNone);
  // An incompatible model is no link error, so the connection and the login outlast the refusal.
  EXPECT_TRUE(Link().IsOpen());
  EXPECT_TRUE(Device().LoggedIn());
}

TEST_F(Transfer, FailureInTheMiddleLeavesThePreviousSetUntouched) {
  struct Case {
    const char* name;
    std::function<void(sim::SimDevice&)> fault;
    ExchangeResult result;
    const char* message;
  };
  // Requests 1 and 2 are GI and GE, so request 60 reads record 57. By then 57 records have
  // arrived, and none of them may show in the caller's set.
  const Case cases[] = {
      {"no reply", [](sim::SimDevice& d) { d.FailNoReply(60); }, ExchangeResult::ReceiveFailed,
       "Communication error: 2"},
      {"bad check", [](sim::SimDevice& d) { d.FailBadCheck(60); }, ExchangeResult::ReceiveFailed,
       "Communication error: 2"},
      {"refused record read", [](sim::SimDevice& d) { d.FailRefuse(60); }, ExchangeResult::Refused,
       "Login Timeout! Connect again."},
      {"refused identity", [](sim::SimDevice& d) { d.FailRefuse(1); }, ExchangeResult::Refused,
       "Login Timeout! Connect again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartConnected();
    c.fault(Device());
    ConfigRecordSet set = Previous();
    ConfigContext context;
    const TransferOutcome out = DownloadConfiguration(Link(), set, context);
    EXPECT_EQ(out.status, TransferStatus::ExchangeFailed);
    EXPECT_EQ(out.exchange, c.result);
    EXPECT_STREQ(out.message(), c.message);
    EXPECT_EQ(set, Previous());
    EXPECT_EQ(context.DataSource, DataSourceNone);
  }
}

TEST_F(Transfer, CancelledDownloadLeavesThePreviousSet) {
  StartConnected();
  ConfigRecordSet set = Previous();
  ConfigContext context;
  const TransferOutcome out =
      DownloadConfiguration(Link(), set, context, [](int done, int) { return done < 10; });
  EXPECT_EQ(out.status, TransferStatus::Cancelled);
  EXPECT_EQ(set, Previous());
  // The callback runs after the record's read, so returning false at 10 stops with records 0 to 9
  // already requested, after the two identity requests.
  EXPECT_EQ(Device().RequestCount(), 2u + 10u);
}

TEST_F(Transfer, UploadWritesTheDateThenTheRecordsInOrder) {
  StartConnected();
  ConfigRecordSet set;
  ApplyDefaults(set, 1);
  set[ModelCode] = 0x2101;
  set[InternalCapacity] = 17;
  set[RepoInput] = 0x9602;
  set[ReducedPowerVaLow] = 8000;
  set[NominalPower] = 0xA90A;
  // The date writes expected below depend on this: an unset installation date, 0xFFFF, makes the
  // upload write the date from its options first.
  ASSERT_EQ(set[FirstInstallDate], 0xFFFF);

  UploadOptions options;
  options.year = 2024;
  options.month = 6;
  options.day = 5;
  int calls = 0;
  const TransferOutcome out = UploadConfiguration(Link(), set, options, [&](int, int total) {
    // Two date writes and the 43 records of the plain list.
    EXPECT_EQ(total, 45);
    ++calls;
    return true;
  });
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(calls, 45);

  // The date goes out as decimal digits in hex: 2024 and 6 give 0x2406 for record 169, and day 5
  // gives 0x0500 for record 170.
  std::vector<Frame> expected = {RequestRecordWrite(169, 0x2406), RequestRecordWrite(170, 0x0500)};
  for (int n : UploadRecords(false)) expected.push_back(RequestRecordWrite(n, set[n]));
  EXPECT_EQ(Device().Requests(), expected);
  // Record 169 is 0xA9 and travels as ":9", followed by the four digits of the value.
  EXPECT_EQ(Text(expected[0]).substr(3, 12), "SM0810:92406");
  EXPECT_EQ(Device().Record(InternalCapacity), 17);
  EXPECT_EQ(Device().Record(RepoInput), 0x9602);
  EXPECT_EQ(Device().Record(FirstInstallDate), 0x2406);
  EXPECT_NE(Device().Record(ReducedPowerVaLow), 8000);  // not asked for

  // With an installation date in the set and the power records asked for.
  Device().ClearRequests();
  set[FirstInstallDate] = 0x2301;
  set[FirstInstallDateDay] = 0x0100;
  ASSERT_TRUE(UploadConfiguration(Link(), set, UploadOptions::Today(true)).ok());
  // The set now has a date of its own, so today's date from the options is not written and the
  // list is the record list alone.
  expected.clear();
  for (int n : UploadRecords(true)) expected.push_back(RequestRecordWrite(n, set[n]));
  EXPECT_EQ(Device().Requests(), expected);
  EXPECT_EQ(Device().Record(ReducedPowerVaLow), 8000);
  EXPECT_EQ(Device().Record(NominalPower), 0xA90A);
}

TEST_F(Transfer, RefusedUploadWriteIsALoginTimeout) {
  StartConnected();
  ConfigRecordSet set;
  ApplyDefaults(set, 1);
  Device().FailRefuse(5);
  const TransferOutcome out = UploadConfiguration(Link(), set, UploadOptions::Today(false));
  EXPECT_EQ(out.status, TransferStatus::ExchangeFailed);
  EXPECT_EQ(out.exchange, ExchangeResult::Refused);
  EXPECT_STREQ(out.message(), "Login Timeout! Connect again.");
  EXPECT_EQ(Device().RequestCount(), 5u);  // nothing after the refused write
  // The list starts 4, 7, 28, so the fifth request was the write of record 28, and the outcome
  // names that record.
  EXPECT_EQ(out.record, UploadRecords(false)[2]);  // two date writes, then the third record
}

TEST(TransferDecoding, IdentityAndDspFirmware) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.ioConfiguration = 3;
  config.batteryBenches = 2;
  config.batteriesPerBench = 7;
  // Exchange is called on the device object directly, so decoding is tested without a pty, a login
  // or timings.
  sim::SimDevice device(config);
  const Frame gi = device.Exchange(RequestGI());
  ASSERT_EQ(gi.size(), kIdentityReplyBytes);
  DeviceIdentity id{};
  DecodeIdentityReply(gi.data(), gi.size(), id);
  // The code keeps the blanks that fill its 16 characters; whoever needs the bare code has to trim
  // them.
  EXPECT_EQ(id.Code(), "MVS-0001        ");
  EXPECT_EQ(id.ioConfiguration, 3);
  EXPECT_EQ(id.batteryBenches, 2);
  EXPECT_EQ(id.batteriesPerBench, 7);
  EXPECT_EQ(ModelSeriesFlag(gi.data(), gi.size()), 1);

  // Nibble characters 10..15 in DSP characters 7..11 become letters; a short reply is no DSP.
  Frame ge = BuildRequest("GE", "ABCDEFG1:;<=>?99");
  // Turns the request frame into a reply: a request starts with "01" after the first byte, a reply
  // with "10".
  ge[1] = '1';
  ge[2] = '0';
  DecodeDspFirmware(ge.data(), ge.size(), id);
  // From character 7 on, '1' stays as it is and ':' to '=' become A to D. The remaining four
  // characters lie beyond the 12 of the field. The letters before position 7 are copied as they
  // are.
  EXPECT_EQ(id.DspFirmware(), "ABCDEFG1ABCD");
  const Frame refusal = {0x02, '1', '0', 0x15, '3', '0', '0', '0', '0', '0', '0', 0x03};
  DecodeDspFirmware(refusal.data(), refusal.size(), id);
  // id still held the firmware decoded above, so the refusal has to overwrite the field and not
  // merely leave it alone.
  EXPECT_EQ(id.DspFirmware(), "not availab.");

  const Frame word = {0x02, '1', '0', 'G', 'M', '0', '4', '?', '>', '0', ':', '0', '0', '0', '0', 0x03};
  // The four characters after "GM04" are the value, one nibble each, counted up from '0': '?' is
  // 15, '>' 14, '0' 0 and ':' 10, which gives 0xFE0A.
  EXPECT_EQ(RecordValueOfReply(word.data(), word.size()), 0xFE0A);
}

}  // namespace
}  // namespace marvolen

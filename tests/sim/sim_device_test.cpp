// The simulated device driven with the tool's own request builders: reply layouts, the login
// gate, records and memory words, clock, state machines, event pages and injected faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/kdx_file.h"
#include "config/record_set.h"
#include "link/connection.h"
#include "link/frames.h"
#include "sim/sim_device.h"

namespace marvolen::sim {
namespace {

// The password is kept in encoded form, because that is what the device stores and what the login
// request carries. The tests encode their other passwords with the same two numbers, so a refused
// login comes from the text alone.
const PasswordBytes kPassword = EncodeDevicePassword("SECRET", 0x50, 0x07);
// Six plain spaces, sent as they are and not run through the password encoding: the probe that
// asks whether a login is possible without a password.
const std::uint8_t kBlank[6] = {' ', ' ', ' ', ' ', ' ', ' '};

// A device on a clock the test moves by hand.
struct Fixture {
  // Declared ahead of the device because members are built in that order, and the clock handed to
  // the device reads this value.
  double now = 1000.0;
  // The device's clock holds a pointer to this fixture. A copied or moved fixture would carry a
  // device still reading the first one's time, so keep each fixture where it was built.
  SimDevice device;
  explicit Fixture(SimConfig config = SimConfig::Defaults())
      : device([this, &config] {
          // The parameter is the fixture's own copy, so the caller's configuration keeps its clock
          // and can be changed and reused for a second fixture.
          config.clock = [this] { return now; };
          return config;
        }()) {}
  Frame Send(const Frame& request) { return device.Exchange(request); }
  Frame Login(const PasswordBytes& bytes) { return Send(RequestSL(bytes.data())); }
};

SimConfig WithPassword() {
  SimConfig c = SimConfig::Defaults();
  c.password = kPassword;
  return c;
}

// Returns an owned string, so it can be called directly on the temporary frame that Send returns.
std::string Data(const Frame& reply) {
  return std::string(FrameData(reply.data(), reply.size()));
}
// A refusal has the same length as an acknowledgement, so the length proves nothing alone. The
// reason must match, and the frame's own check value must hold as well.
bool Refused(const Frame& reply, char reason) {
  return reply.size() == kAckReplyBytes && IsRefusal(reply.data(), reply.size()) &&
         RefusalReason(reply.data(), reply.size()) == reason &&
         ValidateReply(reply.data(), reply.size(), kAckReplyBytes) == ReplyCheck::Accepted;
}
// The counterpart of Refused: same length and same frame check, but the frame must not be marked
// as a refusal.
bool Acked(const Frame& reply) {
  return reply.size() == kAckReplyBytes && !IsRefusal(reply.data(), reply.size()) &&
         ValidateReply(reply.data(), reply.size(), kAckReplyBytes) == ReplyCheck::Accepted;
}
std::uint16_t WordOf(const Frame& reply) {
  return static_cast<std::uint16_t>(ParseNibbles(Data(reply).substr(0, 4)).value_or(0x10000));
}

// The journal keeps the latest requests only, so a long run does not grow it without bound;
// the count stays exact and waiting goes by the count.
TEST(SimDevice, RequestJournalKeepsTheLatestAndCountsAll) {
  SimConfig c = SimConfig::Defaults();
  c.requestJournalLimit = 50;
  Fixture f(c);
  // The replies are not looked at here. The record number only serves as a serial number, so that
  // the journal test can tell which requests were kept.
  for (int i = 0; i < 120; ++i) f.Send(RequestRecordRead(i));
  EXPECT_EQ(f.device.RequestCount(), 120u);
  // The journal holds 50 entries by now, so a wait that looked at its size would fail at 120.
  // Asking for 120 and then 121 pins the exact count.
  EXPECT_TRUE(f.device.WaitForRequests(120, 0.0));
  EXPECT_FALSE(f.device.WaitForRequests(121, 0.0));
  const std::vector<Frame> journal = f.device.Requests();
  ASSERT_EQ(journal.size(), 50u);
  // 120 requests less the 50 kept leaves 70 dropped, numbers 0 to 69, so the oldest entry left is
  // the read of record 70.
  EXPECT_EQ(journal.front(), RequestRecordRead(70));
  EXPECT_EQ(journal.back(), RequestRecordRead(119));

  f.device.ClearRequests();
  EXPECT_EQ(f.device.RequestCount(), 0u);
  EXPECT_TRUE(f.device.Requests().empty());
  f.Send(RequestGN());
  EXPECT_EQ(f.device.RequestCount(), 1u);
  EXPECT_EQ(f.device.Requests(), std::vector<Frame>{RequestGN()});
}

TEST(SimDevice, IdentityReplyCarriesTheIdentityAtItsPositions) {
  SimConfig c = SimConfig::Defaults(1);
  c.code = "CODE-123";
  // Longer than its field on purpose: the reply must cut it at 16 characters, while the shorter
  // code and firmware texts are filled up with blanks.
  c.model = "A MODEL NAME THAT IS TOO LONG";
  c.firmware = "FW9";
  c.ioConfiguration = 3;
  // The switch has no field of its own in the reply. It shows as the character '5' at data
  // position 45, the same one an upsType of 5 gives in the .kdx test.
  c.SetCps(true);
  c.batteryBenches = 2;
  c.batteriesPerBench = 9;
  Fixture f(c);
  const Frame gi = f.Send(RequestGI());
  ASSERT_EQ(gi.size(), kIdentityReplyBytes);
  EXPECT_EQ(ValidateReply(gi.data(), gi.size(), kIdentityReplyBytes), ReplyCheck::Accepted);
  const std::string d = Data(gi);
  // The three texts lie back to back in fields of 16, 16 and 12 characters, so the single
  // characters after them start at position 44.
  EXPECT_EQ(d.substr(0, 16), "CODE-123        ");
  EXPECT_EQ(d.substr(16, 16), "A MODEL NAME THA");
  EXPECT_EQ(d.substr(32, 12), "FW9         ");
  EXPECT_EQ(d[44], '3');
  EXPECT_EQ(d[45], '5');  // CPS
  EXPECT_EQ(d[50], '2');
  EXPECT_EQ(d[51], '9');
  // This index counts from the start of the whole frame, header included, unlike the positions in
  // d above.
  EXPECT_EQ(gi[60], '1');  // series flag, reply offset 60
  EXPECT_EQ(SimConfig::Defaults(0).seriesFlag, '0');
}

TEST(SimDevice, NominalDataAndDspFirmware) {
  SimConfig c = SimConfig::Defaults();
  c.nominalBatteryVoltage = 180;
  // The last five characters mix digits with A, B and F because only values above nine look
  // different on the wire: 10 goes out as ':', 11 as ';' and 15 as '?'.
  c.dspFirmware = "DSP3.0 0AB1F";
  Fixture f(c);
  const Frame gn = f.Send(RequestGN());
  ASSERT_EQ(gn.size(), kNominalReplyBytes);
  EXPECT_EQ(ValidateReply(gn.data(), gn.size(), kNominalReplyBytes), ReplyCheck::Accepted);
  // The voltage takes three nibble characters because 180 is 0xB4 and larger values need a third
  // hex digit.
  EXPECT_EQ(ParseNibbles(Data(gn).substr(10, 3)), 180u);

  ASSERT_TRUE(Acked(f.Send(RequestSL(kBlank))));  // no password: the blank probe logs in
  const Frame ge = f.Send(RequestGE());
  ASSERT_EQ(ge.size(), kDspFirmwareReplyBytes);
  EXPECT_EQ(ValidateReply(ge.data(), ge.size(), kDspFirmwareReplyBytes), ReplyCheck::Accepted);
  // Characters 7..11 travel as nibble characters; the host raises those above '9' by 7.
  EXPECT_EQ(Data(ge).substr(0, 12), "DSP3.0 0:;1?");
  f.device.ClearRequests();

  SimConfig none = SimConfig::Defaults();
  none.geAvailable = false;
  Fixture g(none);
  // Logging in first makes sure the refusal below comes from the unavailable request and not from
  // the login gate, which would give reason 6.
  g.Send(RequestSL(kBlank));
  EXPECT_TRUE(Refused(g.Send(RequestGE()), '3'));
}

TEST(SimDevice, PasswordGate) {
  Fixture f(WithPassword());
  // Identification, nominal data and the speed change work without a session.
  EXPECT_EQ(f.Send(RequestGI()).size(), kIdentityReplyBytes);
  EXPECT_EQ(f.Send(RequestGN()).size(), kNominalReplyBytes);
  // Everything else is refused with reason 6.
  for (const Frame& r : {RequestRecordRead(3), RequestRecordWrite(3, 1), RequestRA(), RequestDS(),
                         RequestGT(), RequestHR(true), RequestGM(kPasswordAddress)})
    EXPECT_TRUE(Refused(f.Send(r), '6')) << DescribeFrame(r);
  EXPECT_EQ(f.device.Record(3), SimConfig::Defaults().records[3]);  // the refused write did nothing

  EXPECT_TRUE(Refused(f.Send(RequestSL(kBlank)), '6'));  // blank probe: password needed
  // Differs from the stored password in the last character only, so a comparison that stopped
  // early would let it in.
  EXPECT_TRUE(Refused(f.Login(EncodeDevicePassword("SECRES", 0x50, 0x07)), '6'));
  EXPECT_FALSE(f.device.LoggedIn());
  EXPECT_TRUE(Acked(f.Login(EncodeDevicePassword("secret", 0x50, 0x07))));  // upper-cased
  EXPECT_TRUE(f.device.LoggedIn());
  EXPECT_EQ(f.Send(RequestRecordRead(3)).size(), kWordReplyBytes);
  // A wrong password ends the session.
  EXPECT_TRUE(Refused(f.Login(EncodeDevicePassword("OTHERS", 0x50, 0x07)), '6'));
  // The same read was answered just before the wrong password, so this refusal shows that a failed
  // login also closes a session that was already open.
  EXPECT_TRUE(Refused(f.Send(RequestRecordRead(3)), '6'));
}

// The other tests use the simulator's encoder on both sides of a login, so an error in it would
// cancel out there. Only this comparison ties it to the encoder of the tool.
TEST(SimDevice, DevicePasswordEncodingMatchesTheTool) {
  for (const char* text : {"SECRET", "abc123", "zZ9 !~"}) {
    const PasswordBytes sim = EncodeDevicePassword(text, 0x50, 0x07);
    const std::vector<std::uint8_t> tool = EncodePassword(text, 0x50, 0x07);
    // The comparison runs over the length of the simulator's bytes, so the tool's vector must hold
    // at least that many.
    EXPECT_TRUE(std::equal(sim.begin(), sim.end(), tool.begin())) << text;
  }
}

TEST(SimDevice, BlankProbeOfADeviceWithoutPassword) {
  Fixture plain;
  EXPECT_TRUE(Acked(plain.Send(RequestSL(kBlank))));
  EXPECT_TRUE(plain.device.LoggedIn());

  SimConfig c = SimConfig::Defaults();
  // Makes the device answer the blank probe with a refusal of another kind than "password needed".
  // The session opens all the same, so this reason must not be read as a failed login.
  c.probeRefusalReason = '2';
  Fixture other(c);
  EXPECT_TRUE(Refused(other.Send(RequestSL(kBlank)), '2'));
  EXPECT_TRUE(other.device.LoggedIn());
  EXPECT_EQ(other.Send(RequestRecordRead(0)).size(), kWordReplyBytes);
}

TEST(SimDevice, LoginLapsesAfterIdleTimeAndRequestsKeepItOpen) {
  SimConfig c = WithPassword();
  c.loginIdleSeconds = 60;
  Fixture f(c);
  ASSERT_TRUE(Acked(f.Login(kPassword)));
  // With a limit of 60 seconds, the measurement request at 50 restarts the idle time. The read at
  // 100 is therefore only 50 seconds idle and still answered, although the login is older than the
  // limit.
  f.now += 50;
  EXPECT_EQ(f.Send(RequestDS()).size(), kMeasurementReplyBytes);  // keep-alive
  f.now += 50;
  EXPECT_EQ(f.Send(RequestRecordRead(1)).size(), kWordReplyBytes);
  f.now += 61;
  // Asked before any further request arrives: the lapse follows from the clock alone and does not
  // wait for traffic to be noticed.
  EXPECT_FALSE(f.device.LoggedIn());
  EXPECT_TRUE(Refused(f.Send(RequestRecordRead(1)), '6'));
  EXPECT_TRUE(Refused(f.Send(RequestDS()), '6'));
  ASSERT_TRUE(Acked(f.Login(kPassword)));
  EXPECT_EQ(f.Send(RequestRecordRead(1)).size(), kWordReplyBytes);
}

TEST(SimDevice, LogoutGetsNoReplyAndEndsTheSession) {
  Fixture f(WithPassword());
  ASSERT_TRUE(Acked(f.Login(kPassword)));
  EXPECT_TRUE(f.Send(RequestLogout()).empty());
  EXPECT_FALSE(f.device.LoggedIn());
  EXPECT_TRUE(Refused(f.Send(RequestRecordRead(1)), '6'));
  // Login, logout and the refused read: requests count whether they are answered, refused or met
  // with silence.
  EXPECT_EQ(f.device.RequestCount(), 3u);
}

TEST(SimDevice, RecordsAndMemoryWords) {
  Fixture f(WithPassword());
  ASSERT_TRUE(Acked(f.Login(kPassword)));
  EXPECT_EQ(f.device.Record(ModelCode) >> 8, 0x21);
  EXPECT_EQ(SeriesOfModelCode(static_cast<std::uint8_t>(DefaultRecords(2)[ModelCode] >> 8)), 2);
  EXPECT_EQ(f.device.Record(FirstInstallDate), 0xFFFF);

  // The record number sits in the low byte of the value written, for example 0xBEA0 for record
  // 160, so a write that landed in another record would show.
  for (int record : {0, 0x1A, 160, 255}) {
    ASSERT_TRUE(Acked(f.Send(RequestRecordWrite(record, static_cast<std::uint16_t>(0xBE00 + record)))));
    const Frame read = f.Send(RequestRecordRead(record));
    ASSERT_EQ(read.size(), kWordReplyBytes);
    EXPECT_EQ(ValidateReply(read.data(), read.size(), kWordReplyBytes), ReplyCheck::Accepted);
    EXPECT_EQ(WordOf(read), 0xBE00 + record);
    // Looks into the device as well as at the reply, so a read and a write that were wrong in the
    // same way could not hide each other.
    EXPECT_EQ(f.device.Record(record), 0xBE00 + record);
  }
  // Two words at once (the timers reset) and a word outside any known area.
  ASSERT_TRUE(Acked(f.Send(RequestSMPair(0x204A, 0x1111, 0x2222))));
  // One request carries both words: the first goes to the address given, the second to the next
  // one, 0x204B.
  EXPECT_EQ(WordOf(f.Send(RequestGM(0x204A))), 0x1111);
  EXPECT_EQ(WordOf(f.Send(RequestGM(0x204B))), 0x2222);
  EXPECT_TRUE(Refused(f.Send(RequestGM(0x5000)), '4'));
  EXPECT_TRUE(Refused(f.Send(RequestSM(0x5000, 1)), '4'));
  // Built by hand to give an address that is too short. It is refused with the same reason as an
  // unknown address.
  EXPECT_TRUE(Refused(f.Send(BuildRequest("GM", "10")), '4'));
}

TEST(SimDevice, PasswordWriteReadBackAndReset) {
  Fixture f(WithPassword());
  ASSERT_TRUE(Acked(f.Login(kPassword)));
  const PasswordBytes next = EncodeDevicePassword("NEWONE", 0x50, 0x07);
  ASSERT_TRUE(Acked(f.Send(RequestSMPassword(next.data()))));
  // The password address answers with all six bytes in a longer reply than a normal word. The read
  // works in the same session, so changing the password does not end it.
  const Frame read = f.Send(RequestGM(kPasswordAddress));
  ASSERT_EQ(read.size(), kPasswordReplyBytes);
  EXPECT_EQ(ValidateReply(read.data(), read.size(), kPasswordReplyBytes), ReplyCheck::Accepted);
  // Each byte travels as two nibble characters, so byte 3, for example, is found at data
  // characters 6 and 7.
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(ParseNibbles(Data(read).substr(2 * i, 2)), next[i]) << i;
  EXPECT_EQ(f.device.StoredPassword(), next);

  // Reset: six 0xFF bytes, after which the blank probe logs in.
  const std::uint8_t reset[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(Acked(f.Send(RequestSMPassword(reset))));
  EXPECT_FALSE(f.device.HasPassword());
  // The session from the old password is still open. Closing it first means the probe has to open
  // a new one, which it can do only without a stored password.
  f.Send(RequestLogout());
  EXPECT_TRUE(Acked(f.Send(RequestSL(kBlank))));
}

TEST(SimDevice, SpeedChange) {
  SimConfig c = SimConfig::Defaults();
  c.baud = 1200;
  Fixture f(c);
  EXPECT_TRUE(Acked(f.Send(RequestSB())));
  EXPECT_EQ(f.device.Baud(), 9600);

  // The first device took its own copy, so this change reaches only the second one, which starts
  // again at 1200 baud and must stay there after the refusal.
  c.sbSupported = false;
  Fixture g(c);
  EXPECT_TRUE(IsRefusal(g.Send(RequestSB()).data(), kAckReplyBytes));
  EXPECT_EQ(g.device.Baud(), 1200);
}

TEST(SimDevice, ClockAlarmAndClock) {
  SimConfig c = SimConfig::Defaults();
  c.clockAlarm = true;
  Fixture f(c);
  f.Send(RequestSL(kBlank));
  Frame ra = f.Send(RequestRA());
  ASSERT_EQ(ra.size(), kAlarmReplyBytes);
  EXPECT_EQ(ValidateReply(ra.data(), ra.size(), kAlarmReplyBytes), ReplyCheck::Accepted);
  // A nibble character is 0x30 plus the value, and 0x30 leaves bit 3 clear, so the flag can be
  // tested on the raw character without decoding it.
  EXPECT_TRUE(ra[7] & 0x08);
  ASSERT_TRUE(Acked(f.Send(RequestST(3, 3, 24, 14, 5, 9))));
  EXPECT_FALSE(f.Send(RequestRA())[7] & 0x08);
  Frame gt = f.Send(RequestGT());
  ASSERT_EQ(gt.size(), kClockReplyBytes);
  EXPECT_EQ(Data(gt), "030324140509");
  // 14:05:09 plus 10 hours and 55 seconds is 24:06:04, which must read as 00:06:04 on the
  // following day.
  f.now += 3600 * 10 + 55;  // over midnight; the login lapsed meanwhile
  EXPECT_TRUE(Refused(f.Send(RequestGT()), '6'));
  f.Send(RequestSL(kBlank));
  EXPECT_EQ(Data(f.Send(RequestGT())), "040324000604");
  // Day 32 is refused, and so is the next request, which leaves out the seconds. Both are written
  // by hand to put bad data into the frame.
  EXPECT_TRUE(Refused(f.Send(BuildRequest("ST", "320324140509")), '4'));
  EXPECT_TRUE(Refused(f.Send(BuildRequest("ST", "0303241405")), '4'));
}

// The test status character of the measurements (reply byte 11) and the battery voltages.
bool TestRunning(const Frame& ds) { return ds.size() == kMeasurementReplyBytes && (ds[11] & 0x08); }
// Characters 20 to 22 of the frame count steps of 0.2 V, so 262.0 V is a count of 1310. The frame
// must have at least 23 bytes. Characters that do not parse give 0 V.
double VbatPlus(const Frame& ds) {
  return ParseNibbles(std::string(ds.begin() + 20, ds.begin() + 23)).value_or(0) * 0.2;
}

TEST(SimDevice, BatteryTestStateMachine) {
  SimConfig c = SimConfig::Defaults();
  // Short times that keep the phases apart: a test is accepted at once, shows as running after 2
  // seconds, and then lasts 10 or 100 seconds depending on its kind.
  c.testStartDelaySeconds = 2;
  c.shortTestSeconds = 10;
  c.dischargeSeconds = 100;
  Fixture f(c);
  f.Send(RequestSL(kBlank));
  const Frame idle = f.Send(RequestDS());
  EXPECT_EQ(ValidateReply(idle.data(), idle.size(), kMeasurementReplyBytes), ReplyCheck::Accepted);
  EXPECT_FALSE(TestRunning(idle));
  EXPECT_GE(VbatPlus(idle), 262.0);

  ASSERT_TRUE(Acked(f.Send(RequestTB("???"))));
  EXPECT_FALSE(TestRunning(f.Send(RequestDS())));  // still starting
  // The device counts as busy from the moment a test is accepted, even though the measurements do
  // not show it running yet.
  EXPECT_TRUE(Refused(f.Send(RequestTB("005")), '5'));  // busy
  f.now += 3;
  Frame running = f.Send(RequestDS());
  EXPECT_TRUE(TestRunning(running));
  EXPECT_GT(ParseNibbles(std::string(running.begin() + 59, running.begin() + 62)).value_or(0), 0u);
  // 53 seconds after the request and 51 into a discharge of 100, so the test is still under way
  // and the voltage must have dropped below the idle reading.
  f.now += 50;
  EXPECT_LT(VbatPlus(f.Send(RequestDS())), VbatPlus(idle));
  ASSERT_TRUE(Acked(f.Send(RequestTC())));
  EXPECT_FALSE(TestRunning(f.Send(RequestDS())));

  // A short test ends by itself; a discharge test ends at the end voltage.
  ASSERT_TRUE(Acked(f.Send(RequestTB("005"))));
  f.now += 2.5;
  EXPECT_TRUE(TestRunning(f.Send(RequestDS())));
  // 13.5 seconds after the request, past the 2 seconds of delay and 10 of test.
  f.now += 11;
  EXPECT_FALSE(TestRunning(f.Send(RequestDS())));
  ASSERT_TRUE(Acked(f.Send(RequestTB("???"))));
  f.now += 2.5;
  EXPECT_TRUE(TestRunning(f.Send(RequestDS())));
  // 202.5 seconds after the request, well past the 2 seconds of delay and 100 of discharge.
  f.now += 200;
  EXPECT_FALSE(TestRunning(f.Send(RequestDS())));
}

TEST(SimDevice, ManualChargeCounterAndPanelTestAndRestart) {
  SimConfig c = SimConfig::Defaults();
  c.outputOn = false;
  Fixture f(c);
  f.Send(RequestSL(kBlank));
  // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a function
  // that returns a string cannot do.
  auto counter = [&f] {
    const Frame r = f.Send(RequestCFStatus());
    EXPECT_EQ(r.size(), kChargeStatusReplyBytes);
    EXPECT_EQ(ValidateReply(r.data(), r.size(), kChargeStatusReplyBytes), ReplyCheck::Accepted);
    return Data(r);
  };
  EXPECT_EQ(counter(), "000000");
  ASSERT_TRUE(Acked(f.Send(RequestCFStart(48, 290, 12))));
  EXPECT_TRUE(f.device.ChargeRunning());
  EXPECT_EQ(counter(), "300000");  // 48:00:00
  f.now += 5;
  // Hours, minutes and seconds are binary values of two nibble characters each: 47 is 0x2F, sent
  // as "2?", 59 is 0x3B, sent as "3;", and 55 is 0x37, sent as "37".
  EXPECT_EQ(counter(), "2?3;37");  // 47:59:55
  ASSERT_TRUE(Acked(f.Send(RequestCFStop())));
  EXPECT_EQ(counter(), "000000");
  // A charge of zero hours is refused as bad data and does not count as a stop.
  EXPECT_TRUE(Refused(f.Send(RequestCFStart(0, 290, 12)), '4'));

  ASSERT_TRUE(Acked(f.Send(RequestTP())));
  EXPECT_EQ(f.device.PanelTests(), 1);

  // Output off: RS says so; CR with a delay powers on after it.
  Frame rs = f.Send(RequestRS());
  ASSERT_EQ(rs.size(), kStatusReplyBytes);
  EXPECT_FALSE(rs[7] & 0x08);
  // The delay of 2 is in minutes: the output is still off after 60 seconds and on after 121.
  ASSERT_TRUE(Acked(f.Send(RequestCR("00000002"))));
  f.now += 60;
  EXPECT_FALSE(f.Send(RequestRS())[7] & 0x08);
  f.now += 61;
  EXPECT_TRUE(f.Send(RequestRS())[7] & 0x08);
}

TEST(SimDevice, EventPagesWithSumAndEmptyEnd) {
  SimConfig c = SimConfig::Defaults();
  // Sixteen events fit on a page, so 20 give one full page, one with four events, and then the
  // empty end.
  c.eventCount = 20;
  Fixture f(c);
  f.Send(RequestSL(kBlank));
  const std::vector<EventRecord> events = GeneratedEvents(20);
  const Frame first = f.Send(RequestHR(true));
  ASSERT_EQ(first.size(), kEventBlockReplyBytes);
  EXPECT_EQ(ValidateReply(first.data(), first.size(), kEventBlockReplyBytes), ReplyCheck::Accepted);
  // The length field is 0x80, or 128: sixteen events of eight characters. The events start right
  // behind it, at frame offset 7.
  EXPECT_EQ(first[5], '8');
  EXPECT_EQ(first[6], '0');
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_TRUE(std::equal(events[i].begin(), events[i].end(), first.begin() + 7 + 8 * i)) << i;

  const Frame second = f.Send(RequestHR(false));
  ASSERT_EQ(second.size(), kEventBlockReplyBytes);
  EXPECT_EQ(ValidateReply(second.data(), second.size(), kEventBlockReplyBytes), ReplyCheck::Accepted);
  // The last event, number 19, is the fourth on the second page (19 - 16 = 3). The page keeps its
  // full length, and the unused slots are marked by their first character.
  EXPECT_TRUE(std::equal(events[19].begin(), events[19].end(), second.begin() + 7 + 8 * 3));
  for (std::size_t i = 4; i < 16; ++i) EXPECT_EQ(second[7 + 8 * i], kEmptyEventCode) << i;

  const Frame end = f.Send(RequestHR(false));
  ASSERT_EQ(end.size(), kAckReplyBytes);
  // Checked against the length of a full page on purpose: the host asks for a page and must accept
  // this short frame with length 0 as the end of the log.
  EXPECT_EQ(ValidateReply(end.data(), end.size(), kEventBlockReplyBytes), ReplyCheck::Accepted);
  EXPECT_EQ(FrameLengthField(end.data(), end.size()), 0);
  // Asking on past the end gives the empty reply again and does not wrap round to the first page.
  EXPECT_EQ(f.Send(RequestHR(false)).size(), kAckReplyBytes);
  EXPECT_EQ(f.Send(RequestHR(true)), first);  // "1" starts again

  // The event reset empties the log.
  ASSERT_TRUE(Acked(f.Send(RequestRecordWrite(59, 0x0100))));
  EXPECT_EQ(f.Send(RequestHR(true)).size(), kAckReplyBytes);

  SimConfig none = SimConfig::Defaults();
  none.eventCount = 0;
  Fixture g(none);
  g.Send(RequestSL(kBlank));
  EXPECT_EQ(FrameLengthField(g.Send(RequestHR(true)).data(), kAckReplyBytes), 0);
}

TEST(SimDevice, JunkSplitFramesAndBadChecks) {
  Fixture f;
  const Frame gi = RequestGI();
  Frame stream = {'0', '0', 0x03, 0x02, 'x'};  // fill bytes and a broken start
  stream.insert(stream.end(), gi.begin(), gi.end());
  // Nine bytes are the five of junk and the first four of the request. The device has to keep that
  // beginning until the next call brings the rest.
  EXPECT_EQ(f.device.Process(stream.data(), 9).size(), 0u);
  const Frame reply = f.device.Process(stream.data() + 9, stream.size() - 9);
  EXPECT_EQ(reply.size(), kIdentityReplyBytes);

  // A half frame older than the frame gap is dropped rather than glued to the next request
  // (this one's length would swallow the whole identification request).
  const Frame half = {kStx, '0', '1', 'G', 'N', '0', '7'};
  f.device.Process(half.data(), half.size());
  // A full second is longer than the frame gap. The split request above was completed without
  // moving the clock, so its two parts did belong together.
  f.now += 1.0;
  EXPECT_EQ(f.device.Process(gi.data(), gi.size()).size(), kIdentityReplyBytes);

  // A request with a wrong check value, or addressed elsewhere, gets no reply.
  Frame bad = RequestGN();
  // The last byte is the end mark, so this flips one bit in the final character of the check value
  // and leaves the frame's shape intact.
  bad[bad.size() - 2] ^= 1;
  EXPECT_TRUE(f.Send(bad).empty());
  Frame other = RequestGN();
  other[2] = '2';
  EXPECT_TRUE(f.Send(other).empty());
  // The request for the other address is counted here along with the one whose check value was
  // changed.
  EXPECT_EQ(f.device.BadCheckRequests(), 2u);
  // GI must carry the byte sum, not a CRC.
  EXPECT_TRUE(f.Send(BuildRequest("GI", "")).empty());
}

TEST(SimDevice, FaultsCountFromWhenTheyAreSet) {
  Fixture f;
  // Sent before the fault is set, so that a fault counted from the device's start would strike one
  // request too early.
  f.Send(RequestGI());
  f.device.FailNoReply(2);
  EXPECT_EQ(f.Send(RequestGN()).size(), kNominalReplyBytes);
  EXPECT_TRUE(f.Send(RequestGN()).empty());
  EXPECT_EQ(f.Send(RequestGN()).size(), kNominalReplyBytes);  // one-shot

  f.device.FailBadCheck(1);
  Frame r = f.Send(RequestGN());
  EXPECT_EQ(ValidateReply(r.data(), r.size(), kNominalReplyBytes), ReplyCheck::BadCrc);

  // The reply is cut off, which the host reports as a wrong count and not as a wrong check value.
  f.device.FailShortReply(1);
  r = f.Send(RequestGN());
  EXPECT_LT(r.size(), kNominalReplyBytes);
  EXPECT_EQ(ValidateReply(r.data(), r.size(), kNominalReplyBytes), ReplyCheck::BadCount);

  // Identification normally works without a login, so a refusal with reason 6 can only come from
  // the fault.
  f.device.FailRefuse(1, '6');
  EXPECT_TRUE(Refused(f.Send(RequestGI()), '6'));

  // Unlike the counted faults, this one strikes each request with that code until the faults are
  // cleared, and leaves other codes alone.
  f.device.FailNoReplyToCode("GN");
  EXPECT_TRUE(f.Send(RequestGN()).empty());
  EXPECT_TRUE(f.Send(RequestGN()).empty());
  EXPECT_EQ(f.Send(RequestGI()).size(), kIdentityReplyBytes);
  f.device.ClearFaults();
  EXPECT_EQ(f.Send(RequestGN()).size(), kNominalReplyBytes);

  // Event pages get a wrong sum.
  f.Send(RequestSL(kBlank));
  // Set after the login, since the login would otherwise be request number 1 and use the fault up.
  f.device.FailBadCheck(1);
  r = f.Send(RequestHR(true));
  EXPECT_EQ(ValidateReply(r.data(), r.size(), kEventBlockReplyBytes), ReplyCheck::BadSum);
}

TEST(SimDevice, SinkObserverAndLineCheck) {
  Fixture f;
  Frame sunk;
  std::vector<std::string> seen;
  // Appends what it is given, so the test does not depend on the number of pieces in which a reply
  // arrives.
  f.device.SetSink([&](const std::uint8_t* b, std::size_t n) { sunk.insert(sunk.end(), b, b + n); });
  f.device.SetObserver([&](const Frame& request, const Frame&) { seen.push_back(DescribeFrame(request)); });
  const Frame gi = RequestGI();
  f.device.Feed(gi.data(), gi.size());
  EXPECT_EQ(sunk.size(), kIdentityReplyBytes);
  ASSERT_EQ(seen.size(), 1u);
  // The check value is the byte sum of the characters between the start mark and the sum itself:
  // 0x30 + 0x31 + 0x47 + 0x49 + 0x30 + 0x30 = 0x151, written as 0151.
  EXPECT_EQ(seen[0], "<STX>01GI000151<ETX>");

  // Login bytes are masked in what the observer prints.
  f.device.Feed(RequestSL(kPassword.data()).data(), 22);
  EXPECT_EQ(seen.back().substr(0, 16), "<STX>01SL0:3001*");
  EXPECT_EQ(seen.back().find("SECRET"), std::string::npos);

  int checks = 0;
  f.device.SetLineCheck([&](int baud) {
    ++checks;
    EXPECT_EQ(baud, 9600);
    // Tells the device that the line is unusable at this speed. The request then counts as
    // garbled, gets no reply and does not reach the request count, which stays at the two requests
    // before it.
    return false;
  });
  sunk.clear();
  f.device.Feed(gi.data(), gi.size());
  EXPECT_TRUE(sunk.empty());
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(f.device.GarbledRequests(), 1u);
  EXPECT_EQ(f.device.RequestCount(), 2u);
}

TEST(SimDevice, ConfigurationFromKdxFile) {
  ConfigRecordSet set;
  ApplyDefaults(set, 2);
  set.identity.SetCode("KDX-CODE");
  set.identity.SetModel("KDX MODEL");
  set.identity.SetFirmware("2.00");
  set.identity.SetDspFirmware("DSP1.1 00C12");
  set.identity.upsType = 5;
  set.identity.ioConfiguration = 2;
  set.identity.batteryBenches = 1;
  set.identity.batteriesPerBench = 5;
  set[ModelCode] = 0x2300;
  set[BatteryVoltage] = 180;
  // Has to be a writable array, because mkdtemp puts the real folder name over the six X
  // characters.
  char dir[] = "/tmp/simkdxXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/device.kdx";
  ASSERT_TRUE(WriteKdxFile(path, set, KdxSaveTime{}).ok());

  SimConfig c = SimConfig::Defaults();
  std::string error;
  ASSERT_TRUE(c.LoadKdx(path, &error)) << error;
  // A load that fails must leave the configuration as it was: the device below is built from the
  // same object and still shows the values of the first load.
  EXPECT_FALSE(c.LoadKdx(path + ".missing", &error));
  EXPECT_NE(error.find(".missing"), std::string::npos);
  // The file can go before the device exists, as everything needed was read by LoadKdx. The file
  // goes first because rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(dir);

  Fixture f(c);
  const std::string d = Data(f.Send(RequestGI()));
  EXPECT_EQ(d.substr(0, 16), "KDX-CODE        ");
  EXPECT_EQ(d[45], '5');
  EXPECT_EQ(ParseNibbles(Data(f.Send(RequestGN())).substr(10, 3)), 180u);
  f.Send(RequestSL(kBlank));
  EXPECT_EQ(WordOf(f.Send(RequestRecordRead(ModelCode))), 0x2300);
  // The letter C, value 12, goes out as '<', by the same rule as in the firmware test above.
  EXPECT_EQ(Data(f.Send(RequestGE())).substr(0, 12), "DSP1.1 00<12");
}

}  // namespace
}  // namespace marvolen::sim

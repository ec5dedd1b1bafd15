/*
 * Checks the set of numbered 16-bit configuration records, with its identity block and running
 * sum, and the helpers that fill, decode and change it. Each test builds its own set, so no state
 * passes between tests and they can run in any order. Within a test the order does matter: several
 * steps start from the value the previous one left, as in the sum, bit and identity checks.
 * Boundary values on both sides of a rule are used where a range or a table decides the result.
 */
#include "config/record_set.h"

#include <gtest/gtest.h>

#include <cstring>

namespace marvolen {
namespace {

TEST(Defaults, SeriesChangeOnlyInternalCapacity) {
  ConfigRecordSet s0, s1, s2;
  ApplyDefaults(s0, 0);
  ApplyDefaults(s1, 1);
  ApplyDefaults(s2, 2);
  EXPECT_EQ(s0[InternalCapacity], 7);
  EXPECT_EQ(s1[InternalCapacity], 6);
  EXPECT_EQ(s2[InternalCapacity], 0);
  for (int no = 0; no < kRecordCount; ++no) {
    // This record was checked above to differ per series; comparing it here would fail on 7
    // against 6.
    if (no == InternalCapacity) continue;
    EXPECT_EQ(s0[no], s1[no]) << "record " << no;
    EXPECT_EQ(s0[no], s2[no]) << "record " << no;
  }
  EXPECT_TRUE(s0.identity == s1.identity);
  EXPECT_EQ(s0.RecordSum, s2.RecordSum);
}

TEST(Defaults, TableValuesAndFill) {
  ConfigRecordSet s;
  s[100] = 1234;  // overwritten by the fill
  ApplyDefaults(s, 1);
  EXPECT_EQ(s.RecordSum, 0xFFFF);
  const unsigned char* id = reinterpret_cast<const unsigned char*>(&s.identity);
  // The identity is read as raw bytes, so the expected fill is 0xFF in every byte whatever the
  // field layout.
  for (std::size_t i = 0; i < sizeof s.identity; ++i) ASSERT_EQ(id[i], 0xFF) << i;

  const struct { int no; uint16_t value; } table[] = {
      {0, 0xFFFF},   {1, 0},        {2, 0},        {3, 240},      {5, 0xFFFF},   {7, 0xFFE6},
      {15, 0xFFFF},  {16, 0},       {23, 0},       {24, 0xFFFF},  {27, 0xFFFF},  {28, 0x4340},
      {29, 0x0100},  {30, 3},       {39, 1180},    {41, 0xFFFF},  {42, 180},     {43, 264},
      {44, 0},       {45, 200},     {46, 255},     {47, 0x010A},  {48, 0xFF05},  {49, 2400},
      {50, 3},       {51, 3},       {52, 0},       {53, 0xFFDF},  {54, 600},     {55, 0},
      {58, 0},       {59, 0xFFFF},  {79, 0xFFFF},  {80, 0},       {116, 0},      {117, 0x030A},
      {118, 0},      {120, 0},      {121, 0xFFFF}, {160, 0xFFFF}, {165, 0xFFFF}, {167, 0x1807},
      {169, 0xFFFF}, {175, 0x780F}, {182, 0x0000}, {183, 0x0100}, {184, 0x0300}, {185, 0x0200},
      {186, 0x0F00}, {187, 0x1300}, {188, 0x0600}, {189, 0x0500}, {190, 0x8000}, {191, 0xA359},
      {208, 0x9601}, {255, 0xFFFF}};
  for (const auto& t : table) EXPECT_EQ(s[t.no], t.value) << "record " << t.no;
}

TEST(RecordSet, ClearZeroesEverything) {
  ConfigRecordSet s;
  ApplyDefaults(s, 0);
  s.Clear();
  ConfigRecordSet zero;
  // Only the identity is zeroed by hand; the records and sum of a newly constructed set are taken
  // as they are and must equal the cleared ones.
  std::memset(&zero.identity, 0, sizeof zero.identity);
  EXPECT_TRUE(s == zero);
}

TEST(ModelCode, SeriesTable) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) {
    const auto series = SeriesOfModelCode(static_cast<uint8_t>(code));
    switch (code) {
      case 0x21: case 0x22: case 0x25: case 0x26:
        EXPECT_EQ(series, 1) << code;
        break;
      case 0x23: case 0x24: case 0x27: case 0x28: case 0x29:
        EXPECT_EQ(series, 2) << code;
        break;
      default:
        EXPECT_FALSE(series.has_value()) << code;
    }
  }
  ConfigRecordSet s;
  // The model code is the high byte of its record. 0x2A is one past the last known code, and in
  // 0x25FF the low byte 0xFF must not matter: 0x25 gives series 1.
  s[ModelCode] = 0x2A00;
  EXPECT_FALSE(SeriesOfModelCode(ModelCodeOf(s)));
  s[ModelCode] = 0x25FF;
  EXPECT_EQ(SeriesOfModelCode(ModelCodeOf(s)), 1);
}

TEST(Identity, ProductKindAndTexts) {
  DeviceIdentity id{};
  id.upsType = 5;
  EXPECT_EQ(ProductKindOfIdentity(id), ProductCps);
  id.upsType = 4;
  EXPECT_EQ(ProductKindOfIdentity(id), ProductUps);

  id.SetCode("0123456789ABCDEFGHIJ");  // cut to 16, no NUL
  EXPECT_EQ(std::memcmp(id.code, "0123456789ABCDEF", 16), 0);
  // With all 16 bytes used there is no terminator, so reading back must stop at the field size.
  EXPECT_EQ(id.Code(), "0123456789ABCDEF");
  id.SetCode("AB");
  EXPECT_EQ(id.Code(), "AB");
  EXPECT_EQ(id.code[2], '\0');
  EXPECT_EQ(id.code[15], '\0');  // rest of the old text cleared
  id.SetFirmware("FW-1.2.3-extra-long");
  EXPECT_EQ(id.Firmware(), "FW-1.2.3-ext");
  id.SetDspFirmware(kDspFirmwareNotAvailable);
  EXPECT_EQ(id.DspFirmware(), "not availab.");  // exactly 12 characters
}

// 0xFFF0 + 0x10 wraps to 0, and adding 0x05 leaves 5. Then 5 + 255 + 255 = 515, which is 0x0203.
TEST(RecordSum, AddsBytesModulo65536) {
  ConfigRecordSet s;
  s.RecordSum = 0xFFF0;
  AddToRecordSum(s, 0x10, 0x05);
  EXPECT_EQ(s.RecordSum, 0x0005);
  AddToRecordSum(s, 0xFF, 0xFF);
  EXPECT_EQ(s.RecordSum, 0x0203);
}

TEST(SetBit, SetsAndClearsOneBit) {
  uint16_t r = 0x1234;
  // Any nonzero value sets the bit: 7 sets bit 15 alone and does not spill into its neighbours.
  SetBit(r, 15, 7);
  EXPECT_EQ(r, 0x9234);
  SetBit(r, 4, 0);
  EXPECT_EQ(r, 0x9224);
  SetBit(r, 0, 1);
  EXPECT_EQ(r, 0x9225);
  SetBit(r, 16, 1);  // outside the record: nothing
  EXPECT_EQ(r, 0x9225);
}

// Each pair of decimal digits becomes one byte: 2024 and 6 give 0x24 and 0x06, and the day sits in
// the high byte of its own record. Two year digits can only cover 2000 to 2099, so the years on
// either side yield no value.
TEST(InstallationDate, BcdLayout) {
  auto d = InstallationDateValue(2024, 6, 5);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->yearMonth, 0x2406);
  EXPECT_EQ(d->day, 0x0500);
  d = InstallationDateValue(2099, 12, 31);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->yearMonth, 0x9912);
  EXPECT_EQ(d->day, 0x3100);
  EXPECT_FALSE(InstallationDateValue(1999, 1, 1));
  EXPECT_FALSE(InstallationDateValue(2100, 1, 1));
  EXPECT_FALSE(InstallationDateValue(2024, 13, 1));
  EXPECT_FALSE(InstallationDateValue(2024, 1, 0));
}

// Fifteen blocks apply from 180 to 191 in series 1 and 2; 179 and 192 fall back to 20. The shown
// voltage is stored × blocks / 100, so 1180 shows 236 for 20 blocks and 177 for 15.
TEST(PerBlockVoltage, FifteenBlockRule) {
  EXPECT_EQ(VoltageBlocks(0, 180), 20);  // earlier series never uses 15
  EXPECT_EQ(VoltageBlocks(1, 180), 15);
  EXPECT_EQ(VoltageBlocks(2, 191), 15);
  EXPECT_EQ(VoltageBlocks(1, 192), 20);
  EXPECT_EQ(VoltageBlocks(1, 240), 20);
  EXPECT_EQ(VoltageBlocks(1, 179), 20);

  EXPECT_EQ(ShownPerBlockVoltage(1180, 20), 236u);
  EXPECT_EQ(ShownPerBlockVoltage(1180, 15), 177u);
  EXPECT_EQ(StoredPerBlockVoltage(236, 20), 1180);
  EXPECT_EQ(StoredPerBlockVoltage(177, 15), 1180);
  // 200 × 100 / 15 is cut to 1333, and 1333 × 15 / 100 = 199.95 is cut to 199, so a round trip can
  // lose one.
  EXPECT_EQ(StoredPerBlockVoltage(200, 15), 1333);  // integer division
  EXPECT_EQ(ShownPerBlockVoltage(1333, 15), 199u);
  // 65535 × 20 = 1310700 does not fit 16 bits, so the product needs a wider type before the
  // division by 100.
  EXPECT_EQ(ShownPerBlockVoltage(0xFFFF, 20), 13107u);  // no overflow
}

// The codes are decimal: 23 is its own subtype, while 0x23 (35) gives 0. For the other product
// kind the third argument, 99, comes back unchanged.
TEST(ModelSubtype, UpsOnlyAndCodes23To26) {
  ConfigRecordSet s;
  const struct { uint8_t code; uint8_t subtype; } table[] = {
      {22, 0}, {23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 0}, {0x23, 0}, {0xFF, 0}};
  for (const auto& t : table) {
    // The low byte 0x55 is filler that would change the result if it were read as part of the
    // code.
    s[ModelCode] = static_cast<uint16_t>(t.code << 8 | 0x55);
    EXPECT_EQ(ModelSubtypeFor(s, ProductUps, 99), t.subtype) << int(t.code);
    EXPECT_EQ(ModelSubtypeFor(s, ProductCps, 99), 99) << int(t.code);
  }
}

TEST(VariantRecords, UpsAndCps) {
  ConfigRecordSet s;
  s[BatteryLowTime] = 0x1234;
  s[PowerWalkIn] = 0x0005;
  ApplyVariantRecords(s, ProductUps);
  EXPECT_EQ(s[BatteryLowTime], 3);
  EXPECT_EQ(s[PowerWalkIn], 0x0005);
  // Runs on the set the first call left. The battery record is replaced whole, while the 5 in the
  // low byte of the other record survives: 0x0005 becomes 0x0205.
  ApplyVariantRecords(s, ProductCps);
  EXPECT_EQ(s[BatteryLowTime], 10);
  EXPECT_EQ(s[PowerWalkIn], 0x0205);
}

TEST(Catalogue, NamesAndOpaqueRecords) {
  EXPECT_STREQ(RecordName(28), "GeneralFlags");
  EXPECT_STREQ(RecordName(29), "ModeFlags");
  EXPECT_STREQ(RecordName(53), "OptionFlags");
  EXPECT_STREQ(RecordName(170), "FirstInstallDate");
  EXPECT_STREQ(RecordName(189), "RelayOutput8");
  int interpreted = 0;
  for (int no = 0; no < kRecordCount; ++no) interpreted += IsInterpretedRecord(no);
  // 0, 5, 6, 8-26, 31-38, 40, 59-159, 168, 173, 176-181 and 192-255 except 208 are opaque.
  const int opaque = 1 + 2 + 19 + 8 + 1 + 101 + 1 + 1 + 6 + 63;
  // The total alone would miss one record wrongly added and another wrongly dropped, so the loop
  // below also probes the edges of the opaque ranges, including 207 and 209 around the interpreted
  // 208.
  EXPECT_EQ(interpreted, kRecordCount - opaque);
  for (int no : {0, 5, 6, 8, 26, 31, 38, 40, 59, 159, 168, 173, 176, 181, 192, 207, 209, 255})
    EXPECT_FALSE(IsInterpretedRecord(no)) << no;
}

}  // namespace
}  // namespace marvolen

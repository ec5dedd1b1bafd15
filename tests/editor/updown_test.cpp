// The up-down control bound to its edit.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "widgets/updown.h"

namespace marvolen {
namespace {

struct Bound {
  Bound() {
    spin.SetRange(12, 500);
    spin.SetIncrement(2);
    spin.SetAssociate(&edit);
  }
  QLineEdit edit;
  UpDown spin;
};

TEST(UpDownTest, SettingThePositionClampsItToTheRangeAndWritesTheEdit) {
  Bound b;
  b.spin.SetPosition(0);  // a record below the range shows the minimum
  EXPECT_EQ(b.edit.text(), "12");
  EXPECT_EQ(b.spin.LastPosition(), 12);
  b.spin.SetPosition(900);  // above it, the maximum
  EXPECT_EQ(b.edit.text(), "500");
  EXPECT_EQ(b.spin.LastPosition(), 500);
  b.spin.SetPosition(100);
  b.spin.SetRange(0, 50);  // changing the range leaves position and text alone
  EXPECT_EQ(b.edit.text(), "100");
  b.spin.SetPosition(255);
  EXPECT_EQ(b.edit.text(), "50");
}

TEST(UpDownTest, ReadingParsesTheEditAndClampsToTheRange) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"100", 100}, {" 42 ", 42}, {"7", 12}, {"900", 500}, {"-3", 12},
      // Not whole numbers: the last position stays.
      {"0.50", 100}, {"", 100}, {"abc", 100}, {"1,000", 100}};
  for (const Case& c : cases) {
    Bound b;
    b.spin.SetPosition(100);
    b.edit.setText(QString::fromLatin1(c.text));
    EXPECT_EQ(b.spin.Position(), c.expected) << c.text;
    EXPECT_EQ(b.edit.text(), QString::fromLatin1(c.text)) << "reading never rewrites the edit";
  }
}

TEST(UpDownTest, SteppingMovesFromTheEditsValueWithinTheRangeAndReportsTheClick) {
  Bound b;
  int clicks = 0;
  QObject::connect(&b.spin, &UpDown::clicked, [&clicks](bool) { ++clicks; });
  b.spin.SetPosition(50);
  b.edit.setText("0.50");  // a text the control cannot read: steps from the last position
  b.spin.Step(+1);
  EXPECT_EQ(b.edit.text(), "52");
  b.edit.setText("499");
  b.spin.Step(+1);
  EXPECT_EQ(b.edit.text(), "500");
  b.spin.Step(-1);
  EXPECT_EQ(b.edit.text(), "498");
  b.edit.setText("0");
  b.spin.Step(+1);  // from a typed value below the range the first step lands on the minimum
  EXPECT_EQ(b.edit.text(), "12");
  EXPECT_EQ(clicks, 4);
}

}  // namespace
}  // namespace marvolen

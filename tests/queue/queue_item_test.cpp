// Items keep their text form byte for byte (the log lines print it) and read
// their arguments once, as the sequencer's handlers use them.
#include "driver/queue/queue_item.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row holds an item's text and the fields it must parse into. A field that the kind does not
// use is expected at zero, so a row also shows that nothing stray was read: "Bogus:1" must leave
// number at 0.
struct ItemCase {
  const char* text;
  ItemKind kind;
  int number;
  unsigned mask;
  double seconds;
  const char* write_text;
};

class QueueItemText : public ::testing::TestWithParam<ItemCase> {};

TEST_P(QueueItemText, ReadsItsArgumentsAndGivesItsTextBack) {
  const ItemCase& c = GetParam();
  QueueItem item(c.text);
  EXPECT_EQ(item.kind, c.kind);
  EXPECT_EQ(item.text(), c.text);
  EXPECT_EQ(item.number, c.number);
  EXPECT_EQ(item.mask, c.mask);
  EXPECT_DOUBLE_EQ(item.seconds, c.seconds);
  // write_text() is asked of write items only, so the "" in the other rows is a filler that is not
  // compared.
  if (item.is_write()) {
    EXPECT_EQ(std::string(item.write_text()), c.write_text);
  }
}

// The text of a write is what follows the first comma, with its trailing blank and line end kept.
// WaitSPE and WaitNotSPE read their digits as hexadecimal, so "51" gives 0x51, which is 81. The
// colon is part of the name where a kind has one: "WaitEnd:" is known and "WaitEnd" is not.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QueueItemText,
    ::testing::Values(ItemCase{"WriteGPIB:3,G01X1\r\n", ItemKind::Write, 3, 0, 0, "G01X1\r\n"},
                      ItemCase{"WriteGPIB_NO:0,D1 \r\n", ItemKind::WriteNoTrail, 0, 0, 0,
                               "D1 \r\n"},
                      ItemCase{"WriteGPIB_ETX:1,", ItemKind::WritePosition, 1, 0, 0, ""},
                      ItemCase{"WriteGPIB:2", ItemKind::Write, 2, 0, 0, ""},  // no comma: no text
                      ItemCase{"Wait:0.2", ItemKind::Wait, 0, 0, 0.2, ""},
                      ItemCase{"Wait:1.500000", ItemKind::Wait, 0, 0, 1.5, ""},
                      ItemCase{"WaitSPE:51", ItemKind::WaitSpe, 0, 0x51, 0, ""},
                      ItemCase{"WaitNotSPE:51", ItemKind::WaitNotSpe, 0, 0x51, 0, ""},
                      ItemCase{"waitppoll:1", ItemKind::WaitPpoll, 1, 0, 0, ""},
                      ItemCase{"WaitResponse:4", ItemKind::WaitResponse, 4, 0, 0, ""},
                      ItemCase{"WaitEnd:", ItemKind::WaitEnd, 0, 0, 0, ""},
                      ItemCase{"WaitEndHome:", ItemKind::WaitEndHome, 0, 0, 0, ""},
                      ItemCase{"MissedPartError", ItemKind::MissedPartError, 0, 0, 0, ""},
                      ItemCase{"TCProgress:drop", ItemKind::TcProgress, 0, 0, 0, ""},
                      ItemCase{"Bogus:1", ItemKind::Unknown, 0, 0, 0, ""},
                      ItemCase{"WaitEnd", ItemKind::Unknown, 0, 0, 0, ""}));

TEST(QueueItem, MadeItemsPrintAsTheProducersQueuedThem) {
  EXPECT_EQ(QueueItem::write(0, "G12X1Y2Z3\r\n", WriteMode::ShortStatus).text(),
            "WriteGPIB:0,G12X1Y2Z3\r\n");
  EXPECT_EQ(QueueItem::write(2, "D16 ", WriteMode::NoTrail).text(), "WriteGPIB_NO:2,D16 ");
  EXPECT_EQ(QueueItem::write(1, "G00X1", WriteMode::Position).text(), "WriteGPIB_ETX:1,G00X1");
  // Waits print with six decimals. That is why 0.0004996 below becomes "0.000500" and its seconds
  // must equal 0.0005, not the number passed in.
  EXPECT_EQ(QueueItem::wait(0.5).text(), "Wait:0.500000");
  EXPECT_EQ(QueueItem(ItemKind::AskHome).text(), "AskHome:");
  // The wait lasts what its text says, not a digit more.
  EXPECT_DOUBLE_EQ(QueueItem::wait(0.0004996).seconds, 0.0005);
}

TEST(QueueItem, TheMoveKindOfAWriteComesFromItsText) {
  // The three writes differ only in their G word: G12 sets probing, G02 sets circular and G01 sets
  // neither. The port and mode are the same, so the flags can come only from the text.
  QueueItem probe = QueueItem::write(0, "G12X1Y2Z3\r\n", WriteMode::ShortStatus);
  QueueItem arc = QueueItem::write(0, "G02X1Y2Z3\r\n", WriteMode::ShortStatus);
  QueueItem line = QueueItem::write(0, "G01X1Y2Z3\r\n", WriteMode::ShortStatus);
  EXPECT_TRUE(probe.probing);
  EXPECT_FALSE(probe.circular);
  EXPECT_TRUE(arc.circular);
  EXPECT_FALSE(arc.probing);
  EXPECT_FALSE(line.probing || line.circular);
}

}  // namespace

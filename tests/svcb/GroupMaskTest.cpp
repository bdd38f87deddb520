// The group status mask dialog: item order, the word its items stand for, the bulk buttons and
// its results.
#include "dialogs/Groupstatmask.h"

#include "support/LayoutChecks.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(GroupStatusMask, ItemsStandForChannelsFromTheTop) {
    TGroupStatusMask dialog;
    struct Row {
        uint8_t n;
        int item;
        uint32_t word;
    };
    // Checking one item gives the word with only that channel's bit.
    for (const Row& r : {Row{16, 0, 0x8000}, Row{16, 15, 0x0001}, Row{8, 0, 0x80}, Row{32, 0, 0x80000000u},
                         Row{32, 31, 0x1}}) {
        SCOPED_TRACE(r.n * 100 + r.item);
        dialog.SetChannelCount(r.n);
        dialog.FormActivate();
        ASSERT_EQ(dialog.ItemCount(), r.n);
        EXPECT_EQ(dialog.GroupStatCkLBox->item(0)->text(), QStringLiteral("chn%1").arg(r.n - 1));
        EXPECT_EQ(dialog.GroupStatCkLBox->item(r.n - 1)->text(), "chn0");
        EXPECT_EQ(dialog.Word(), 0u);  // every activation starts unchecked
        dialog.SetChecked(r.item, true);
        EXPECT_EQ(dialog.Word(), r.word);
    }
    // Eight channels: the bits above the list are never set.
    dialog.SetChannelCount(8);
    dialog.FormActivate();
    dialog.SetAllClick();
    EXPECT_EQ(dialog.Word(), 0xFFu);
    dialog.ResetAllClick();
    EXPECT_EQ(dialog.Word(), 0u);
    // No channels: an empty list, the bulk buttons do nothing.
    dialog.SetChannelCount(0);
    dialog.FormActivate();
    dialog.SetAllClick();
    EXPECT_EQ(dialog.ItemCount(), 0);
    EXPECT_EQ(dialog.Word(), 0u);
}

TEST(GroupStatusMask, OkGivesOneAndCancelEscapeOrCloseGiveTwo) {
    TGroupStatusMask dialog;
    dialog.open();
    dialog.OkButton->click();
    EXPECT_EQ(dialog.result(), TGroupStatusMask::ResultOk);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));  // what the windows test for
    dialog.open();
    dialog.CancelButton->click();
    EXPECT_EQ(dialog.result(), TGroupStatusMask::ResultCancel);
    dialog.open();
    dialog.close();  // the close box (and Escape) reject as well
    EXPECT_EQ(dialog.result(), TGroupStatusMask::ResultCancel);
}

// Sixteen channels stand in one row, 32 (the list made two rows high) in two rows of sixteen, each
// item with its whole caption; eight take the first half of the row.
TEST(GroupStatusMask, EveryChannelStandsWholeInItsColumn) {
    TGroupStatusMask dialog;
    struct Case {
        uint8_t n;
        int listHeight;
        int rows;
    };
    for (const Case& c : {Case{16, 26, 1}, Case{8, 26, 1}, Case{32, 34, 2}}) {
        SCOPED_TRACE(c.n);
        dialog.SetChannelCount(c.n);
        dialog.SetListHeight(c.listHeight);
        dialog.show();
        QApplication::processEvents();
        QListWidget* list = dialog.GroupStatCkLBox;
        ASSERT_EQ(list->count(), c.n);
        layout::ExpectControlsClearAndWhole(&dialog);
        const QRect first = list->visualItemRect(list->item(0));
        const QRect last = list->visualItemRect(list->item(c.n - 1));
        EXPECT_EQ(list->visualItemRect(list->item(std::min<int>(c.n, 16) - 1)).top(), first.top());
        EXPECT_EQ(last.top() > first.top() ? 2 : 1, c.rows);  // "chn0" in the last row, never hidden
        if (c.rows == 2) {
            EXPECT_EQ(last.left(), list->visualItemRect(list->item(15)).left());
        }
        dialog.hide();
    }
}

}  // namespace

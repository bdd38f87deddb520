// Where the panels of the KRLP panel windows stand: side by side with their edits stacked, the row
// captions left and the units right of every row of panels, level with the edits they name.
#include "PanelFixture.h"

#include <QApplication>


namespace {

QRect At(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

QLabel* Label(const QWidget& window, const char* name) {
    auto* l = window.findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_NE(l, nullptr) << name;
    return l;
}

TEST_F(PanelTest, SixteenPanelsStandInTwoRowsOfEightWithTheirOwnCaptionsAndUnits) {
    CHVMod24f* m = AddModule("class=21,addr=5,channels=16,vnom=3000,inom=3000");
    Label(*w16, "UnitImeasLabel2")->setText(QStringLiteral("?"));
    Label(*w16, "UnitVboundLabel2")->setText(QStringLiteral("?"));
    w16->SetModule(m);
    Ticks(*w16, 64);  // the refresh shows the panels of the module's channels
    for (ChannelPanel* p : w16->Panels) ASSERT_FALSE(p->isHidden()) << p->Index();
    w16->show();
    QApplication::processEvents();
    auto at = [&](const QWidget* w) { return At(w, w16.get()); };
    const QRect p1 = at(w16->Panels[0]), p2 = at(w16->Panels[1]), p8 = at(w16->Panels[7]), p9 = at(w16->Panels[8]);
    EXPECT_GT(p2.left(), p1.right());
    EXPECT_EQ(p2.top(), p1.top());
    EXPECT_GT(p8.left(), p1.right());
    EXPECT_EQ(p8.top(), p1.top());
    EXPECT_GT(p9.top(), p1.bottom());  // panel 9 opens the lower row, under panel 1
    EXPECT_EQ(p9.left(), p1.left());
    ChannelPanel* first = w16->Panels[0];
    EXPECT_GT(at(first->Vmeas).top(), at(first->Vset).bottom());
    EXPECT_GT(at(first->Status).top(), at(first->Ibound).bottom());

    // Each row's caption left of its first panel and its unit right of its last, level with the edit.
    struct Beside {
        const char* caption;
        const char* unit;
        int panel;
        QLineEdit* ChannelPanel::*edit;
    };
    const Beside rows[] = {{"ChLabel1", "UnitVsetLabel1", 0, &ChannelPanel::Vset},
                           {"Label12", "UnitIboundLabel1", 0, &ChannelPanel::Ibound},
                           {"ChLabel6", "UnitVsetLabel2", 8, &ChannelPanel::Vset},
                           {"ChLabel9", "UnitItripLabel2", 8, &ChannelPanel::ITrip},
                           {"ChLabel010", nullptr, 8, &ChannelPanel::Status}};
    for (const Beside& row : rows) {
        SCOPED_TRACE(row.caption);
        const QRect edit = at(w16->Panels[static_cast<size_t>(row.panel)]->*row.edit);
        QLabel* caption = Label(*w16, row.caption);
        ASSERT_NE(caption, nullptr);
        EXPECT_LT(at(caption).right(), at(w16->Panels[static_cast<size_t>(row.panel)]).left());
        EXPECT_EQ(at(caption).center().y(), edit.center().y());
        if (!row.unit) continue;
        QLabel* unit = Label(*w16, row.unit);
        ASSERT_NE(unit, nullptr);
        EXPECT_GT(at(unit).left(), at(w16->Panels[static_cast<size_t>(row.panel) + 7]).right());
        EXPECT_EQ(at(unit).center().y(), edit.center().y());
    }
    // The lower row's units follow the module's units like the upper row's.
    EXPECT_EQ(Label(*w16, "UnitImeasLabel2")->text(), Label(*w16, "UnitImeasLabel1")->text());
    EXPECT_EQ(Label(*w16, "UnitVboundLabel2")->text(), Label(*w16, "UnitVboundLabel1")->text());
}

TEST_F(PanelTest, EightPanelsStackTheirEditsAndTheSecondNominalLineCoversTheRowBelow) {
    CHVMod24f* m = AddModule("class=28,addr=5,channels=8,vnom=1000,inom=3000");
    w8->SetModule(m);
    Ticks(*w8, 32);
    for (ChannelPanel* panel : w8->Panels) ASSERT_FALSE(panel->isHidden()) << panel->Index();
    w8->show();
    QApplication::processEvents();
    auto at = [&](const QWidget* w) { return At(w, w8.get()); };
    EXPECT_EQ(at(w8->Panels[7]).top(), at(w8->Panels[0]).top());
    EXPECT_GT(at(w8->Panels[7]).left(), at(w8->Panels[6]).right());
    ChannelPanel* p = w8->Panels[2];
    // Top to bottom in the designed order, the marks last.
    const std::vector<QWidget*> column = {p->Vset, p->Vmeas, p->Vbound, p->Vnom, p->ITrip, p->Imeas,
                                          p->Ibound, p->Inom, p->Grad,  p->Status, p->CV};
    for (size_t i = 1; i < column.size(); ++i) {
        SCOPED_TRACE(column[i]->objectName().toStdString());
        EXPECT_GT(at(column[i]).top(), at(column[i - 1]).bottom());
        if (column[i] != p->CV) {
            EXPECT_EQ(at(column[i]).left(), at(p->Vset).left());
        }
    }
    EXPECT_EQ(at(Label(*w8, "ChLabel2")).center().y(), at(w8->Panels[0]->Vmeas).center().y());
    EXPECT_GT(at(Label(*w8, "UnitRampLabel")).left(), at(w8->Panels[7]).right());
    EXPECT_EQ(at(Label(*w8, "UnitRampLabel")).center().y(), at(w8->Panels[7]->Grad).center().y());

    // The middle button opens the second line over the current row below; the rows stay put.
    const QRect iset = at(p->ITrip);
    w8->PanelMouseMove(2, p->Vnom, Qt::MiddleButton);
    QApplication::processEvents();
    ASSERT_TRUE(p->VnomLine2->isVisible());
    EXPECT_EQ(at(p->VnomLine2), QRect(at(p->Vnom).left(), iset.top(), at(p->Vnom).width(), iset.height()));
    EXPECT_EQ(at(p->ITrip), iset);
    w8->hide();
}

}  // namespace

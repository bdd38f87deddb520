// The timed progress dialog: one step per tick, closing after the last step, and the
// leave-configuration message [C4] on identifier 4 on every close.
#include "ModelsFixture.h"

#include "dialogs/Progressform.h"

#include <QProgressBar>

namespace {

// Drives the dialog by firing its timer by hand, so twenty steps need no real seconds. The tests
// set a step count, show the form, and check the bar, the visibility or the C4 frames in the
// driver's record. The form is created after the base SetUp and deleted before the base TearDown,
// so the model environment is installed throughout its life.
class ProgressForm : public ModelsTest {
protected:
    void SetUp() override {
        ModelsTest::SetUp();
        form = new TPForm;
    }
    void TearDown() override {
        delete form;
        ModelsTest::TearDown();
    }
    int C4Sent() const {
        int n = 0;
        for (const SentFrame& f : driver.Sent(Call::Write))
            if (f.id == ((env.line << 12) | 4) && f.data == std::vector<uint8_t>{0xC4}) ++n;
        return n;
    }
    TPForm* form = nullptr;
};

TEST_F(ProgressForm, StepsOncePerTickAndClosesOnTheLastTick) {
    env.line = 1;
    form->SetSteps(20);
    form->show();
    EXPECT_TRUE(form->ProgressT->Enabled());
    EXPECT_EQ(form->ProgressT->Interval(), 1000);
    EXPECT_EQ(form->ProgressBar1->maximum(), 20);
    std::vector<int> positions{form->ProgressBar1->value()};
    // The bar already stands at 1 when shown, so these 19 ticks take it to 20 with the form still
    // open.
    for (int tick = 1; tick < 20; ++tick) {
        form->ProgressT->Fire();
        positions.push_back(form->ProgressBar1->value());
        ASSERT_TRUE(form->isVisible()) << "tick " << tick;
    }
    EXPECT_EQ(positions.front(), 1);
    EXPECT_EQ(positions.back(), 20);
    EXPECT_EQ(C4Sent(), 0);
    form->ProgressT->Fire();  // the twentieth tick
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->ProgressT->Enabled());
    EXPECT_EQ(C4Sent(), 1);
    EXPECT_EQ(driver.Sent().back().id, 0x1004);
}

TEST_F(ProgressForm, OneStepClosesOnTheFirstTick) {
    form->SetSteps(1);
    form->show();
    form->ProgressT->Fire();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(C4Sent(), 1);
}

TEST_F(ProgressForm, EarlyCloseSendsC4AndStopsTheTimer) {
    form->SetSteps(5);
    form->show();
    form->ProgressT->Fire();
    form->close();  // the system button
    EXPECT_FALSE(form->ProgressT->Enabled());
    EXPECT_EQ(C4Sent(), 1);
    // The driver's record is not cleared between closes, so the count of 2 below means one frame
    // for each.
    form->show();
    form->reject();  // Escape
    EXPECT_EQ(C4Sent(), 2);
}

TEST_F(ProgressForm, ReactivationWhileRunningKeepsTheCount) {
    form->SetSteps(10);
    form->show();
    form->ProgressT->Fire();
    form->ProgressT->Fire();
    form->FormActivate();
    // 1 on show plus two ticks gives 3; a restarted count would not.
    EXPECT_EQ(form->ProgressBar1->value(), 3);
}

TEST_F(ProgressForm, NoStepsClosesOnTheFirstTick) {
    form->SetSteps(0);
    form->show();
    form->ProgressT->Fire();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace

// The ADC rate and filter dialog and the PID parameters dialog against simulated KRLP modules:
// what activation shows, which values OK and Set send and in what order and spacing, and the
// values that are not sent.
#include "SvccFixture.h"

#include "dialogs/Adcspscommongnd.h"
#include "dialogs/Pidparam.h"
#include "platform/VclTimer.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

constexpr uint16_t kModule = 0x228;  // address 5

class AdcRate : public KrlpDialogTest {};

TEST_F(AdcRate, AnUnofferedRateShowsNotValidAndOnlyValidChoicesAreSent) {
    CHVMod24f* m = AddModule("class=38,addr=5");
    // The module runs at 250 samples per second, a rate the dialog does not offer.
    m->SetFilter(250);
    m->SetFilterSteps(ValueCell16{16});
    TADCSPS dialog;
    dialog.SetModule(m);
    ClearSent();
    dialog.FormActivate();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Read(kModule | 1, {0xF0}), Read(kModule | 1, {0x12, 0x05})}));
    EXPECT_EQ(dialog.CB_ADC_SPS->currentText(), "Not valid!");
    EXPECT_EQ(dialog.FSteps->currentText(), "16");

    dialog.FSteps->setCurrentText("1024");
    ClearSent();
    dialog.Button1Click();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, {0x12, 0x05, 0x04, 0x00})}));
    EXPECT_EQ(waits, (std::vector<int>{100}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Both valid: rate, 100 ms, steps, 100 ms, then the dialog closes.
    dialog.CB_ADC_SPS->setCurrentText("500");
    dialog.FSteps->setCurrentText("1");
    ClearSent();
    dialog.Button1Click();
    EXPECT_EQ(driver.Sent(), (std::vector<SentFrame>{Write(kModule, {0x12, 0x04, 0x01, 0xF4}),
                                                     Write(kModule, {0x12, 0x05, 0x00, 0x01})}));
    EXPECT_EQ(waits, (std::vector<int>{100, 100}));
    ClearSent();
    dialog.FormActivate();
    EXPECT_EQ(dialog.CB_ADC_SPS->currentText(), "500");
    EXPECT_EQ(dialog.FSteps->currentText(), "1");

    // Cancel sends nothing.
    dialog.CB_ADC_SPS->setCurrentText("5");
    ClearSent();
    dialog.Button2Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

class PidParameters : public KrlpDialogTest {
protected:
    QLineEdit* Heating(TPidParamForm& d, int i) {
        QLineEdit* e[] = {d.EditRegHCvP, d.EditRegHCvI, d.EditRegHCvD, d.EditRegHCcP, d.EditRegHCcI, d.EditRegHCcD};
        return e[i];
    }
    QLineEdit* Emission(TPidParamForm& d, int i) {
        QLineEdit* e[] = {d.EditRegECcP, d.EditRegECcI, d.EditRegECcD, d.EditRegMinCurr, d.EditRegMaxCurr};
        return e[i];
    }
};

TEST_F(PidParameters, Class71SendsElevenParametersAndReadsThemBackOnce) {
    CHVMod24f* m = AddModule("class=71,addr=5");
    TPidParamForm dialog;
    dialog.SetModule(m);
    dialog.FormActivate();
    EXPECT_EQ(dialog.EditRegHCvP->text(), "00.00000");  // 0 is shown as 00.00000
    for (int i = 0; i < 6; ++i) Heating(dialog, i)->setText(QString::number(i + 1) + ".5");
    for (int i = 0; i < 5; ++i) Emission(dialog, i)->setText(QString::number(i + 10) + ",25");
    const uint8_t cursor = m->GetChannel();
    ClearSent();
    dialog.Button2Click();
    std::vector<SentFrame> expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back(Write(kModule, Concat({0x41, uint8_t(0x12 + i), 0}, Float(float(i + 1) + 0.5f))));
    for (int i = 0; i < 5; ++i)
        expected.push_back(Write(kModule, Concat({0x41, uint8_t(0x15 + i), 1}, Float(float(i + 10) + 0.25f))));
    EXPECT_EQ(driver.Sent(), expected);
    EXPECT_EQ(m->GetChannel(), cursor);
    EXPECT_TRUE(dialog.Refresh->Enabled());
    EXPECT_EQ(dialog.Refresh->Interval(), 3000);

    for (int i = 0; i < 6; ++i) Heating(dialog, i)->clear();
    ClearSent();
    dialog.Refresh->Fire();
    EXPECT_FALSE(dialog.Refresh->Enabled());
    EXPECT_EQ(driver.Sent(Call::WriteRead).size(), 11u);
    EXPECT_EQ(dialog.EditRegHCvP->text(), "01.50000");
    EXPECT_EQ(dialog.EditRegMaxCurr->text(), "14.25000");
}

TEST_F(PidParameters, Class53HasNoEmissionAndOtherClassesNoHeating) {
    TPidParamForm dialog;
    CHVMod24f* other = AddModule("class=30,addr=4");
    dialog.SetModule(other);
    dialog.FormActivate();
    EXPECT_FALSE(dialog.EditRegHCvP->isEnabled());
    ClearSent();
    dialog.Button2Click();
    EXPECT_TRUE(driver.Sent().empty());

    CHVMod24f* m = AddModule("class=53,addr=5");
    dialog.SetModule(m);
    dialog.FormActivate();
    EXPECT_TRUE(dialog.EditRegHCvP->isEnabled());  // enabled again for a class with heating
    dialog.EditRegECcP->setText("not sent");
    ClearSent();
    dialog.Button2Click();
    EXPECT_EQ(Writes().size(), 6u);
    EXPECT_EQ(dialog.EditRegECcP->text(), "not sent");

    // A text that is no number: nothing at all is sent and no read-back is started.
    dialog.Refresh->SetEnabled(false);
    dialog.EditRegHCcD->setText("1.2.3");
    ClearSent();
    dialog.Button2Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(Captions(), (std::vector<QString>{"Error"}));
    EXPECT_FALSE(dialog.Refresh->Enabled());

    // A number beyond the float range is refused too (it would go out as infinity).
    dialog.EditRegHCcD->setText("1e39");
    ClearSent();
    dialog.Button2Click();
    EXPECT_TRUE(driver.Sent().empty());
    EXPECT_EQ(Captions(), (std::vector<QString>{"Input error!"}));
}

}  // namespace

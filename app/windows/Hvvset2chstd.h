// Form THV861xxx (form object HV861xxx): the control window of the standard NIM modules (device
// classes 10 and 13, CHVModNIMStd), built on the NIM frame (NimWindow). Created once at program
// start, shown and hidden until exit; it never owns its model.
//
// Values are whole volts and microamperes (shown in milliamperes). The refresh reads one channel
// per 100 ms tick, A and B in turn. With "&Statistic" on, each complete cycle adds a line of the
// measured values and their reply times to a list kept in memory (paced by the record time), which
// "Save mesurement" writes to a text file as a whole.
#pragma once

#include "models/CHVModNIMStd.h"
#include "windows/NimWindow.h"

#include <QStringList>

#include <memory>
#include <optional>

class THV861xxx : public NimWindow<CHVModNIMStd> {
    Q_OBJECT
public:
    explicit THV861xxx(QWidget* parent = nullptr);
    ~THV861xxx() override;

    void RefreshChannel() override;

    // Keyboard entry (Enter in a set-voltage or current-trip edit): channel 1 = A, 2 = B. The value
    // is checked against the channel's maximum and must be a whole number of volts (of
    // microamperes for the trip, typed in milliamperes).
    void SetVoltageFromText(const QString& text, int channel);
    void SetCurrentTripFromText(const QString& text, int channel);

    // ----- handlers -----
    void Stat1Click();                  // "&Statistic": the record list on and off
    void ToolButton12Click() override;  // save the record list

    // The recorded lines while "&Statistic" is on (null otherwise).
    const QStringList* RecordList() const { return recordList_.get(); }

    QToolButton* ToolButton3 = nullptr;  // hot keys on and off

protected:
    bool SendSetVoltage(double volts) override;
    bool SendCurrentTrip(double milliamperes) override;

private:
    void BuildTools();
    void BuildMenus();
    void SendVset(int channel, int64_t volts);
    // The typed entry of a channel (1 = A, 2 = B) in the module's units (volts, or microamperes
    // for a trip typed in milliamperes) and the channel it goes to; none when the text is no
    // number or lies outside the channel's range (refusal told).
    std::optional<double> TypedEntry(const QString& text, int channel, bool trip, int* target);

    std::unique_ptr<QStringList> recordList_;
};

extern THV861xxx* HV861xxx;

// The About box TAboutbox (form object Aboutbox, "Info of Hevoran").
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TAboutbox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutbox(QWidget* parent = nullptr);

    // The value of a key of the program's version resource ("FileVersion", ...).
    static QString ReadVersionValue(const QString& key);
    // The release shown: the file version without its last number (skip back over the trailing
    // digits, then drop the character reached and everything after it).
    static QString ReleaseText(const QString& fileVersion);

    void FormActivate();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* ReleaseLabel = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TAboutbox* Aboutbox;

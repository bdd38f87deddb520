#include "windows/Krlp_hv_channels.h"

TKrlpChannels* KrlpChannels = nullptr;

TKrlpChannels::TKrlpChannels(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KrlpChannels"));
}

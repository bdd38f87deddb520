// The four module words of a KRLP module (status, event status, event mask, control) as the module
// status dialogs show them: the items of each list and the bit each item stands for. Shared by the
// module status and control dialog and the status window of device class 60.
#pragma once

#include "dialogs/WordCheckList.h"

#include <QListWidget>
#include <QStringList>

#include <cstdint>

namespace dialogs::modulewords {

inline QStringList StatusItems() {
    return {"isKILLena", "isTMPgd", "isSPLYgd", "isMODgd", "isEVNTact", "isSFLPgd", "isnoRAMP",
            "isnoSERR",  "isIERR",  "isHwVLIMgd", "needSrvc", "isLVINS", "isADJ"};
}
inline QStringList EventStatusItems() {
    return {"", "ETMPngd", "ESPLYngd", "", "", "ESFLPngd", "", "", "EIERR", "EHwVLIMngd", "ESrvc", "ELVINS"};
}
inline QStringList EventMaskItems() {
    return {"", "METMPngd", "MESPLYngd", "", "", "MESFLPngd", "", "", "MEIERR", "MEHwVLIMngd"};
}
// Event status and event mask items designed without text: blank headers.
inline constexpr int kEventBlankItems[] = {0, 3, 4, 6, 7};
// Control items designed without text: blank headers.
inline constexpr int kControlBlankItems[] = {1, 3, 4, 5};

// Module status: items 0 to 7 bits 15 to 8, "isIERR" bit 6, "needSrvc" bit 4, "isLVINS" bit 2.
// Item 9 "isHwVLIMgd" (bit 5) is shown separately; item 12 "isADJ" is not refreshed.
inline constexpr ItemBit kStatusBits[] = {{0, 15}, {1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10},
                                          {6, 9},  {7, 8},  {8, 6},  {10, 4}, {11, 2}};
// Module event status as shown: ETMPngd, ESPLYngd, ESFLPngd, EIERR, ESrvc, ELVINS; item 9
// "EHwVLIMngd" separately.
inline constexpr ItemBit kEventStatusShown[] = {{1, 14}, {2, 13}, {5, 10}, {8, 6}, {10, 4}, {11, 2}};
// The events that "Reset" resets ("ESrvc" is not among them); item 9 separately.
inline constexpr ItemBit kEventStatusReset[] = {{1, 14}, {2, 13}, {5, 10}, {8, 6}, {11, 2}};
// Module event mask; item 9 "MEHwVLIMngd" (bit 5) separately.
inline constexpr ItemBit kEventMaskBits[] = {{1, 14}, {2, 13}, {5, 10}, {8, 6}};
inline constexpr ItemBit kHwVoltageLimitBit[] = {{9, 5}};
inline constexpr int kHwVoltageLimitItem = 9;
// Control items refreshed by activations: setKILENA, setADJ, setENDN.
inline constexpr ItemBit kControlActivation[] = {{0, 14}, {6, 12}, {2, 11}};
// The doCLEAR list.
inline constexpr ItemBit kClearBit[] = {{0, 6}};

inline constexpr int kEndOfRampItem = 2;
inline constexpr uint16_t kEndOfRampBit = 1u << 11;  // always written as 1
inline constexpr uint16_t kClearWordBit = 1u << 6;
inline constexpr uint8_t kInsertionService = 4;  // insertion mode in which the event words are not read

// The word of a list's items, with the hardware-voltage-limit item (bit 5) where it counts.
inline uint16_t ListWord(const QListWidget* list, ItemBits bits, bool hwVoltageLimit) {
    uint16_t word = BuildWord(list, bits);
    if (hwVoltageLimit) word |= BuildWord(list, kHwVoltageLimitBit);
    return word;
}

inline QListWidget* MakeList(QWidget* parent, const char* name, const QStringList& texts, bool editable) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    shell::FillCheckList(list, texts);
    list->setEnabled(editable);
    return list;
}

// The blank headers every activation makes again.
inline void MakeDesignedBlanks(QListWidget* eventStatus, QListWidget* eventMask, QListWidget* control) {
    for (int i : kEventBlankItems) {
        MakeBlankHeader(eventStatus, i);
        MakeBlankHeader(eventMask, i);
    }
    for (int i : kControlBlankItems) MakeBlankHeader(control, i);
}

}  // namespace dialogs::modulewords

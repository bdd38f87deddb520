// The operator's boxes and the control windows' modal dialogs, answered by a test. InstallOperator
// puts the script in place: every message box is kept in `boxes`, shown to `onMessage` and
// answered with `messageAnswer`;
// input boxes are kept in `inputs` and take the answers of `typed` in order (Cancel once none is
// left); file boxes answer `fileAnswer`; modal dialogs are kept in `modals` and answered by
// `onModal` (Rejected without one). `onAnyBox` hears every box and modal dialog as it opens, before
// it is answered; `answerFor`, when set, answers the message boxes in place of `messageAnswer`.
// RemoveOperator takes the script and the modal runner away.
#pragma once

#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "windows/ModuleControlWindow.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct ScriptedOperator {
    void InstallOperator() {
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            if (onAnyBox) onAnyBox();
            if (onMessage) onMessage(r);
            return answerFor ? answerFor(r) : messageAnswer;
        };
        script.onInput = [this](const platform::InputRequest& r) -> std::optional<QString> {
            inputs.push_back(r);
            if (onAnyBox) onAnyBox();
            if (typed.empty()) return std::nullopt;
            std::optional<QString> t = typed.front();
            typed.erase(typed.begin());
            return t;
        };
        script.onFile = [this](const platform::FileRequest&) {
            if (onAnyBox) onAnyBox();
            return fileAnswer;
        };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            modals.push_back(d);
            if (onAnyBox) onAnyBox();
            return onModal ? onModal(d) : int(QDialog::Rejected);
        };
    }
    void RemoveOperator() {
        ModuleControlWindow::ModalRunner() = nullptr;
        platform::RemoveScript();
        platform::ClearExitHook();
    }
    // Forgets the boxes and input boxes shown so far.
    void ForgetBoxes() {
        boxes.clear();
        inputs.clear();
    }
    // Whether a typed value was refused ("Input value doesn't match!").
    bool InputRefused() const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String("Input value doesn't match!")) return true;
        return false;
    }

    std::vector<platform::MessageRequest> boxes;
    std::vector<platform::InputRequest> inputs;
    std::vector<std::optional<QString>> typed;  // answers to input boxes, in order (then Cancel)
    platform::Answer messageAnswer = platform::Answer::Ok;
    std::function<void(const platform::MessageRequest&)> onMessage;
    QString fileAnswer;
    std::vector<QDialog*> modals;
    std::function<int(QDialog*)> onModal;
    std::function<void()> onAnyBox;
    std::function<platform::Answer(const platform::MessageRequest&)> answerFor;
};

// The operator of a window test: every message, input and file box is recorded and answered from
// the script (messages with `messageAnswer`, after `onMessage` has seen them; input boxes from
// `typed` in order, then Cancel; file boxes with `fileAnswer`), and every modal dialog a window
// runs is recorded and answered by `onModal` (Rejected without it). Install in SetUp, Remove in
// TearDown.
#pragma once

#include "platform/OperatorDialogs.h"
#include "platform/ProgramExit.h"
#include "windows/ModuleControlWindow.h"

#include <functional>
#include <optional>
#include <vector>

struct ScriptedOperator {
    void Install() {
        platform::Script script;
        script.onMessage = [this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            if (onMessage) onMessage(r);
            return messageAnswer;
        };
        script.onInput = [this](const platform::InputRequest& r) -> std::optional<QString> {
            inputs.push_back(r);
            if (typed.empty()) return std::nullopt;
            std::optional<QString> t = typed.front();
            typed.erase(typed.begin());
            return t;
        };
        script.onFile = [this](const platform::FileRequest&) { return fileAnswer; };
        platform::InstallScript(script);
        platform::SetExitHook([](int) {});
        ModuleControlWindow::ModalRunner() = [this](QDialog* d) {
            modals.push_back(d);
            return onModal ? onModal(d) : int(QDialog::Rejected);
        };
    }
    void Remove() {
        ModuleControlWindow::ModalRunner() = nullptr;
        platform::RemoveScript();
        platform::ClearExitHook();
    }
    // Whether a value was refused with the box "Input value doesn't match!".
    bool Rejected() const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String("Input value doesn't match!")) return true;
        return false;
    }

    std::vector<platform::MessageRequest> boxes;
    std::function<void(const platform::MessageRequest&)> onMessage;
    platform::Answer messageAnswer = platform::Answer::Ok;
    std::vector<platform::InputRequest> inputs;
    std::vector<std::optional<QString>> typed;
    QString fileAnswer;
    std::vector<QDialog*> modals;
    std::function<int(QDialog*)> onModal;
};

// Common ground of the NIM window tests: the frame's window test with both NIM windows, the set-up
// dialog and simulated NIM modules answering through the recording driver.
#pragma once

#include "window16/Window16Fixture.h"

#include "family_nim.h"
#include "models/CHVModNIMHP.h"
#include "models/CHVModNIMStd.h"
#include "windows/Cfgjpv.h"
#include "windows/Hvvset2chhp.h"
#include "windows/Hvvset2chstd.h"

#include <QLineEdit>

// The frame's window test (settings folder, scripted boxes, the recording driver with simulated
// modules) with the NIM windows and the set-up dialog.
class NimTest : public WindowTest {
protected:
    // Addresses of the simulated modules: standard at 12 (identifier 0x260), high precision at 14
    // (identifier 0x270).
    static constexpr uint16_t kStd = 0x260;
    static constexpr uint16_t kHp = 0x270;

    void SetUp() override {
        WindowTest::SetUp();
        std_ = std::make_unique<THV861xxx>();
        HV861xxx = std_.get();
        hp_ = std::make_unique<THV862xxx>();
        HV862xxx = hp_.get();
        cfg_ = std::make_unique<TCfgNIM>();
        CfgNIM = cfg_.get();
    }
    void TearDown() override {
        CfgNIM = nullptr;
        cfg_.reset();
        HV862xxx = nullptr;
        hp_.reset();
        HV861xxx = nullptr;
        std_.reset();
        WindowTest::TearDown();
    }

    // A module of the family at its address, its log-on answered, bound to the family's window.
    template <class Model, class Window>
    hvsim::NimModule& Module(Window& window, std::unique_ptr<Model>& model, int address, int cls, const std::string& extra) {
        auto& m = dynamic_cast<hvsim::NimModule&>(sim.AddLoggedOn("class=" + std::to_string(cls) + ",addr=" +
                                                                  std::to_string(address) + "," + extra));
        model = std::make_unique<Model>();
        model->SetModuleId(static_cast<uint16_t>(0x200 | (address << 3)));
        model->SetDeviceClass(static_cast<uint8_t>(cls));
        window.SetModule(model.get());
        Clear();
        return m;
    }
    // A standard module (class 10 unless told otherwise) at address 12.
    hvsim::NimModule& Std(const std::string& extra = "vnom=3000,inom=3000", int cls = 10) {
        return Module(*std_, stdModel, 12, cls, extra);
    }
    // A high-precision module (class 11 unless told otherwise) at address 14.
    hvsim::NimModule& Hp(const std::string& extra = "vnom=3000,inom=500", int cls = 11) {
        return Module(*hp_, hpModel, 14, cls, extra);
    }
    const platform::MessageRequest* Box(const char* caption) const {
        for (const auto& b : boxes)
            if (b.caption == QLatin1String(caption)) return &b;
        return nullptr;
    }
    // The commands (first data bytes) of the requests sent since the last Clear.
    std::vector<uint8_t> Requested() const {
        std::vector<uint8_t> commands;
        for (const SentFrame& f : driver.Sent(Call::WriteRead)) commands.push_back(f.data.at(0));
        return commands;
    }
    template <class Window>
    void Password(Window& window, const QString& text) {
        typed = {text};
        window.ToolButton9Click();
    }

    std::unique_ptr<THV861xxx> std_;
    std::unique_ptr<THV862xxx> hp_;
    std::unique_ptr<TCfgNIM> cfg_;
    std::unique_ptr<CHVModNIMStd> stdModel;
    std::unique_ptr<CHVModNIMHP> hpModel;
};

// The real driver library, loaded by the driver binding from the program's folder and connected on
// line 0 to a virtual bus of this test process, with simulated modules on the same bus.
#pragma once

#include "bus/CCommunication.h"
#include "bus/Cancom.h"
#include "bus_attachment.h"
#include "module_factory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class RealBus {
public:
    ~RealBus() { Close(); }

    // Points the CAN-API at the bus "<prefix>-<pid>", binds the driver and connects line 0.
    ::testing::AssertionResult Open(const std::string& prefix) {
        Name(prefix);
        if (auto connected = BindDriver(); !connected) return connected;
        return OpenSimulator();
    }
    // Only the simulated modules join the bus "<prefix>-<pid>" (another process may be the
    // program); BindDriver connects this process later.
    ::testing::AssertionResult OpenModulesOnly(const std::string& prefix) {
        Name(prefix);
        return OpenSimulator();
    }
    // Binds the driver and connects line 0.
    ::testing::AssertionResult BindDriver(uint16_t replyTimeoutMs = 100) {
        previous_ = CanDriver;
        table_ = std::make_unique<CCommunication>("kovilink.dll");
        CanDriver = table_.get();
        return Connect(replyTimeoutMs);
    }
    // Only the driver: bound and connected on line 0 with the CAN-API hardware table `canapi`
    // (e.g. "16=socketcan:vcan0"), no simulated modules in this process.
    ::testing::AssertionResult Bind(const std::string& canapi, uint16_t replyTimeoutMs = 100) {
        setenv("HEVORAN_CANAPI", canapi.c_str(), 1);
        return BindDriver(replyTimeoutMs);
    }
    // The sockets of the bus's participants in the bus folder.
    int Participants() const {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::filesystem::path folder =
            (runtime && *runtime) ? std::filesystem::path(runtime) / "hevoran-vbus" / name
                                  : std::filesystem::path("/tmp/hevoran-vbus-" + std::to_string(getuid())) / name;
        std::error_code error;
        int count = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder, error))
            if (f.is_socket(error) && f.path().extension() == ".sock") ++count;  // not the control sockets
        return count;
    }
    // Connects line 0 through the bound driver (again, as a program started next would).
    ::testing::AssertionResult Connect(uint16_t replyTimeoutMs = 100) {
        char client[128] = "Hevoran";
        if (!CanDriver->InitCanEx(0, 125, nullptr, client))
            return ::testing::AssertionFailure() << "no connection: " << client;
        CanDriver->SetCanTimeOut(replyTimeoutMs);
        return ::testing::AssertionSuccess();
    }
    // The simulator is killed and a new one joins the bus with the same modules, all of them
    // powered up afresh (channels off, logging on).
    ::testing::AssertionResult RestartSimulator() {
        StopSimulator();
        return StartSimulator();
    }
    // The simulator is killed (the rack is off); StartSimulator brings the same modules back.
    void StopSimulator() { sim_.reset(); }
    bool SimulatorRunning() const { return sim_ != nullptr; }
    ::testing::AssertionResult StartSimulator() {
        if (auto opened = OpenSimulator(); !opened) return opened;
        const std::vector<std::string> specs = std::move(specs_);
        specs_.clear();
        for (const std::string& spec : specs)
            if (auto added = AddModule(spec); !added) return added;
        return ::testing::AssertionSuccess();
    }
    // The program binds the driver itself (its start-up connection frees the table it replaces):
    // the bus lets go of its table, then takes the program's new one as its own.
    void ReleaseTable() { (void)table_.release(); }
    void AdoptTable() { table_.reset(CanDriver); }
    // A simulated module from an hvsim module description ("class=0,addr=5,...").
    ::testing::AssertionResult AddModule(const std::string& spec) {
        std::string error;
        auto cfg = hvsim::ModuleConfig::Parse(spec, &error);
        if (!cfg) return ::testing::AssertionFailure() << error;
        auto module = hvsim::CreateModule(*cfg, &error);
        if (!module) return ::testing::AssertionFailure() << error;
        sim_->AddModule(std::move(module));
        specs_.push_back(spec);
        return ::testing::AssertionSuccess();
    }
    // Keeps the data of the frames the modules receive on the identifiers `watch` accepts.
    void WatchWrites(std::function<bool(uint32_t)> watch) {
        std::lock_guard<std::mutex> g(lock_);
        watch_ = std::move(watch);
    }
    // Whether a watched frame with this data arrived, waiting up to 2 s for it.
    bool SawWrite(const std::vector<uint8_t>& data) { return SawWriteTo(0xFFFFFFFF, data); }
    // The same for one identifier (0xFFFFFFFF: any).
    bool SawWriteTo(uint32_t id, const std::vector<uint8_t>& data) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> g(lock_);
                for (const auto& [to, d] : writes_)
                    if (d == data && (id == 0xFFFFFFFF || to == id)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The watched frames that arrived so far, with their identifiers.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes() {
        std::lock_guard<std::mutex> g(lock_);
        return writes_;
    }
    // Hands the registry the log-ons that arrive until `done` holds, for at most 5 s.
    static void TakeLogOns(TCANComunicator& registry, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            registry.ProcessLogOns();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The simulated modules leave and the line is released; call it once the program's forms and
    // registry are gone.
    void Close() {
        sim_.reset();
        if (table_) {
            if (CanDriver == table_.get() && CanDriver->ReInitCanSystem) CanDriver->ReInitCanSystem(0);
            CanDriver = previous_;
            table_.reset();
        }
        if (!name.empty()) unsetenv("HEVORAN_CANAPI");
    }

    // The simulated modules' side of the bus.
    hvsim::BusAttachment& Sim() { return *sim_; }

    std::string name;

private:
    void Name(const std::string& prefix) {
        name = prefix + "-" + std::to_string(getpid());
        setenv("HEVORAN_CANAPI", ("16=virtual:" + name).c_str(), 1);
    }
    ::testing::AssertionResult OpenSimulator() {
        hvsim::BusOptions options;
        options.bus = name;
        std::string error;
        sim_ = hvsim::BusAttachment::Open(options, &error);
        if (!sim_) return ::testing::AssertionFailure() << error;
        sim_->SetMonitor([this](const hvsim::Frame& f, bool sent) {
            std::lock_guard<std::mutex> g(lock_);
            if (sent || !watch_ || !watch_(f.id)) return;
            writes_.push_back({f.id, std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len)});
        });
        return ::testing::AssertionSuccess();
    }

    CCommunication* previous_ = nullptr;
    std::vector<std::string> specs_;
    std::unique_ptr<CCommunication> table_;
    std::unique_ptr<hvsim::BusAttachment> sim_;
    std::mutex lock_;
    std::function<bool(uint32_t)> watch_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes_;
};

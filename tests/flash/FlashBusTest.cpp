// The single-module update through the real driver library on a virtual bus, against a simulated
// module that powered up in its boot loader: the announcement is met and echoed as the start-up
// connection does, and the whole file reaches the module.
#include "HexText.h"
#include "boot_loader.h"
#include "bus/CCommunication.h"
#include "bus_attachment.h"
#include "flash/Flashkpv.h"
#include "module_factory.h"
#include "platform/Clock.h"
#include "platform/OperatorDialogs.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Runs one update of a simulated module through CCommunication on a virtual bus that driver and
// simulator share, then compares the stored file with the one sent. The driver is brought up
// before the module is added, so the module's first frame can be read. The test answers that frame
// itself and gives the identifier it came from to the dialog KPVflash, which does the rest.
// CanDriver and the platform hooks are globals, put back at the end.
TEST(FlashOverBus, ModuleAnnouncingItsBootLoaderIsProgrammed) {
    const std::string busName = "flash-" + std::to_string(getpid());
    setenv("HEVORAN_CANAPI", ("16=virtual:" + busName).c_str(), 1);
    CCommunication* previous = CanDriver;
    auto table = std::make_unique<CCommunication>("kovilink.dll");
    CanDriver = table.get();
    char name[128] = "Hevoran";
    ASSERT_TRUE(CanDriver->InitCanEx(0, 125, nullptr, name)) << name;
    CanDriver->SetCanTimeOut(100);

    hvsim::BusOptions options;
    options.bus = busName;
    std::string error;
    auto bus = hvsim::BusAttachment::Open(options, &error);
    ASSERT_TRUE(bus) << error;
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("stored.hex"));
    auto config = hvsim::ModuleConfig::Parse("class=1,addr=5,boot=1,hexout=" + stored.toStdString(), &error);
    ASSERT_TRUE(config) << error;
    auto module = hvsim::CreateModule(*config, &error);
    ASSERT_TRUE(module) << error;
    bus->AddModule(std::move(module));

    // The announcement [FC 07] arrives from the module's identifier; it is echoed with 00.
    uint16_t id = 0;
    uint8_t buffer[9] = {};
    char time[20] = "00:00:00.000";
    bool announced = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!announced && std::chrono::steady_clock::now() < deadline) {
        id = 0;
        // ReadfCan is asked only when ReadfBuff returns false; the comma expression zeroes id
        // before that second read and yields the read's result. buffer[0] holds the length, so the
        // data starts at buffer[1].
        if (CanDriver->ReadfBuff(&id, buffer, time) || (id = 0, CanDriver->ReadfCan(&id, buffer, time)))
            announced = buffer[0] >= 2 && buffer[1] == 0xFC && buffer[2] == 0x07;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(announced);
    EXPECT_EQ(id, 0x228);
    buffer[2] = 0;
    std::strcpy(time, "00:00:00.000");
    CanDriver->Write2Can(id, buffer, time);

    if (!KPVflash) KPVflash = new TKPVflash;
    platform::SetWaitHook([](int) {});
    const QByteArray firmware = Firmware("ANY", "\n");
    const QString path = dir.filePath(QStringLiteral("fw.hex"));
    {
        // The block ends f's life before the dialog opens the same path; closing it writes out
        // what Qt still buffers.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(firmware);
    }
    platform::Script script;
    script.onFile = [&path](const platform::FileRequest&) { return path; };
    platform::InstallScript(script);
    KPVflash->FormActivate();
    KPVflash->SetModuleId(static_cast<int16_t>(id));
    // With this flag set the run skips the identity request and the enter frame, so the identity
    // "ANY" in the file is never compared.
    KPVflash->SetInBootLoader(1);
    KPVflash->OpenBtnClick();
    KPVflash->Button1Click();

    EXPECT_EQ(KPVflash->Message->text(), QStringLiteral("Programmed!"));
    QFile got(stored);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), firmware);
    bool loggedOnAgain = false;
    bus->Run([&](hvsim::BusAttachment::Modules& modules, hvsim::TimePoint, hvsim::Output&) {
        loggedOnAgain = !modules.front()->Boot()->Active();
    });
    EXPECT_TRUE(loggedOnAgain);

    platform::RemoveScript();
    platform::SetWaitHook(nullptr);
    bus.reset();
    CanDriver->ReInitCanSystem(0);
    // table still owns the driver and destroys it when the test returns, so the global must not
    // point to it any longer.
    CanDriver = previous;
    unsetenv("HEVORAN_CANAPI");
}

}  // namespace

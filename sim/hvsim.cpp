// hvsim: plays simulated modules on a virtual CAN bus and, on request, prints every
// frame of the bus. See --help and sim/README.md.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bus_attachment.h"
#include "family_hv16.h"
#include "family_krlp.h"
#include "family_nim.h"
#include "module_factory.h"
#include "family_crate.h"

using namespace hvsim;

namespace {

// Guards standard output, which the monitor callback and the command handling both write to.
std::mutex g_print;

// Text and line end go out under one lock, so lines from different callers cannot mix. The flush
// makes each line appear at once when the output is a pipe. The mutex is not recursive: a caller
// must not hold g_print already.
void PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_print);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string TimeOfDay() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so both parts belong together: 1700000000123 ms
    // since the epoch leaves 123.
    long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    // localtime_r fills the caller's own tm; localtime would return a buffer shared between
    // threads.
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

void Usage(FILE* to) {
    // The whole text is a format string without arguments, so a literal percent sign added to it
    // has to be doubled.
    std::fprintf(to,
        "Usage: hvsim [--bus NAME] [--hw N] [--module SPEC]... [--monitor]\n"
        "\n"
        "Plays simulated modules on a virtual CAN bus.\n"
        "\n"
        "  --bus NAME     join the virtual bus NAME (canapi is configured as N=virtual:NAME).\n"
        "                 Without --bus the configuration in HEVORAN_CANAPI is used as it is;\n"
        "                 when that is not set either, the bus \"hevoran\".\n"
        "  --hw N         canapi hardware number to use (1-16, default 1)\n"
        "  --module SPEC  play one module; repeatable. SPEC is key=value,... with\n"
        "                   class=C     device class (required)\n"
        "                   addr=A      module address 0-63 (required)\n"
        "                   channels=N  channel count (family default)\n"
        "                   vnom=V      nominal voltage in V (default 3000)\n"
        "                   inom=I      nominal current in uA (default 3000)\n"
        "                   serial=S    24-bit serial number (0x... for hexadecimal)\n"
        "                   fw=M.NN     firmware release (default 4.02)\n"
        "                   status=B    module status byte at start (default 0x65, all good)\n"
        "                 device class 0 also takes ramp= (counts/s, default 1000),\n"
        "                 load= (current at nominal voltage as a fraction of inom, 0.01),\n"
        "                 temp= (degrees C), filter=, bitrate= (kbit/s), hwvlimit=, hwilimit= (counts)\n"
        "                 NIM classes 10-13: channels=1|2, ramp= (V/s), vnomb= (channel B's maximum, V),\n"
        "                 polarity=-1, error=1 (channel B), lam= (LAM word), bitrate=; classes 11 and 12 also\n"
        "                 exp=, iexp= (exponent bytes of voltages and currents), noextramp=1\n"
        "                 classes 0-8 (byte-wise boot loader): ident= (7 characters), boot=1 (start in\n"
        "                 the boot loader), bootready=N (first N ready requests unanswered),\n"
        "                 bootfail=novfp|noterase|notprogrammed|mute, hexout=PATH (records received)\n"
        "                 KRLP classes (line-wise boot loader): boot=1, bootfail=mute, bootdrop=N,\n"
        "                 bootcorrupt=N (echo of line N lost / one character changed, once), bootreject=N\n"
        "                 with bootstatus=S and bootrejects=K (0: every attempt), hexout=PATH\n"
        "                 class=crate plays a crate controller (addr= is the crate address); keys\n"
        "                 sub=, adc=, emcy= (identifiers), block= (0-7: modules from address 8 x block),\n"
        "                 on= (0/1), v24=, v5=, vbat= (V), tbp=, tps=, t3= (degrees C), fanbp=, fanps=;\n"
        "                 its boot loader: byte-wise before fw=3.00 (after line commands 2 and 16), line-wise from it\n"
        "  --monitor      print every frame received and sent, time-stamped, in hexadecimal\n"
        "  --help         this text\n"
        "\n"
        "Example: hvsim --bus lab --module class=0,addr=5,channels=16,vnom=3000,inom=3000 --monitor\n"
        "\n"
        "Commands on standard input (ADDR decimal, bytes hexadecimal):\n"
        "  event ADDR S1 S2       send the status event [C0 S1 S2] from module ADDR\n"
        "  restart ADDR|all       restart: channels off, stored values, log-on again\n"
        "  boot ADDR              module ADDR enters its boot loader and announces it ([FC 07] or [15 99])\n"
        "  silent ADDR on|off     module answers nothing / answers again\n"
        "  drop ADDR [B0 B1 ...]  the reply to the next request starting with these bytes is lost, and so are\n"
        "                         the replies to its repeats until another request comes (no bytes: a remote\n"
        "                         request, as the address service's)\n"
        "  status ADDR BYTE       set the module status byte (an event reports a change)\n"
        "  safety ADDR open|closed   open or close the safety loop (class 0)\n"
        "  temp ADDR CELSIUS      module temperature (class 0)\n"
        "  status2 ADDR WORD      second module status word [10 10] of a KRLP module (class 60)\n"
        "  event2 ADDR WORD       second module event status word [10 12] of a KRLP module (class 60)\n"
        "  chstatus ADDR A|B BYTE status bits of a NIM channel (1 manual, 2 positive, 3 off, 4 kill enable,\n"
        "                         7 error; 5 upward and 6 ramp are ORed with what the ramp shows)\n"
        "  lam ADDR WORD          LAM status word of a NIM module (low byte channel A, high byte B)\n"
        "  chstatus ADDR CH WORD  status bits a KRLP channel reports besides its own (CC 0040, bounds\n"
        "                         0400/0800, inhibit 1000, trip 2000, limits 4000/8000; 0: none)\n"
        "  chevent ADDR CH WORD   latch event bits of a KRLP channel's event status\n"
        "  alarm ADDR CODE        crate controller ADDR sends the alarm [CODE] (0-7) from its EMCY identifier\n"
        "  send ID B0 B1 ...      send one frame (identifier and bytes hexadecimal)\n"
        "  list                   list the modules\n"
        "  quit                   end the program (so do SIGINT and SIGTERM; end of input does not)\n"
        "\nSimulated device classes:\n");
    // The class list comes from the module library and not from this text. It is passed through
    // %s, so its characters are not read as a format.
    for (const std::string& line : SimulatedFamilies()) std::fprintf(to, "  %s\n", line.c_str());
}

// Accepts text only when the whole of it is a number from min to max, both included. On failure
// *value keeps its old contents. Base 16 also takes a 0x prefix, so 1F and 0x1F are equal; in base
// 10, 010 is ten.
bool ParseNumber(const std::string& text, int base, long min, long max, long* value) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, base);
    // A remaining character means trailing text, as in 12x, or no digits at all, because end then
    // points at the start.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *value = v;
    return true;
}

// Returns a pointer into the list, which keeps ownership, or null when no module has the address.
// Use it only inside the bus.Run callback that supplied the list.
SimModule* FindModule(BusAttachment::Modules& modules, long address) {
    for (auto& m : modules) {
        // A crate controller may share its address with a module, so it is skipped here; the alarm
        // command looks for crates itself.
        if (m->Address() == address && m->DeviceClass() != kCrateControllerClass) return m.get();
    }
    return nullptr;
}

// One command line; returns false on quit.
bool Command(BusAttachment& bus, const std::string& line) {
    std::istringstream in(line);
    // Words are split at white space, so repeated blanks do not matter and no word is empty. The
    // size of w thus counts the command plus its arguments.
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    if (w.empty()) return true;
    const std::string& cmd = w[0];
    if (cmd == "quit" || cmd == "exit") return false;
    if (cmd == "help") {
        // Usage writes to stdout directly, so the lock is taken here for the whole text. Calling
        // PrintLine inside this block would deadlock.
        std::lock_guard<std::mutex> lock(g_print);
        Usage(stdout);
        std::fflush(stdout);
        return true;
    }
    if (cmd == "send") {
        long id = 0, b = 0;
        // Ten words are the command, the identifier and eight data bytes, the most a classic CAN
        // frame holds; this bound also keeps f.len within the data array. 0x7FF is the highest
        // 11-bit identifier.
        if (w.size() < 2 || w.size() > 10 || !ParseNumber(w[1], 16, 0, 0x7FF, &id)) {
            PrintLine("error: send ID B0 ... (at most 8 bytes, hexadecimal)");
            return true;
        }
        Frame f;
        f.id = static_cast<std::uint16_t>(id);
        for (std::size_t i = 2; i < w.size(); ++i) {
            // A bad byte returns before Send, so no part of the frame reaches the bus.
            if (!ParseNumber(w[i], 16, 0, 255, &b)) {
                PrintLine("error: bad byte " + w[i]);
                return true;
            }
            f.data[f.len++] = static_cast<std::uint8_t>(b);
        }
        bus.Send(f);
        return true;
    }
    if (cmd == "list") {
        // The modules belong to the bus, so they are reached through a callback passed to Run.
        bus.Run([](BusAttachment::Modules& modules, TimePoint, Output&) {
            for (auto& m : modules) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "module %d: class %d, identifier %03X, status %02X, %s%s", m->Address(),
                              m->DeviceClass(), m->Identifier(), m->StatusByte(),
                              m->LoggedOn() ? "logged on" : "logging on", m->Silent() ? ", silent" : "");
                PrintLine(buf);
            }
        });
        return true;
    }
    // Handled ahead of the general address lookup, because FindModule never returns a crate
    // controller.
    if (cmd == "alarm") {
        long addr = 0, code = 0;
        if (w.size() != 3 || !ParseNumber(w[1], 10, 0, 63, &addr) || !ParseNumber(w[2], 16, 0, 255, &code)) {
            PrintLine("error: alarm ADDR CODE");
            return true;
        }
        bool found = false;
        bus.Run([&](BusAttachment::Modules& modules, TimePoint, Output& out) {
            for (auto& m : modules) {
                // The cast gives null for other module types, so a module with the same address is
                // passed over.
                auto* crate = dynamic_cast<CrateController*>(m.get());
                if (crate && crate->Address() == addr) {
                    crate->SendAlarm(static_cast<std::uint8_t>(code), out);
                    found = true;
                }
            }
        });
        if (!found) PrintLine("error: no crate controller at address " + w[1]);
        return true;
    }
    long addr = -1;
    // Only restart accepts the word all; with another command it goes to ParseNumber, fails there
    // and is reported as a bad address.
    bool all = w.size() >= 2 && w[1] == "all" && cmd == "restart";
    if (w.size() < 2 || (!all && !ParseNumber(w[1], 10, 0, 63, &addr))) {
        PrintLine("error: unknown command or bad address: " + line + " (try help)");
        return true;
    }
    // Errors found inside the callback are collected here and printed after Run has returned.
    std::string message;
    bus.Run([&](BusAttachment::Modules& modules, TimePoint now, Output& out) {
        if (all) {
            for (auto& m : modules) m->Restart(now, out);
            return;
        }
        SimModule* m = FindModule(modules, addr);
        if (!m) {
            message = "error: no module at address " + w[1];
            return;
        }
        // These casts tell the family; at most one matches an unrelated type. Family commands test
        // their pointer first, so a command for the wrong family falls through to the final error.
        auto* hv16 = dynamic_cast<Hv16Module*>(m);
        auto* krlp = dynamic_cast<KrlpModule*>(m);
        auto* nim = dynamic_cast<NimModule*>(m);
        long a = 0, b = 0;
        // The numbers are parsed inside the condition, after the word count is checked. A wrong
        // count or an unreadable byte therefore ends in the common error branch, with nothing
        // sent.
        if (cmd == "event" && w.size() == 4 && ParseNumber(w[2], 16, 0, 255, &a) && ParseNumber(w[3], 16, 0, 255, &b)) {
            m->SendEvent(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), out);
        } else if (cmd == "boot" && w.size() == 2) {
            if (!m->EnterBootLoader(out)) message = "error: module " + w[1] + " has no boot loader";
        } else if (cmd == "restart" && w.size() == 2) {
            m->Restart(now, out);
        } else if (cmd == "silent" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
            m->SetSilent(w[2] == "on");
            // Ticking in the same callback lets the module act on its new state now, with its
            // frames going to out.
            m->Tick(now, out);
        } else if (cmd == "drop" && w.size() <= 10) {
            std::vector<std::uint8_t> prefix;
            for (std::size_t i = 2; i < w.size(); ++i) {
                // One bad byte abandons the command before DropReplyOnce, so the module never gets
                // half a prefix.
                if (!ParseNumber(w[i], 16, 0, 255, &a)) {
                    message = "error: drop takes up to eight bytes in hexadecimal";
                    return;
                }
                prefix.push_back(static_cast<std::uint8_t>(a));
            }
            m->DropReplyOnce(std::move(prefix));
        } else if (cmd == "status" && w.size() == 3 && ParseNumber(w[2], 16, 0, 255, &a)) {
            m->SetStatusByte(static_cast<std::uint8_t>(a));
            m->Tick(now, out);
        } else if (cmd == "safety" && hv16 && w.size() == 3 && (w[2] == "open" || w[2] == "closed")) {
            hv16->SetSafetyLoopOpen(w[2] == "open");
            m->Tick(now, out);
        } else if ((cmd == "status2" || cmd == "event2") && krlp && w.size() == 3 &&
                   ParseNumber(w[2], 16, 0, 0xFFFF, &a)) {
            if (cmd == "status2")
                krlp->SetModuleStatus2(static_cast<std::uint16_t>(a));
            else
                krlp->SetModuleEventStatus2(static_cast<std::uint16_t>(a));
        } else if (cmd == "chstatus" && nim && w.size() == 4 && (w[2] == "A" || w[2] == "B") &&
                   ParseNumber(w[3], 16, 0, 255, &a)) {
            // Replaces the stored bits rather than adding to them. 08 alone switches the channel
            // off but also clears positive polarity; 0C, which is 08 plus 04, keeps it.
            nim->SetChannelBits(w[2] == "A" ? 0 : 1, static_cast<std::uint8_t>(a));
            m->Tick(now, out);
        } else if (cmd == "lam" && nim && w.size() == 3 && ParseNumber(w[2], 16, 0, 0xFFFF, &a)) {
            nim->SetLamStatus(static_cast<std::uint16_t>(a));
        } else if ((cmd == "chstatus" || cmd == "chevent") && krlp && w.size() == 4 &&
                   ParseNumber(w[2], 10, 0, 31, &a) && ParseNumber(w[3], 16, 0, 0xFFFF, &b)) {
            // The module itself decides whether the channel exists, since the range 0 to 31
            // checked above may be wider than what it has.
            const bool done = cmd == "chstatus" ? krlp->RaiseChannelStatus(static_cast<int>(a), static_cast<std::uint16_t>(b))
                                                : krlp->RaiseChannelEvents(static_cast<int>(a), static_cast<std::uint16_t>(b));
            if (!done) message = "error: module " + w[1] + " has no channel " + w[2];
        } else if (cmd == "temp" && hv16 && w.size() == 3) {
            char* end = nullptr;
            double t = std::strtod(w[2].c_str(), &end);
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused too.
            if (*end != '\0' || !(t >= -100 && t <= 200)) {
                message = "error: temperature in degrees C, -100 to 200";
                return;
            }
            hv16->SetTemperature(t);
            m->Tick(now, out);
        } else {
            message = "error: bad command: " + line + " (try help)";
        }
    });
    if (!message.empty()) PrintLine(message);
    return true;
}

}  // namespace

// Runs in a fixed order: read the arguments, build the modules, block the signals, open the bus,
// then serve standard input until quit or a signal. Exit status 2 means bad arguments or a bad
// module, 1 that the bus could not be opened.
int main(int argc, char** argv) {
    BusOptions options;
    bool busGiven = false, monitor = false;
    std::vector<ModuleConfig> configs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures i by reference and steps it, so the loop does not take the value for an option
        // of its own. A missing value ends the program at once.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "hvsim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--bus") {
            options.bus = value("--bus");
            busGiven = true;
        } else if (arg == "--hw") {
            long hw = 0;
            std::string v = value("--hw");
            if (!ParseNumber(v, 10, 1, 16, &hw)) {
                std::fprintf(stderr, "hvsim: --hw takes 1 to 16, got \"%s\"\n", v.c_str());
                return 2;
            }
            options.hardware = static_cast<std::uint8_t>(hw);
        } else if (arg == "--module") {
            std::string spec = value("--module"), error;
            auto config = ModuleConfig::Parse(spec, &error);
            if (!config) {
                std::fprintf(stderr, "hvsim: --module %s: %s\n", spec.c_str(), error.c_str());
                return 2;
            }
            // Compared with the modules accepted so far. Two modules at address 5 are refused,
            // while a module and a crate controller may both have 5.
            for (const ModuleConfig& c : configs) {
                // Crate controllers have addresses of their own.
                const bool crates = c.deviceClass == kCrateControllerClass,
                           crate = config->deviceClass == kCrateControllerClass;
                if (c.address == config->address && crates == crate) {
                    std::fprintf(stderr, "hvsim: two modules at address %d\n", c.address);
                    return 2;
                }
            }
            configs.push_back(*config);
        } else if (arg == "--monitor") {
            monitor = true;
        } else {
            std::fprintf(stderr, "hvsim: unknown argument \"%s\" (see --help)\n", arg.c_str());
            return 2;
        }
    }
    // All modules are built before the bus is opened, so a bad specification ends the program
    // without touching the bus.
    std::vector<std::unique_ptr<SimModule>> modules;
    for (const ModuleConfig& c : configs) {
        std::string error;
        auto m = CreateModule(c, &error);
        if (!m) {
            std::fprintf(stderr, "hvsim: module at address %d: %s\n", c.address, error.c_str());
            return 2;
        }
        modules.push_back(std::move(m));
    }
    // An explicit --bus wins over the environment variable. Only without it does an existing
    // configuration stay as it is.
    if (!busGiven && std::getenv("HEVORAN_CANAPI") != nullptr) options.configure = false;

    // Signals are taken through a descriptor; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Threads inherit the mask of the thread that creates them. One started earlier would have the
    // signals unblocked and could take SIGINT with its default action, ending the process without
    // the cleanup below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The signals become readable data, so one poll can wait for them and for commands together.
    int sigfd = signalfd(-1, &signals, SFD_CLOEXEC);

    std::string error;
    auto bus = BusAttachment::Open(options, &error);
    if (!bus) {
        std::fprintf(stderr, "hvsim: %s\n", error.c_str());
        return 1;
    }
    // Set before the modules are added, so their first frames are printed as well.
    if (monitor) {
        bus->SetMonitor([](const Frame& f, bool sent) {
            PrintLine(TimeOfDay() + (sent ? "  tx  " : "  rx  ") + FormatFrame(f));
        });
    }
    // Ownership moves to the bus; the pointers left in this vector are null and must not be used.
    for (auto& m : modules) bus->AddModule(std::move(m));

    // Holds input that has no line end yet, since a read can stop in the middle of a command.
    std::string pending;
    bool stdinOpen = true;
    for (;;) {
        // poll ignores a negative descriptor, so after the end of input only signals wake the
        // loop. The timeout of -1 waits without limit.
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            // An interrupted wait is no failure, so the loop simply waits again.
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the input, so a signal ends the program even when commands are waiting.
        // The signal itself need not be read.
        if (fds[0].revents & POLLIN) break;
        // A closed pipe can report POLLHUP without POLLIN. Reading in that case too returns 0 and
        // leads to the end-of-input branch, where otherwise the loop would spin.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) {
                // End of input: keep playing until a signal ends the program.
                stdinOpen = false;
                // A last command without a line end still runs, and quit works there too.
                if (!pending.empty() && !Command(*bus, pending)) break;
                pending.clear();
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(got));
            bool quit = false;
            // One read may bring several lines, which run in order. quit is tested first, so lines
            // after a quit command are not run.
            for (std::size_t nl; !quit && (nl = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                // Input with CR LF line ends leaves a carriage return, which is removed before the
                // line is used.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                quit = !Command(*bus, line);
            }
            if (quit) break;
            // Complete lines are gone by now, so what is left is one unfinished line, and dropping
            // it loses no finished command.
            if (pending.size() > 65536) pending.clear();  // no line end in sight: drop it
        }
    }
    // Ends the bus while everything its callbacks use, such as g_print, still exists.
    bus.reset();
    if (sigfd >= 0) ::close(sigfd);
    return 0;
}

// Times one poll tick of the real window (query, cut, plan, word, displays, logs) against a radio
// that answers at once on a pseudo-terminal, next to the bare query round trip on the same line,
// so the difference is what the window adds. Prints figures; it passes or fails nothing.
#include "app/main_window.h"
#include "serial/cat_poll.h"

#include <QApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class PromptRadio {
public:
    PromptRadio() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master_);
        unlockpt(master_);
        slave_ = ptsname(master_);
        thread_ = std::thread([this] { Run(); });
    }
    ~PromptRadio() {
        stop_ = true;
        thread_.join();
        ::close(master_);
    }
    const std::string& SlavePath() const { return slave_; }

private:
    void Run() {
        const std::string answer = "IF00014200000000000000000000100000000;";
        std::string pending;
        char buffer[64];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t at;
            while ((at = pending.find("IF;")) != std::string::npos) {
                pending.erase(0, at + 3);
                (void)!::write(master_, answer.data(), answer.size());
            }
        }
    }
    int master_ = -1;
    std::string slave_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figures {
    double median;
    double p95;
};

template <typename F> Figures Measure(int rounds, F&& run) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 95 / 100]};
}

// The CAT port as the window's opening leaves it: 57600 baud, 8 data bits, 4 ms between bytes,
// 500 ms in all.
std::unique_ptr<varnok::serial::SerialPort> OpenCatPort(const varnok::serial::PortNameMap& names) {
    std::unique_ptr<varnok::serial::SerialPort> port =
        varnok::serial::OpenSerialPort("COM2", names).port;
    varnok::serial::LineSettings line;
    port->GetCommState(line);
    line.BaudRate = 57600;
    line.ByteSize = 8;
    port->SetCommState(line);
    const varnok::serial::PortTimeouts timeouts{4, 0, 500, 0, 5000};
    port->SetCommTimeouts(timeouts);
    return port;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    constexpr int kRounds = 300;

    PromptRadio radio;
    const varnok::serial::PortNameMap names{{"COM2", radio.SlavePath()}};
    {
        std::unique_ptr<varnok::serial::SerialPort> port = OpenCatPort(names);
        const Figures bare =
            Measure(kRounds, [&] { (void)varnok::serial::QueryCatStatus(port.get()).Received; });
        std::printf("bare query round trip      : median %8.1f us  p95 %8.1f us\n", bare.median,
                    bare.p95);
    }

    QTemporaryDir dir;
    varnok::TForm1 form(dir.filePath(QStringLiteral("bench.INI")));
    // Never shown, so no settings are read or written and only the CAT port is opened here; the
    // synthesizer port stays unopened, its word costing the same logic without a device.
    form.SetLinePause(std::chrono::microseconds{0});
    form.ComSDRHandle = OpenCatPort(names);

    const Figures tick = Measure(kRounds, [&] { form.Timer1Timer(); });
    std::printf("window tick, no line pause : median %8.1f us  p95 %8.1f us\n", tick.median,
                tick.p95);
    form.SetLinePause(varnok::serial::kLinePause);
    const Figures paced = Measure(kRounds / 3, [&] { form.Timer1Timer(); });
    std::printf("window tick, 50 us pauses  : median %8.1f us  p95 %8.1f us\n", paced.median,
                paced.p95);
    return 0;
}

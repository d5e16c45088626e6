// The far ends of the Windows program's two ports in the end-to-end run under wine
// (scripts/check-windows-program): the scripted radio on the CAT port, and the synthesizer's
// lines, read from the log of the line interposer. It writes the settings file the run starts
// from as the Linux program writes it, tunes the radio and checks that each tuning brings the
// Linux program's word onto the lines and its frequency into the display, and reads back the file
// the Windows program wrote. Starting wine, pressing buttons and closing the window are the
// script's.
//
//   wine_peer settings FILE                 write the starting settings file
//   wine_peer serve CATLINK SYNTLINK LINELOG PROGRAMLOG [LINK...]
//                                           serve the ports; commands on standard input:
//                                           "tune comma" / "tune dot" (a series of tunings),
//                                           "polling" (still polled), "quiet" (no polling any
//                                           more), "end" (the whole line log checked; also at
//                                           end of input); each further LINK is a port that is
//                                           only there, for a port box that names it at start
//   wine_peer check-settings FILE [SYNTNAME] the file as the Windows program left it; with
//                                           SYNTNAME, the synthesizer box held that typed name
//   wine_peer grab X Y W H PNG              a screenshot of that part of the X screen
#include "cat_answer.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"
#include "settings/cp1251.h"
#include "settings/settings_file.h"
#include "tuning/frequency_plan.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringDecoder>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace varnok;
using namespace std::chrono_literals;

namespace {

// The run's setup: SDR-1000 mode, the CAT link on COM5 and the synthesizer on COM6 (item
// indexes 4 and 5 of the port boxes), quartz "8789", the comma as separator.
StoredSettings StartingSettings() {
    StoredSettings settings;
    settings.GrouPoint = 1;
    settings.RejimGroup = 0;
    settings.EdComSDR = 4;
    settings.EdComKenw = 5;
    settings.EdQuartz = 1;
    return settings;
}
constexpr std::string_view kQuartz = "8789";

// Lines an operator's file may hold that the program does not own; they must come back byte for
// byte. cp1251: "; Настройки синтезатора", "[Заметки]", "Антенна=диполь".
const QByteArray kForeignHead("; \xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 \xF1\xE8\xED\xF2\xE5\xE7\xE0"
                              "\xF2\xEE\xF0\xE0\r\n");
const QByteArray kForeignSection("[\xC7\xE0\xEC\xE5\xF2\xEA\xE8]\r\n"
                                 "\xC0\xED\xF2\xE5\xED\xED\xE0=\xE4\xE8\xEF\xEE\xEB\xFC\r\n");
// "Режим=" and "Разделитель=" as the Windows profile functions store them.
const QByteArray kModeKey("\xD0\xE5\xE6\xE8\xEC=");
const QByteArray kSeparatorKey("\xD0\xE0\xE7\xE4\xE5\xEB\xE8\xF2\xE5\xEB\xFC=");

struct Tuning {
    std::uint64_t frequencyHz;
    char txFlag;
};

// With the comma: each band, receive and transmit, then a frequency outside the bands, which
// shows "Диапазон?!" and sends nothing. After the operator's change to the point: two more.
const std::vector<Tuning> kCommaTunings = {
    {3'650'000, '0'}, {7'100'000, '0'}, {14'200'000, '1'}, {10'100'000, '0'}, {7'055'123, '0'}};
const std::vector<Tuning> kDotTunings = {{3'700'000, '0'}, {14'074'000, '1'}};
// The radio's frequency before a series: in no band.
constexpr Tuning kBeforeTunings{10'100'000, '0'};

FrequencyPlan PlanOf(const Tuning& tuning, std::string_view separator) {
    return ComputeFrequencyPlan(kQuartz,
                                static_cast<std::int32_t>(tuning.frequencyHz % 100'000'000),
                                std::string(1, tuning.txFlag), separator);
}

int Fail(const std::string& text) {
    std::cout << "FAILED: " << text << std::endl;
    return 1;
}

// The words clocked out on one pseudo-terminal, from the interposer's log. A line operation is
// any request that sets the lines (wine reads them first, which is not one).
class WordDecoder {
public:
    struct Word {
        std::string bits;
        int lineOperations = 0;
    };

    explicit WordDecoder(std::string pty) : pty_(std::move(pty)) {}

    void Feed(const std::string& line) {
        std::istringstream fields(line);
        std::string pty, request, rtsField, dtrField, brkField;
        fields >> pty >> request >> rtsField >> dtrField >> brkField;
        if (pty != pty_ || request == "TIOCMGET") {
            return;
        }
        const bool rts = rtsField == "rts=1", dtr = dtrField == "dtr=1", brk = brkField == "brk=1";
        if (!inWord_ && rts && !rts_) {
            if (dtr_ || brk_) {
                Fault("a word began with DTR or the break still on");
            }
            inWord_ = true;
            word_ = Word{};
        }
        if (inWord_) {
            ++word_.lineOperations;
            if (brk && !brk_) {
                word_.bits.push_back(dtr_ ? '1' : '0');
            }
            if (brk_ && dtr != dtr_) {
                Fault("DTR changed during a break pulse");
            }
            if (!rts) {
                if (dtr || brk) {
                    Fault("RTS fell before DTR and the break were released");
                }
                inWord_ = false;
                words_.push_back(word_);
            }
        } else if ((brk && !brk_) || (dtr && !dtr_)) {
            Fault("DTR or the break came on outside a word");
        }
        rts_ = rts;
        dtr_ = dtr;
        brk_ = brk;
    }

    const std::vector<Word>& Words() const { return words_; }
    const std::vector<std::string>& Faults() const { return faults_; }

private:
    void Fault(const std::string& text) { faults_.push_back(text); }

    std::string pty_;
    // The interposer's starting levels: a UART's after its opening.
    bool rts_ = true, dtr_ = true, brk_ = false;
    bool inWord_ = false;
    Word word_;
    std::vector<Word> words_;
    std::vector<std::string> faults_;
};

// Lines appended to a file by another process, read as they come.
class FollowedFile {
public:
    explicit FollowedFile(std::string path) : path_(std::move(path)) {}
    std::vector<std::string> NewLines() {
        std::vector<std::string> lines;
        std::ifstream file(path_, std::ios::binary);
        if (!file) {
            return lines;
        }
        file.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(file, line)) {
            if (file.eof()) {
                break; // a line still being written: read again next time
            }
            offset_ += line.size() + 1;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string path_;
    std::size_t offset_ = 0;
};

// The Linux program logs in UTF-8, the Windows one in the system's code page: cp1251 in the
// Russian locale of the run. Cyrillic in cp1251 is next to never valid UTF-8.
QString LogText(const std::string& line) {
    const QByteArrayView bytes(line.data(), static_cast<qsizetype>(line.size()));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? DecodeCp1251(bytes) : text;
}

class Run {
public:
    Run(const std::string& lineLog, const std::string& programLog, std::string synthesizerPty)
        : lines_(lineLog), program_(programLog), decoder_(std::move(synthesizerPty)) {}

    void Read() {
        for (const std::string& line : lines_.NewLines()) {
            decoder_.Feed(line);
        }
        for (const std::string& line : program_.NewLines()) {
            const QString text = LogText(line);
            const qsizetype at = text.indexOf(QStringLiteral("frequency shown: "));
            if (at >= 0) {
                shown_.push_back(text.sliced(at + 17).toStdString());
            }
        }
    }

    // The tuning is taken up when the display shows its text and, in a band, its word has come.
    bool Tune(testing::RadioPeer& radio, const Tuning& tuning, std::string_view separator) {
        const FrequencyPlan plan = PlanOf(tuning, separator);
        const std::string text = plan.InBand ? plan.FreqText : "   Диапазон?!";
        radio.SetRecord(testing::IfAnswer(tuning.frequencyHz, tuning.txFlag));
        const std::size_t wordsBefore = decoder_.Words().size();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            Read();
            const bool shown = !shown_.empty() && shown_.back() == text;
            const auto& words = decoder_.Words();
            const bool sent = !plan.InBand ||
                              (words.size() > wordsBefore && words.back().bits == plan.ControlWord);
            if (shown && sent) {
                if (plan.InBand) {
                    expectedWords_.push_back(plan.ControlWord);
                }
                std::cout << "tuned " << tuning.frequencyHz << " Hz"
                          << (tuning.txFlag == '1' ? " Tx" : "") << ": shows \"" << text << "\""
                          << (plan.InBand ? ", word " + plan.ControlWord : ", no word")
                          << std::endl;
                return true;
            }
        }
        std::cout << "FAILED: " << tuning.frequencyHz << " Hz: expected \"" << text
                  << "\" and word " << (plan.InBand ? plan.ControlWord : "none")
                  << "; display last showed \"" << (shown_.empty() ? "" : shown_.back())
                  << "\", last word "
                  << (decoder_.Words().empty() ? "none" : decoder_.Words().back().bits)
                  << std::endl;
        return false;
    }

    // Every word well formed, and the words in the order the tunings asked for them: the poll
    // sends a tuning's word again every 100 ms, so repeats are one.
    bool CheckWholeLog() {
        Read();
        bool passed = true;
        const auto fail = [&passed](const std::string& text) { passed = Fail(text) == 0; };
        for (const std::string& fault : decoder_.Faults()) {
            fail(fault);
        }
        std::vector<std::string> distinct;
        for (const WordDecoder::Word& word : decoder_.Words()) {
            if (word.bits.size() != 24 || word.lineOperations != 75) {
                fail("a word of " + std::to_string(word.bits.size()) + " bits in " +
                     std::to_string(word.lineOperations) + " line operations: " + word.bits);
            }
            if (distinct.empty() || distinct.back() != word.bits) {
                distinct.push_back(word.bits);
            }
        }
        if (distinct != expectedWords_) {
            std::cout << "FAILED: the words on the lines, repeats folded:";
            for (const std::string& word : distinct) {
                std::cout << ' ' << word;
            }
            std::cout << "\n  the Linux program's words for the tunings:";
            for (const std::string& word : expectedWords_) {
                std::cout << ' ' << word;
            }
            std::cout << std::endl;
            passed = false;
        }
        std::cout << decoder_.Words().size() << " words on the lines, " << distinct.size()
                  << " different, each 24 bits in 75 line operations: "
                  << (passed ? "as the Linux program sends them" : "NOT as expected") << std::endl;
        return passed;
    }

private:
    FollowedFile lines_;
    FollowedFile program_;
    WordDecoder decoder_;
    std::vector<std::string> shown_;
    std::vector<std::string> expectedWords_;
};

int Serve(const std::string& catLink, const std::string& syntLink, const std::string& lineLog,
          const std::string& programLog, const std::vector<std::string>& otherLinks) {
    testing::PseudoTerminal cat;
    testing::PseudoTerminal synthesizer;
    std::vector<std::unique_ptr<testing::PseudoTerminal>> others;
    // Held open here too, so that the program's reopening at OK hangs no line up.
    bool ready = cat.KeepSlaveOpen() && synthesizer.KeepSlaveOpen() && cat.LinkAs(catLink) &&
                 synthesizer.LinkAs(syntLink);
    for (const std::string& link : otherLinks) {
        others.push_back(std::make_unique<testing::PseudoTerminal>());
        ready = ready && others.back()->KeepSlaveOpen() && others.back()->LinkAs(link);
    }
    if (!ready) {
        return Fail("cannot set up the pseudo-terminals");
    }
    testing::RadioPeer radio(cat);
    // Out of the bands until the first tuning, so that a poll before it puts no word on the
    // lines, whichever series comes first.
    radio.SetRecord(testing::IfAnswer(kBeforeTunings.frequencyHz, kBeforeTunings.txFlag));
    Run run(lineLog, programLog, synthesizer.SlavePath().substr(std::string("/dev/").size()));
    std::cout << "ready: CAT " << cat.SlavePath() << ", synthesizer " << synthesizer.SlavePath()
              << std::endl;

    bool passed = true;
    std::string command;
    while (std::getline(std::cin, command) && command != "end") {
        if (command == "tune comma" || command == "tune dot") {
            const bool comma = command == "tune comma";
            bool tuned = true;
            for (const Tuning& tuning : comma ? kCommaTunings : kDotTunings) {
                tuned = tuned && run.Tune(radio, tuning, comma ? "," : ".");
            }
            passed = passed && tuned;
            std::cout << (tuned ? "tunings done" : "tunings FAILED") << std::endl;
        } else if (command == "polling") {
            // Every 100 ms while it runs: a second and a half holds a dozen polls or more.
            const long long before = radio.Queries();
            std::this_thread::sleep_for(1500ms);
            const long long polls = radio.Queries() - before;
            const bool polled = polls >= 5;
            passed = passed && polled;
            std::cout << (polled ? "polling: " : "FAILED: polling stopped: ") << polls
                      << " polls in 1.5 s" << std::endl;
        } else if (command == "quiet") {
            // A poll already under way when Stop was pressed may still come.
            std::this_thread::sleep_for(500ms);
            const long long before = radio.Queries();
            std::this_thread::sleep_for(1500ms);
            const bool quiet = radio.Queries() == before;
            passed = passed && quiet;
            std::cout << (quiet ? "quiet: no poll after Stop" : "FAILED: still polled after Stop")
                      << std::endl;
        } else {
            std::cout << "unknown command: " << command << std::endl;
            passed = false;
        }
    }
    passed = run.CheckWholeLog() && passed;
    return passed ? 0 : 1;
}

int WriteStartingSettings(const QString& path) {
    QFile seed(path);
    if (!seed.open(QIODevice::WriteOnly) || seed.write(kForeignHead) != kForeignHead.size()) {
        return Fail("cannot write " + path.toStdString());
    }
    seed.close();
    QString error;
    if (!SaveSettings(path, StartingSettings(), error)) {
        return Fail(error.toStdString());
    }
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(kForeignSection) != kForeignSection.size()) {
        return Fail("cannot write " + path.toStdString());
    }
    return 0;
}

// The operator chose the point as separator in the run, and may have typed a name into the
// synthesizer box afterwards; everything else stays as it was.
int CheckSettings(const QString& path, const std::optional<QString>& typedSynthesizer) {
    StoredSettings expected = StartingSettings();
    expected.GrouPoint = 0;
    // The boxes' names are kept beside their indexes; a typed name has no index.
    expected.EdComSDRName = QStringLiteral("COM5");
    expected.EdComKenwName = QStringLiteral("COM6");
    if (typedSynthesizer) {
        expected.EdComKenw = -1;
        expected.EdComKenwName = *typedSynthesizer;
    }
    // The Linux run's port map, and the rigctl server's port, are the run's own affair.
    StoredSettings read = LoadSettings(path);
    read.Ports.clear();
    read.RigctlServer.clear();
    if (read != expected) {
        return Fail("the settings read back are not the run's: separator " +
                    std::to_string(read.GrouPoint) + ", mode " + std::to_string(read.RejimGroup) +
                    ", ports " + std::to_string(read.EdComSDR) + " " +
                    std::to_string(read.EdComKenw) + ", names " + read.EdComSDRName.toStdString() +
                    " " + read.EdComKenwName.toStdString() + ", quartz " +
                    std::to_string(read.EdQuartz));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail("cannot read " + path.toStdString());
    }
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith(kForeignHead) || !bytes.contains(kForeignSection) ||
        !bytes.contains(kModeKey + "0") || !bytes.contains(kSeparatorKey + "0")) {
        return Fail("the file's bytes are not the expected cp1251 lines:\n" + bytes.toStdString());
    }
    std::cout << "settings file: the run's values written in cp1251, read back by the Linux "
                 "program's code, the foreign lines kept byte for byte"
              << std::endl;
    return 0;
}

int Grab(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
    return picture.save(QString::fromLocal8Bit(argv[6])) ? 0 : Fail("cannot save the screenshot");
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "settings" && argc == 3) {
        return WriteStartingSettings(QString::fromLocal8Bit(argv[2]));
    }
    if (mode == "serve" && argc >= 6) {
        return Serve(argv[2], argv[3], argv[4], argv[5],
                     std::vector<std::string>(argv + 6, argv + argc));
    }
    if (mode == "check-settings" && (argc == 3 || argc == 4)) {
        return CheckSettings(QString::fromLocal8Bit(argv[2]),
                             argc == 4 ? std::optional(QString::fromLocal8Bit(argv[3]))
                                       : std::nullopt);
    }
    if (mode == "grab" && argc == 7) {
        return Grab(argc, argv);
    }
    std::cerr << "usage: " << argv[0]
              << " settings FILE | serve CATLINK SYNTLINK LINELOG PROGRAMLOG [LINK...] |"
                 " check-settings FILE [SYNTNAME] | grab X Y W H PNG\n";
    return 2;
}

// Both modes from end to end in a real window on real pseudo-terminal ports: a scripted radio
// answers the poll like the control software does, and the words clocked out on the synthesizer
// port's modem lines are read back from the recorder in front of that port.
#include "app/controls/form_look.h"
#include "app/controls/static_text.h"
#include "app/window/main_window.h"
#include "app/window/program_title.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

using namespace varnok;
using namespace varnok::testing;

namespace {

using Rig = ShownWindow;

// The adjustment panel's logs as the panel shows them once opened; it stays open from then on.
const QPlainTextEdit* Opened(QPlainTextEdit* memo) {
    memo->parentWidget()->show();
    return memo;
}
int Lines(QPlainTextEdit* memo) {
    return Opened(memo)->toPlainText().isEmpty() ? 0 : memo->document()->blockCount();
}
QString LastLine(QPlainTextEdit* memo) {
    return Opened(memo)->document()->lastBlock().text();
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void sdrFollowsTheRadio() {
        Rig rig;
        TForm1& f = *rig.form;
        RadioPeer radio(rig.ports.cat);
        f.EdQuartz->setCurrentIndex(0); // "8867"

        radio.SetRecord(IfAnswer(7050000, '0'));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Lines(f.MemoBit) >= 1, 3000);
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));
        QCOMPARE(f.OutFreqTx->text(), QStringLiteral(" 7.050910"));
        QCOMPARE(f.EditSynt->text(), QStringLiteral(" 28.154376"));
        QCOMPARE(f.OutTxRx->text(), QStringLiteral("-330"));
        QCOMPARE(Background(f.ColorTxRx), kRed);
        QCOMPARE(Background(f.LedTx), kLime);
        QCOMPARE(f.LabLedTx->text(), QStringLiteral("Rx"));
        QCOMPARE(FontColour(f.OutFrequency), kBlack);
        QCOMPARE(f.OutFrequency->font().pixelSize(), 27);
        QCOMPARE(LastLine(f.MemoKd), QStringLiteral("4572"));
        QCOMPARE(LastLine(f.MemoAdjust), QStringLiteral("7038594"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastWord(), std::string("001110111000100011001001"), 3000);

        radio.SetRecord(IfAnswer(7050000, '1'));
        QTRY_COMPARE_WITH_TIMEOUT(f.LabLedTx->text(), QStringLiteral("Tx"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(rig.Words().back()),
                                  QStringLiteral("001001111000100001001001"), 3000);
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.050910"));
        QCOMPARE(f.EditSynt->text(), QStringLiteral(" 28.203640"));
        QCOMPARE(Background(f.LedTx), kRed);

        // 144.300 MHz on the radio: judged whole, out of every band.
        radio.SetRecord(IfAnswer(144300000, '0'));
        QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("   Диапазон?!"), 3000);
        QCOMPARE(f.TuneFreqHz, 144300000);
        QCOMPARE(FontColour(f.OutFrequency), kRed);
        QCOMPARE(f.OutFrequency->font().pixelSize(), 21);
        QVERIFY(f.EditSynt->text().isEmpty());
        const std::size_t wordsSent = rig.Words().size();
        const int memoLines = Lines(f.MemoBit);
        // Several more ticks, each one answered with the same frequency.
        const long long asked = radio.Queries();
        QTRY_VERIFY_WITH_TIMEOUT(radio.Queries() >= asked + 3, 5000);
        QCOMPARE(rig.Words().size(), wordsSent);
        QCOMPARE(Lines(f.MemoBit), memoLines);
        QVERIFY(f.Timer1->isActive());

        // The radio falls silent: the poll stops itself and says so.
        radio.SetRecord("");
        QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"),
                                  3000);
        QVERIFY(!f.Timer1->isActive());
        QCOMPARE(FontColour(f.OutFrequency), kRed);
        QCOMPARE(f.OutFrequency->font().pixelSize(), 15);
        QVERIFY(f.StopText->isVisibleTo(&f));
        QVERIFY(!f.Setup->isEnabled());

        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QVERIFY(f.OutFrequency->text().isEmpty());
        QVERIFY(f.Setup->isEnabled());
        QVERIFY(f.Start->isVisibleTo(&f));
    }

    // Answers that do not state where the radio is, or whether it transmits, send no word: one
    // cut before its flag (a read that ends after 20 characters, as a virtual COM pair under load
    // ends it) changes nothing, and 107.1 MHz is out of every band, not the 7.1 MHz its low
    // digits spell.
    void noWordFromWhatTheRadioDidNotState() {
        LogCapture log;
        Rig rig;
        TForm1& f = *rig.form;
        RadioPeer radio(rig.ports.cat);
        f.EdQuartz->setCurrentIndex(0);                         // "8867"
        const std::string receive = "001110111000100011001001"; // 7.05 MHz
        const auto lastWordIs = [&](const std::string& word) {
            const std::vector<std::string> words = rig.Words();
            return !words.empty() && words.back() == word;
        };
        const QueryCount queries = [&] { return radio.Queries(); };
        const auto answerFromNowOn = [&](const std::string& record) {
            radio.SetRecord(record);
            return WaitForQueries(queries, 1);
        };

        radio.SetRecord(IfAnswer(7050000, '0'));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lastWordIs(receive), 3000);

        // The radio went to 14.2 MHz, still receiving; the reads end before the flag.
        QVERIFY(answerFromNowOn(IfAnswer(14200000, '0').substr(0, 20)));
        QCOMPARE(WordsInNextTicks(rig, queries), std::size_t{0});
        QVERIFY(f.Timer1->isActive());
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));
        QCOMPARE(f.LabLedTx->text(), QStringLiteral("Rx"));
        QCOMPARE(Background(f.LedTx), kLime);
        QCOMPARE(log.Text().count(QStringLiteral("state no transmit state - 20 bytes: ")), 1);

        QVERIFY(answerFromNowOn(IfAnswer(107100000, '0')));
        QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("   Диапазон?!"), 3000);
        QCOMPARE(f.TuneFreqHz, 107100000);
        QCOMPARE(WordsInNextTicks(rig, queries), std::size_t{0});
        QVERIFY(f.Timer1->isActive());

        radio.SetRecord(IfAnswer(7050000, '1'));
        QTRY_VERIFY_WITH_TIMEOUT(lastWordIs("001001111000100001001001"), 3000);
        QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));
        QVERIFY(NoBoxRaised(rig.watcher));
        QTest::mouseClick(f.StopText, Qt::LeftButton);
    }

    void commaSeparatorAndQuartz8789() {
        Rig rig(QStringLiteral("[setting]\r\nРазделитель=1\r\n"));
        TForm1& f = *rig.form;
        RadioPeer radio(rig.ports.cat);
        radio.SetRecord(IfAnswer(14200000, '0'));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Lines(f.MemoBit) >= 1, 3000);
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 14,199962"));
        QCOMPARE(f.OutFreqTx->text(), QStringLiteral(" 14.199792"));
        QCOMPARE(f.EditSynt->text(), QStringLiteral(" 56.750343"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastWord(), std::string("100101000100100010101001"), 3000);
        QTest::mouseClick(f.StopText, Qt::LeftButton);
    }

    void malformedFrequencyShowsOneBoxAtATimeAndPollingGoesOn() {
        Rig rig({}, 800); // the operator reads each box for a while before closing it
        TForm1& f = *rig.form;
        BoxWatcher& watcher = rig.watcher;
        RadioPeer radio(rig.ports.cat);
        std::string record = IfAnswer(7050000, '0');
        record.replace(cat::kCatFreqOffset, cat::kCatFreqWidth, "70x0000 ");
        radio.SetRecord(record);
        QTest::mouseClick(f.Start, Qt::LeftButton);
        // The test itself only resumes between boxes, so the watcher's times tell the story.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.boxes.size() >= 2, 5000);
        const auto& first = watcher.boxes[0];
        QCOMPARE(first.text, QStringLiteral("'70x0000 ' is not a valid integer value."));
        QCOMPARE(first.title, ProgramTitle());
        // Ticks went on polling while the first box was open, yet raised no box of their own.
        QVERIFY(radio.QueriesBetween(first.seenAt, first.closedAt) >= 3);
        QVERIFY(watcher.boxes[1].seenAt >= first.closedAt);
        QVERIFY(f.Timer1->isActive());
        radio.SetRecord(IfAnswer(7050000, '0'));
        QTRY_VERIFY_WITH_TIMEOUT(Lines(f.MemoBit) >= 1, 5000);
        QTest::mouseClick(f.StopText, Qt::LeftButton);
    }

    void softRockTunesWithTheButtons() {
        Rig rig(QStringLiteral("[setting]\r\nРежим=1\r\nКварц=0\r\nnBand=3\r\n"));
        TForm1& f = *rig.form;
        // Show sends the stored band's setting.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Words(), std::vector<std::string>{"001100100010100011101011"},
                                  3000);
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 3.599529"));
        QCOMPARE(f.EditSynt->text(), QStringLiteral(" 14.398116"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(" 3.599529"));
        QCOMPARE(LastLine(f.MemoAdjust), QStringLiteral("44336"));

        // Five steps up from the preset pass the band's upper limit and disable their own button.
        // Each press's word goes out before the next press, so that none takes another's place.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(f.FreqUp->isEnabled());
            QTest::mouseClick(f.FreqUp, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(rig.Words().size(), std::size_t(i) + 2, 3000);
            QCOMPARE(rig.Words().back(), f.ControlWord);
        }
        QVERIFY(!f.FreqUp->isEnabled());
        QVERIFY(f.FreqDown->isEnabled());
        QCOMPARE(f.RealFreqHz, 3821209);
        QCOMPARE(rig.Words().size(), 6u);
        QTest::mouseClick(f.FreqDown, Qt::LeftButton);
        QVERIFY(f.FreqUp->isEnabled());

        // Band up stores this band's tuning; three presses come back to it.
        const std::int32_t tuned = f.SrKd;
        QTest::mouseClick(f.BandUp, Qt::LeftButton);
        QCOMPARE(f.SrBand, 7);
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.039725"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastWord(), std::string("100110111100100011001011"), 3000);
        QTest::mouseClick(f.BandUp, Qt::LeftButton);
        QTest::mouseClick(f.BandUp, Qt::LeftButton);
        QCOMPARE(f.SrBand, 3);
        QCOMPARE(f.SrKd, tuned);
        QCOMPARE(f.Kd80, tuned);

        // A step after the last band change is not stored: closing writes the value stored on
        // entry.
        QTest::mouseClick(f.FreqHAM, Qt::LeftButton);
        QCOMPARE(f.SrKd, 5196);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(" 3.599529"));
        rig.form.reset();
        const QString saved = rig.folder.Read();
        QVERIFY(saved.contains(QStringLiteral("Kd80=%1\r\n").arg(tuned)));
        QVERIFY(saved.contains(QStringLiteral("nBand=3\r\n")));
        QVERIFY(saved.contains(QStringLiteral("Kd40=5081\r\n")));
    }

    void softRockCommaReachesTheClipboard() {
        Rig rig(QStringLiteral("[setting]\r\nРежим=1\r\nРазделитель=1\r\n"));
        TForm1& f = *rig.form;
        QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7,039279"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(" 7,039279"));
        QCOMPARE(f.EditSynt->text(), QStringLiteral(" 28.157118"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.LastWord(), std::string("011000000010100011001011"), 3000);
    }
};

QTEST_MAIN(EndToEndTest)
#include "test_end_to_end.moc"

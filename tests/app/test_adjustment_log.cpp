// The adjustment panel's logs: a memo fed through its log shows, whenever it is opened, exactly
// what the same memo fed line by line would show: the same lines, the same bound, the same place
// in the text.
#include "app/window/adjustment_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

using namespace varnok;

namespace {

// A panel with one memo of the form's size and bound, hidden as the adjustment panel is.
struct Panel {
    QWidget panel;
    QPlainTextEdit* memo = new QPlainTextEdit(&panel);
    explicit Panel(int bound) {
        memo->setGeometry(16, 32, 241, 81);
        memo->setReadOnly(true);
        memo->setMaximumBlockCount(bound);
        panel.resize(300, 130);
    }
};

struct View {
    QString text;
    int blocks;
    int scroll;
    int firstVisibleBlock;
};

View ViewOf(QPlainTextEdit* memo) {
    return {memo->toPlainText(), memo->blockCount(), memo->verticalScrollBar()->value(),
            memo->cursorForPosition(QPoint(0, 0)).blockNumber()};
}

} // namespace

class AdjustmentLogTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: lines appended while the panel is hidden, lines appended while it is open, and
    // lines appended after it is closed again; the panel is opened at the end.
    void showsWhatAppendingShows_data() {
        QTest::addColumn<int>("bound");
        QTest::addColumn<QStringList>("hiddenLines");
        QTest::addColumn<QStringList>("shownLines");
        QTest::addColumn<QStringList>("laterLines");
        const auto numbered = [](int count, const QString& stem) {
            QStringList lines;
            for (int i = 0; i < count; ++i) {
                lines << stem + QString::number(i);
            }
            return lines;
        };
        QTest::newRow("nothing") << 5000 << QStringList() << QStringList() << QStringList();
        QTest::newRow("one line") << 5000 << QStringList{"4572"} << QStringList() << QStringList();
        QTest::newRow("up to the bound")
            << 5000 << numbered(5000, "w") << QStringList() << QStringList();
        QTest::newRow("past the bound")
            << 5000 << numbered(12001, "w") << QStringList() << QStringList();
        QTest::newRow("empty lines first")
            << 10 << QStringList{"", "", "7038594", "", "x", ""} << QStringList() << QStringList();
        QTest::newRow("a bound of one")
            << 1 << QStringList{"a", "", "b"} << QStringList() << QStringList();
        QTest::newRow("opened, closed, opened again")
            << 50 << numbered(40, "h") << numbered(30, "s") << numbered(25, "l");
    }
    void showsWhatAppendingShows() {
        QFETCH(int, bound);
        QFETCH(QStringList, hiddenLines);
        QFETCH(QStringList, shownLines);
        QFETCH(QStringList, laterLines);
        Panel direct(bound);
        Panel logged(bound);
        AdjustmentLog log(logged.memo);

        const auto append = [&](const QStringList& lines) {
            for (const QString& line : lines) {
                direct.memo->appendPlainText(line);
                log.Append(line);
            }
        };
        append(hiddenLines);
        if (!shownLines.isEmpty()) {
            direct.panel.show();
            logged.panel.show();
            QVERIFY(QTest::qWaitForWindowExposed(&logged.panel));
            append(shownLines);
            direct.panel.hide();
            logged.panel.hide();
        }
        append(laterLines);
        direct.panel.show();
        logged.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&direct.panel));
        QVERIFY(QTest::qWaitForWindowExposed(&logged.panel));

        const View want = ViewOf(direct.memo);
        const View got = ViewOf(logged.memo);
        QCOMPARE(got.blocks, want.blocks);
        QCOMPARE(got.text, want.text);
        QCOMPARE(got.scroll, want.scroll);
        QCOMPARE(got.firstVisibleBlock, want.firstVisibleBlock);
    }
};

QTEST_MAIN(AdjustmentLogTest)
#include "test_adjustment_log.moc"

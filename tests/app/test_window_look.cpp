// The window's look: its font, and under the desktop's theme, whatever the theme, the text the
// window writes into its read-only boxes can be read there; the colours and sizes it sets stay its
// own, and displays whose text stays are left as they are.
#include "app/controls/form_look.h"
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <utility>

using namespace varnok;
using namespace varnok::testing;

namespace {

double RelativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop theme as a platform theme hands it to the program.
QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(238, 238, 238));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(238, 238, 238));
    dark.setColor(QPalette::Dark, QColor(25, 25, 25));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return dark;
}

// SDR-1000 mode: Start, with the radio tuned to 7.050 MHz; true once its frequencies are shown.
bool StartPolling(ShownWindow& rig, RadioPeer& radio) {
    radio.SetRecord(IfAnswer(7'050'000, '0'));
    QTest::mouseClick(rig.form->Start, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !rig.form->EditSynt->text().isEmpty(); }, 5000);
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    // The form is drawn in the Tahoma it was laid out in, at its sizes: on Linux Debian's copy
    // from Wine's fonts, which fontconfig does not list.
    void drawnInTahoma() {
        ShownWindow rig;
        QVERIFY(rig.exposed);
        const std::pair<const QWidget*, int> texts[] = {
            {rig.form.get(), 12}, {rig.form->OutFrequency, 24}, {rig.form->Label1, 16}};
        for (const auto& [widget, pixels] : texts) {
            const QFontInfo drawn(widget->font());
            QCOMPARE(drawn.family(), QStringLiteral("Tahoma"));
            QCOMPARE(drawn.pixelSize(), pixels);
        }
        rig.Close();
    }

    void readOnlyBoxesStayReadable_data() {
        QTest::addColumn<bool>("darkTheme");
        QTest::newRow("light theme") << false;
        QTest::newRow("dark theme") << true;
    }
    void readOnlyBoxesStayReadable() {
        QFETCH(bool, darkTheme);
        const QPalette themed = QApplication::palette();
        if (darkTheme) {
            QApplication::setPalette(DarkPalette());
        }
        // SDR-1000 mode on two good ports: the port names are written black into their boxes,
        // and one answered poll writes the frequencies black into theirs.
        ShownWindow rig;
        QVERIFY(rig.exposed);
        RadioPeer radio(rig.ports.cat);
        QVERIFY(StartPolling(rig, radio));
        QTest::mouseClick(rig.form->StopText, Qt::LeftButton);
        QStringList unreadable;
        for (const QLineEdit* box : rig.form->findChildren<QLineEdit*>()) {
            if (box->isReadOnly() && Contrast(FontColour(box), Background(box)) < 4.5) {
                unreadable << box->objectName() + QStringLiteral(" (") + FontColour(box).name() +
                                  QStringLiteral(" on ") + Background(box).name() +
                                  QStringLiteral(")");
            }
        }
        rig.Close();
        QApplication::setPalette(themed);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral(", "))));
    }

    // A colour or size the program sets is the widget's own from then on, even when it equals
    // what the widget had from its parent: a later change of the parent's leaves it as set.
    void setLookIsOwnEvenWhenInherited_data() {
        QTest::addColumn<int>("what");
        QTest::newRow("text colour") << 0;
        QTest::newRow("background") << 1;
        QTest::newRow("size") << 2;
    }
    void setLookIsOwnEvenWhenInherited() {
        QFETCH(int, what);
        QWidget parent;
        QPalette inherited = parent.palette();
        inherited.setColor(QPalette::Text, Qt::black);
        inherited.setColor(QPalette::WindowText, Qt::black);
        inherited.setColor(QPalette::Base, Qt::white);
        inherited.setColor(QPalette::Window, Qt::white);
        parent.setPalette(inherited);
        QFont font = parent.font();
        font.setPixelSize(PointsToPixels(12));
        parent.setFont(font);
        QLabel* label = new QLabel(QStringLiteral("7.050.000"), &parent);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(label->font().pixelSize(), PointsToPixels(12));

        if (what == 0) {
            SetFontColour(label, Qt::black);
        } else if (what == 1) {
            SetBackground(label, Qt::white);
            QVERIFY(label->autoFillBackground());
        } else {
            SetFontPoints(label, 12);
        }
        QPalette changed = inherited;
        for (const QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::Base, QPalette::Window}) {
            changed.setColor(role, Qt::darkGray);
        }
        parent.setPalette(changed);
        font.setPixelSize(PointsToPixels(16));
        parent.setFont(font);

        if (what == 0) {
            QCOMPARE(FontColour(label), QColor(Qt::black));
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        } else if (what == 1) {
            QCOMPARE(Background(label), QColor(Qt::white));
            QCOMPARE(label->palette().color(QPalette::Base), QColor(Qt::white));
        } else {
            QCOMPARE(label->font().pixelSize(), PointsToPixels(12));
        }
    }

    // Ticks that bring the same tuning leave the displays as they are, so that the operator can
    // select a frequency to copy it; a new tuning replaces the text.
    void displaysKeepTheirSelectionWhileTheTuningStays() {
        ShownWindow rig;
        QVERIFY(rig.exposed);
        RadioPeer radio(rig.ports.cat);
        QVERIFY(StartPolling(rig, radio));
        const QString shown = rig.form->OutFrequency->text();
        rig.form->OutFrequency->selectAll();
        const long long asked = radio.Queries();
        QTRY_VERIFY(radio.Queries() >= asked + 3);
        QCOMPARE(rig.form->OutFrequency->text(), shown);
        QCOMPARE(rig.form->OutFrequency->selectedText(), shown);

        radio.SetRecord(IfAnswer(7'060'000, '0'));
        QTRY_VERIFY(rig.form->OutFrequency->text() != shown);
        QVERIFY(!rig.form->OutFrequency->hasSelectedText());
        rig.Close();
    }
};

QTEST_MAIN(WindowLookTest)
#include "test_window_look.moc"

// The window's look: its font, and under the desktop's theme, whatever the theme, the text the
// window writes into its read-only boxes can be read there.
#include "app/form_look.h"
#include "app/main_window.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFontInfo>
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
        radio.SetRecord(IfAnswer(7'050'000, '0'));
        QTest::mouseClick(rig.form->Start, Qt::LeftButton);
        QTRY_VERIFY(!rig.form->EditSynt->text().isEmpty());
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
};

QTEST_MAIN(WindowLookTest)
#include "test_window_look.moc"

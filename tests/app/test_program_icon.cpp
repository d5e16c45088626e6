// The real program's window carries the program's icon: the X server holds, in the window's
// _NET_WM_ICON property that taskbars and window lists read, every picture rendered from the
// desktop icon's SVG, pixel for pixel.
#include "pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

const QString kTitle = QStringLiteral("Varnok_CAT_SR v 1.0");

// The window's _NET_WM_ICON as xprop reads it: width, height, then width x height ARGB pixels,
// for each picture in turn. Empty while there is no such window or property.
QList<quint32> ReadIconProperty() {
    QProcess xprop;
    // -len: the whole property, whose 256-pixel picture alone is 256 KiB.
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-len"), QStringLiteral("4000000"), QStringLiteral("-name"), kTitle,
                 QStringLiteral("-f"), QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"),
                 QStringLiteral(" = $0+\\n"), QStringLiteral("_NET_WM_ICON")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) {
        return {};
    }
    const QByteArray output = xprop.readAllStandardOutput();
    const qsizetype equals = output.indexOf(" = ");
    if (!output.startsWith("_NET_WM_ICON") || equals < 0) {
        return {};
    }
    QList<quint32> values;
    for (const QByteArray& item : output.mid(equals + 3).trimmed().split(',')) {
        bool ok = false;
        values.append(item.trimmed().toUInt(&ok));
        if (!ok) {
            return {};
        }
    }
    return values;
}

// Premultiplied, as the window system keeps a picture on its way to the property: a pixel of
// low opacity loses its colour's lower bits there, so the comparison allows one step.
bool SamePicture(const QImage& expected, const QImage& actual) {
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qAlpha(p) - qAlpha(q)) > 1 || qAbs(qRed(p) - qRed(q)) > 1 ||
                qAbs(qGreen(p) - qGreen(q)) > 1 || qAbs(qBlue(p) - qBlue(q)) > 1) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestProgramIcon : public QObject {
    Q_OBJECT

private slots:
    void windowShowsTheRenderedPictures() {
        // The program in a folder of its own, its settings beside it: SoftRock mode, the
        // synthesizer on a pseudo-terminal, so that no box waits at start-up.
        varnok::testing::PseudoTerminal synthesizer;
        QVERIFY(synthesizer.IsOpen());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("varnok-cat-sr"));
        QVERIFY(QFile::copy(QStringLiteral(VARNOK_PROGRAM), program));
        QFile settings(dir.filePath(QStringLiteral("varnok-cat-sr.INI")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // "Режим=1" in cp1251.
        settings.write("[setting]\r\n\xD0\xE5\xE6\xE8\xEC=1\r\nComSynt=0\r\n[ports]\r\nCOM1=" +
                       QByteArray::fromStdString(synthesizer.SlavePath()) + "\r\n");
        settings.close();

        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
        QVERIFY(process.waitForStarted(10000));
        QList<quint32> property;
        QTRY_VERIFY_WITH_TIMEOUT(!(property = ReadIconProperty()).isEmpty(), 20000);

        std::map<int, QImage> pictures;
        for (qsizetype at = 0; at + 2 <= property.size();) {
            const int width = static_cast<int>(property[at]);
            const int height = static_cast<int>(property[at + 1]);
            at += 2;
            QVERIFY2(width > 0 && width == height &&
                         at + qsizetype{width} * height <= property.size(),
                     "a picture in the property is cut short or not square");
            QImage image(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    image.setPixel(x, y, property[at++]);
                }
            }
            pictures[width] = image;
        }

        const QDir rendered(QStringLiteral(VARNOK_ICON_DIR));
        const QStringList files = rendered.entryList({QStringLiteral("*.png")}, QDir::Files);
        QCOMPARE(files.size(), 6);
        QCOMPARE(pictures.size(), std::size_t{6});
        for (const QString& file : files) {
            const QImage expected(rendered.filePath(file));
            QVERIFY2(pictures.contains(expected.width()), qPrintable(file));
            QVERIFY2(SamePicture(expected, pictures[expected.width()]), qPrintable(file));
        }

        process.terminate();
        QVERIFY(process.waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(TestProgramIcon)
#include "test_program_icon.moc"

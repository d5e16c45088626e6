// Checks the cp1251 table against the system's own codec for the code page (ICU's, on Linux):
// every byte decodes to the same character, every character of the code page encodes back to its
// byte, and a character the code page lacks is refused rather than replaced.
#include "settings/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace varnok;

class TestCp1251 : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (!QStringDecoder("windows-1251").isValid()) {
            QSKIP("this Qt has no codec of its own for cp1251 to compare with");
        }
    }

    void everyByteAsTheSystemCodecReadsIt() {
        QByteArray all(256, Qt::Uninitialized);
        for (int byte = 0; byte < 256; ++byte) {
            all[byte] = static_cast<char>(byte);
        }
        QStringDecoder system("windows-1251", QStringConverter::Flag::Stateless);
        const QString expected = system.decode(all);
        const QString decoded = DecodeCp1251(all);
        QCOMPARE(decoded.size(), 256);
        for (int byte = 0; byte < 256; ++byte) {
            QVERIFY2(decoded[byte] == expected[byte],
                     qPrintable(QStringLiteral("byte 0x%1").arg(byte, 2, 16, QChar(u'0'))));
        }
        // And back: the decoded text is the code page's whole repertoire.
        QCOMPARE(EncodeCp1251(decoded), std::optional<QByteArray>(all));
    }

    void charactersOutsideTheCodePage_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("CJK") << QStringLiteral("a\u4E00b");
        QTest::newRow("Latin with acute") << QStringLiteral("\u00E9");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
        QTest::newRow("Cyrillic the code page lacks") << QStringLiteral("\u0450");
    }
    void charactersOutsideTheCodePage() {
        QFETCH(QString, text);
        QStringEncoder system("windows-1251", QStringConverter::Flag::Stateless);
        // The encoder works when its result is taken, not when it is called.
        [[maybe_unused]] const QByteArray substituted = system.encode(text);
        QVERIFY(system.hasError());
        QCOMPARE(EncodeCp1251(text), std::nullopt);
    }

    void emptyText() {
        QCOMPARE(DecodeCp1251(QByteArrayView()), QString());
        QCOMPARE(EncodeCp1251(QStringView()), std::optional<QByteArray>(QByteArray()));
    }
};

QTEST_APPLESS_MAIN(TestCp1251)
#include "test_cp1251.moc"

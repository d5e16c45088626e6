// Checks that the documents cannot drift from the program: the user guide and the manual page name
// every log category the sources define, every key the settings file is written with and every
// option the command line takes; and every path the documents' shell commands name is there after
// those commands (in the source tree, in this build, or named as the packaging names it).
#include "command_line.h" // found wherever src/ keeps it: see tests/docs.cmake
#include "settings/cp1251.h"
#include "settings/settings_file.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

using namespace varnok;

namespace {

QString SourceDir() {
    return QString::fromLocal8Bit(VARNOK_DOCS_SOURCE_DIR);
}

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The manual page as a reader sees its words: roff's escaped minus as a minus, its zero-width
// marks dropped.
QString ManualPageText() {
    QString text = ReadText(SourceDir() + QStringLiteral("/packaging/varnok-cat-sr.1"));
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QStringLiteral("\\&"));
    text.remove(QStringLiteral("\\%"));
    return text;
}

// Whether text names word on its own: not as a part of a longer name (Kd20 in Kd201, -name in
// --name, varnok.cat in varnok.cats).
bool Names(const QString& text, const QString& word) {
    const QRegularExpression alone(QStringLiteral("(?<![\\w.-])") +
                                       QRegularExpression::escape(word) +
                                       QStringLiteral("(?![\\w-]|\\.\\w)"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    return alone.match(text).hasMatch();
}

// A numbered run of names, name1 to nameN with N above 2 (Address1 ... Address5), is named by its
// first and last, as "Address1 … Address5"; every other name on its own.
QStringList NamesToFind(const QStringList& names) {
    static const QRegularExpression numbered(QStringLiteral("^(.*\\D)(\\d+)$"));
    std::map<QString, QList<int>> runs;
    for (const QString& name : names) {
        const auto match = numbered.match(name);
        if (match.hasMatch()) {
            runs[match.captured(1)].append(match.captured(2).toInt());
        }
    }
    QStringList find;
    QSet<QString> covered;
    for (const auto& [stem, numbers] : runs) {
        QList<int> sorted = numbers;
        std::sort(sorted.begin(), sorted.end());
        bool oneToN = sorted.size() > 2;
        for (qsizetype i = 0; oneToN && i < sorted.size(); ++i) {
            oneToN = sorted[i] == i + 1;
        }
        if (oneToN) {
            find << stem + QString::number(sorted.front()) << stem + QString::number(sorted.back());
            for (const int n : sorted) {
                covered.insert(stem + QString::number(n));
            }
        }
    }
    for (const QString& name : names) {
        if (!covered.contains(name)) {
            find << name;
        }
    }
    return find;
}

// The log categories the sources define, from every file under src/, wherever it lies.
QStringList LogCategories() {
    static const QRegularExpression defined(
        QStringLiteral("Q_LOGGING_CATEGORY\\s*\\(\\s*\\w+\\s*,\\s*\"([^\"]+)\""));
    QStringList categories;
    QDirIterator files(SourceDir() + QStringLiteral("/src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        auto found = defined.globalMatch(ReadText(files.next()));
        while (found.hasNext()) {
            categories << found.next().captured(1);
        }
    }
    categories.removeDuplicates();
    return categories;
}

// The sections and keys of a settings file the program saved with every value it keeps set: the
// keys it writes, as they stand in the file.
QStringList WrittenSettingsNames(QString& error) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("varnok-cat-sr.INI"));
    StoredSettings values;
    values.EdComKenwName = QStringLiteral("/dev/ttyUSB0");
    values.EdComSDRName = QStringLiteral("rigctl://127.0.0.1:4532");
    values.EdComKenwAdapter = StoredAdapter{0x0403, 0x6001, QStringLiteral("A50285BI")};
    values.EdComSDRAdapter = StoredAdapter{0x10c4, 0xea60, QStringLiteral("0001")};
    values.Following = true;
    values.RigctlServer = QStringLiteral("127.0.0.1:4532");
    for (qsizetype n = 1; n <= kRecentAddressCount; ++n) {
        values.RecentAddresses << QStringLiteral("tcp://192.168.1.%1:13013").arg(n);
    }
    if (!SaveSettings(path, values, error)) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read back ") + path;
        return {};
    }
    static const QRegularExpression section(QStringLiteral("^\\[([^\\]]+)\\]$"));
    static const QRegularExpression key(QStringLiteral("^([^=;\\[]+)="));
    QStringList names;
    for (const QString& line : DecodeCp1251(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (const auto match = section.match(trimmed); match.hasMatch()) {
            names << QLatin1Char('[') + match.captured(1) + QLatin1Char(']');
        } else if (const auto keyMatch = key.match(trimmed); keyMatch.hasMatch()) {
            names << keyMatch.captured(1).trimmed();
        }
    }
    return names;
}

QStringList Options() {
    QStringList options;
    for (const std::string& option : CommandLineOptions()) {
        options << QString::fromStdString(option);
    }
    return options;
}

// The relative paths the shell commands of a Markdown document name: every word of its ```sh
// blocks with a slash in it that is neither absolute, nor in the home folder, nor an address.
QStringList CommandPaths(const QString& document) {
    static const QRegularExpression block(QStringLiteral("```sh\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression word(QStringLiteral("[^\\s()'\"`;&|<>]+"));
    static const QRegularExpression relativePath(
        QStringLiteral("^(\\./)?[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]*)+$"));
    QStringList paths;
    auto blocks = block.globalMatch(document);
    while (blocks.hasNext()) {
        auto words = word.globalMatch(blocks.next().captured(1));
        while (words.hasNext()) {
            QString path = words.next().captured(0);
            if (relativePath.match(path).hasMatch()) {
                paths << path.remove(QRegularExpression(QStringLiteral("^\\./")));
            }
        }
    }
    return paths;
}

} // namespace

class TestDocs : public QObject {
    Q_OBJECT

private slots:
    void documentsNameTheProgramsLists_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("text");
        const QString guide = ReadText(SourceDir() + QStringLiteral("/docs/user-guide.md"));
        const QString manual = ManualPageText();
        QVERIFY2(!guide.isEmpty(), "docs/user-guide.md cannot be read");
        QVERIFY2(!manual.isEmpty(), "packaging/varnok-cat-sr.1 cannot be read");
        QTest::newRow("user guide") << QStringLiteral("docs/user-guide.md") << guide;
        QTest::newRow("manual page") << QStringLiteral("packaging/varnok-cat-sr.1") << manual;
    }

    void documentsNameTheProgramsLists() {
        QFETCH(QString, document);
        QFETCH(QString, text);

        const QStringList categories = LogCategories();
        QVERIFY2(!categories.isEmpty(),
                 "no Q_LOGGING_CATEGORY found under src/: the scan no longer matches the code");
        QString error;
        QStringList settings = WrittenSettingsNames(error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(settings.contains(QStringLiteral("[setting]")),
                 "the saved settings file has no [setting] section");
        // Read, never written: the operator's map of COM names to devices and addresses.
        settings << QStringLiteral("[ports]");
        const QStringList options = Options();
        QVERIFY2(options.contains(QStringLiteral("--help")), "CommandLineOptions() lacks --help");

        const std::vector<std::pair<const char*, QStringList>> lists = {
            {"log category", categories},
            {"settings key or section", NamesToFind(settings)},
            {"command-line option", options},
        };
        QStringList missing;
        for (const auto& [what, names] : lists) {
            for (const QString& name : names) {
                if (!Names(text, name)) {
                    missing << QStringLiteral("%1 %2").arg(QString::fromLatin1(what), name);
                }
            }
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(document + QStringLiteral(" does not name: ") + missing.join(", ")));
    }

    // The list the documents are held to is the one the command line goes by: each option in it is
    // taken, alone or with a value after it.
    void listedOptionsAreTaken() {
        for (const std::string& option : CommandLineOptions()) {
            std::ostringstream out;
            std::ostringstream err;
            const char* alone[] = {option.c_str()};
            const char* withValue[] = {option.c_str(), "value"};
            const auto takenAlone = AnswerCommandLine(alone, out, err);
            const auto takenWithValue = AnswerCommandLine(withValue, out, err);
            QVERIFY2(takenAlone.value_or(0) == 0 || takenWithValue.value_or(0) == 0,
                     qPrintable(QString::fromStdString(option + " is refused: " + err.str())));
        }
    }

    void commandPathsExistAfterTheCommands_data() {
        QTest::addColumn<QString>("document");
        for (const char* document : {"README.md", "CONTRIBUTING.md", "docs/user-guide.md",
                                     "docs/windows.md", "docs/troubleshooting.md"}) {
            QTest::newRow(document) << QString::fromLatin1(document);
        }
    }

    // build/ is the folder scripts/run and scripts/test build in; this build stands for it when
    // configured as they configure it (scripts/plain-build.bash). The Debian package and the
    // Windows zip and installer are made by commands the suite does not run: their names must be
    // the ones the packaging gives them.
    void commandPathsExistAfterTheCommands() {
        QFETCH(QString, document);
        const QString text = ReadText(SourceDir() + QLatin1Char('/') + document);
        QVERIFY2(!text.isEmpty(), qPrintable(document + QStringLiteral(" cannot be read")));
        const QString buildDir = QString::fromLocal8Bit(VARNOK_DOCS_BUILD_DIR);
        const QStringList packages = {QString::fromLatin1(VARNOK_DOCS_DEB_NAME),
                                      QString::fromLatin1(VARNOK_DOCS_WINDOWS_ZIP),
                                      QString::fromLatin1(VARNOK_DOCS_WINDOWS_INSTALLER)};
        QStringList wrong;
        for (const QString& path : CommandPaths(text)) {
            const QString first = path.section(QLatin1Char('/'), 0, 0);
            const QString rest = path.section(QLatin1Char('/'), 1);
            const QString name = QFileInfo(path).fileName();
            if (name.endsWith(QStringLiteral(".deb")) || first == QStringLiteral("build-windows")) {
                if (!packages.contains(name)) {
                    wrong << path + QStringLiteral(" (the packaging makes ") + packages.join(", ") +
                                 QLatin1Char(')');
                }
            } else if (first == QStringLiteral("build")) {
                if (!VARNOK_DOCS_PLAIN_BUILD) {
                    // Checked in the plain build, which is configured as scripts/run and
                    // scripts/test configure build/.
                    qInfo("%s: not checked in this build", qPrintable(path));
                    continue;
                }
                if (!QFileInfo::exists(buildDir + QLatin1Char('/') + rest)) {
                    wrong << path + QStringLiteral(" (not in the build after scripts/test)");
                }
            } else if (!QFileInfo::exists(SourceDir() + QLatin1Char('/') + path)) {
                wrong << path + QStringLiteral(" (not in the source tree)");
            }
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(document + QStringLiteral(" names: ") + wrong.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestDocs)
#include "test_docs.moc"

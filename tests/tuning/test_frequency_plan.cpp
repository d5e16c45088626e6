// Checks the SDR-1000 frequency plan: the step edge tables against the rule that defines them,
// band and step finding at and around every band end, the worked settings, the Tx-Rx colour,
// the quartz and transmit flag readings, and the ranges the plan promises inside every step.
#include "tuning/frequency_plan.h"

#include <QTest>

#include <limits>
#include <stdexcept>
#include <vector>

using namespace varnok;

Q_DECLARE_METATYPE(varnok::TxRxColour)
Q_DECLARE_METATYPE(varnok::WordState)

namespace {

QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The edge rule written out again, with the ceiling taken from quotient and remainder so that it
// shares no formula with the library.
std::int64_t EdgeByRule(std::int64_t k, std::int64_t i) {
    const std::int64_t numerator = (k + i) * 390625;
    const std::int64_t quotient = numerator / 128;
    const std::int64_t ceiling = (numerator % 128 == 0) ? quotient : quotient + 1;
    return ceiling + 11025;
}

} // namespace

class TestFrequencyPlan : public QObject {
    Q_OBJECT

private slots:
    void stepEdgeRows_data();
    void stepEdgeRows();
    void stepEdgesFollowTheRule_data();
    void stepEdgesFollowTheRule();
    void stepEdgesOfUnknownBand();

    void bandAndStep_data();
    void bandAndStep();
    void lastEdgeTopsTheLastStep_data();
    void lastEdgeTopsTheLastStep();
    void outOfBandKeepsOnlyQuartz();

    void workedExamples_data();
    void workedExamples();
    void colourThresholds_data();
    void colourThresholds();
    void quartzText_data();
    void quartzText();
    void transmitRaisesFourSteps_data();
    void transmitRaisesFourSteps();
    void transmitFlag_data();
    void transmitFlag();
    void rangesWithinEveryStep_data();
    void rangesWithinEveryStep();
};

void TestFrequencyPlan::stepEdgeRows_data() {
    QTest::addColumn<int>("bandCode");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("edge");

    const int indices[] = {0, 1, 2, 30, 35, 148, 149};
    const int rows[][7] = {
        {3435098, 3438150, 3441201, 3526650, 3541909, 3886758, 3889810},
        {6950723, 6953775, 6956826, 7042275, 7057534, 7402383, 7405435},
        {13966714, 13969766, 13972817, 14058267, 14073525, 14418374, 14421426},
    };
    const int bands[] = {3, 7, 14};
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 7; ++c) {
            QTest::addRow("band %d [%d]", bands[b], indices[c])
                << bands[b] << indices[c] << rows[b][c];
        }
    }
}

void TestFrequencyPlan::stepEdgeRows() {
    QFETCH(int, bandCode);
    QFETCH(int, index);
    QFETCH(int, edge);

    QCOMPARE(StepEdges(bandCode)[static_cast<std::size_t>(index)], edge);
}

void TestFrequencyPlan::stepEdgesFollowTheRule_data() {
    QTest::addColumn<int>("bandCode");
    QTest::addColumn<int>("k");

    QTest::newRow("band 3") << 3 << 1122;
    QTest::newRow("band 7") << 7 << 2274;
    QTest::newRow("band 14") << 14 << 4573;
}

void TestFrequencyPlan::stepEdgesFollowTheRule() {
    QFETCH(int, bandCode);
    QFETCH(int, k);

    const auto& edges = StepEdges(bandCode);
    for (int i = 0; i < kStepEdgeCount; ++i) {
        const std::int32_t edge = edges[static_cast<std::size_t>(i)];
        QCOMPARE(std::int64_t{edge}, EdgeByRule(k, i));
        if (i > 0) {
            const std::int32_t gap = edge - edges[static_cast<std::size_t>(i) - 1];
            QVERIFY2(gap == 3051 || gap == 3052,
                     qPrintable(QString("gap %1 before [%2]").arg(gap).arg(i)));
        }
    }
}

void TestFrequencyPlan::stepEdgesOfUnknownBand() {
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, StepEdges(5));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, StepEdges(0));
}

void TestFrequencyPlan::bandAndStep_data() {
    QTest::addColumn<int>("tuneFreqHz");
    QTest::addColumn<int>("bandCode"); // 0: out of band
    QTest::addColumn<int>("stepIndex");

    QTest::newRow("band 3 first edge") << 3435098 << 3 << 0;
    QTest::newRow("below band 3") << 3435097 << 0 << 0;
    QTest::newRow("band 3 below last edge") << 3889809 << 3 << 148;
    QTest::newRow("band 3 last edge") << 3889810 << 3 << 148;
    QTest::newRow("above band 3") << 3889811 << 0 << 0;
    QTest::newRow("between bands 3 and 7") << 5000000 << 0 << 0;
    QTest::newRow("below band 7") << 6950722 << 0 << 0;
    QTest::newRow("band 7 first edge") << 6950723 << 7 << 0;
    QTest::newRow("band 7 on an edge") << 7048379 << 7 << 32;
    QTest::newRow("band 7 just below that edge") << 7048378 << 7 << 31;
    QTest::newRow("band 7 last edge") << 7405435 << 7 << 148;
    QTest::newRow("above band 7") << 7405436 << 0 << 0;
    QTest::newRow("between bands 7 and 14") << 10100000 << 0 << 0;
    QTest::newRow("below band 14") << 13966713 << 0 << 0;
    QTest::newRow("band 14 first edge") << 13966714 << 14 << 0;
    QTest::newRow("band 14 on the whole-quotient edge") << 14073525 << 14 << 35;
    QTest::newRow("band 14 last edge") << 14421426 << 14 << 148;
    QTest::newRow("above band 14") << 14421427 << 0 << 0;
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("negative") << -7050000 << 0 << 0;
    QTest::newRow("int32 min") << std::numeric_limits<int>::min() << 0 << 0;
    QTest::newRow("int32 max") << std::numeric_limits<int>::max() << 0 << 0;
}

void TestFrequencyPlan::bandAndStep() {
    QFETCH(int, tuneFreqHz);
    QFETCH(int, bandCode);
    QFETCH(int, stepIndex);

    for (const char* quartz : {"8867", "8789"}) {
        const FrequencyPlan plan = ComputeFrequencyPlan(quartz, tuneFreqHz, "0", ".");
        QCOMPARE(plan.InBand, bandCode != 0);
        if (plan.InBand) {
            QCOMPARE(plan.BandCode, bandCode);
            QCOMPARE(plan.StepIndex, stepIndex);
        }
    }
}

void TestFrequencyPlan::lastEdgeTopsTheLastStep_data() {
    QTest::addColumn<int>("lastEdge");
    QTest::addColumn<QByteArray>("quartz");

    for (const int edge : {3889810, 7405435, 14421426}) {
        for (const char* quartz : {"8867", "8789"}) {
            QTest::addRow("%d quartz %s", edge, quartz) << edge << QByteArray(quartz);
        }
    }
}

// The last edge carries on step 148 by one hertz: same divider, one hertz more on the display,
// one hertz less of Tx-Rx difference.
void TestFrequencyPlan::lastEdgeTopsTheLastStep() {
    QFETCH(int, lastEdge);
    QFETCH(QByteArray, quartz);

    const FrequencyPlan below = ComputeFrequencyPlan(View(quartz), lastEdge - 1, "0", ".");
    const FrequencyPlan onEdge = ComputeFrequencyPlan(View(quartz), lastEdge, "0", ".");
    QVERIFY(onEdge.InBand);
    QCOMPARE(onEdge.StepIndex, 148);
    QCOMPARE(onEdge.NCount, below.NCount);
    QCOMPARE(onEdge.SyntFreqHz, below.SyntFreqHz);
    QCOMPARE(onEdge.ControlWord, below.ControlWord);
    QCOMPARE(onEdge.RealFreqHz, below.RealFreqHz + 1);
    QCOMPARE(onEdge.TxRxDiffHz, below.TxRxDiffHz - 1);
    QCOMPARE(onEdge.TxFreqHz, below.TxFreqHz);
}

void TestFrequencyPlan::outOfBandKeepsOnlyQuartz() {
    const FrequencyPlan plan = ComputeFrequencyPlan("8867", 5000000, "1", ".");
    QVERIFY(!plan.InBand);
    QCOMPARE(plan.QuartzIndex, 0);
    QCOMPARE(plan.RefStepHz, 12316);
    // Nothing to send and nothing to log.
    QVERIFY(plan.ControlWord.empty());
    QVERIFY(plan.FreqText.empty());
    QVERIFY(plan.MemoKdLine.empty());
    QVERIFY(plan.MemoBitLine.empty());
    QVERIFY(plan.MemoAdjustLine.empty());
}

void TestFrequencyPlan::workedExamples_data() {
    QTest::addColumn<QByteArray>("quartz");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<int>("tuneFreqHz");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<int>("bandCode");
    QTest::addColumn<int>("bandDivider");
    QTest::addColumn<int>("nBase");
    QTest::addColumn<int>("stepIndex");
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("nCount");
    QTest::addColumn<int>("loFreqHz");
    QTest::addColumn<int>("realFreqHz");
    QTest::addColumn<int>("txFreqHz");
    QTest::addColumn<int>("txRxDiffHz");
    QTest::addColumn<TxRxColour>("colour");
    QTest::addColumn<int>("syntFreqHz");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("txFreqText");
    QTest::addColumn<QByteArray>("syntText");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<WordState>("state");
    QTest::addColumn<QByteArray>("memoKd");
    QTest::addColumn<QByteArray>("memoAdjust");
    QTest::addColumn<QByteArray>("txRxText");

    QTest::newRow("8867 point 7050000 receive")
        << QByteArray("8867") << QByteArray(".") << 7050000 << QByteArray("0") << 7 << 2 << 4508
        << 32 << 7048379 << 4572 << 7038594 << 7051240 << 7050910 << -330 << TxRxColour::Red
        << 28154376 << QByteArray(" 7.051240") << QByteArray(" 7.050910")
        << QByteArray(" 28.154376") << QByteArray("001110111000100011001001") << WordState::Receive
        << QByteArray("4572") << QByteArray("7038594") << QByteArray("-330");
    QTest::newRow("8867 point 7050000 transmit")
        << QByteArray("8867") << QByteArray(".") << 7050000 << QByteArray("1") << 7 << 2 << 4508
        << 32 << 7048379 << 4580 << 7038594 << 7050910 << 7050910 << -330 << TxRxColour::Red
        << 28203640 << QByteArray(" 7.050910") << QByteArray(" 7.050910")
        << QByteArray(" 28.203640") << QByteArray("001001111000100001001001") << WordState::Transmit
        << QByteArray("4580") << QByteArray("7050910") << QByteArray("-330");
    QTest::newRow("8789 comma 14200000 receive")
        << QByteArray("8789") << QByteArray(",") << 14200000 << QByteArray("0") << 14 << 1 << 4573
        << 76 << 14198648 << 4649 << 14187585 << 14199962 << 14199792 << -170 << TxRxColour::Red
        << 56750343 << QByteArray(" 14,199962") << QByteArray(" 14.199792")
        << QByteArray(" 56.750343") << QByteArray("100101000100100010101001") << WordState::Receive
        << QByteArray("4649") << QByteArray("14187585") << QByteArray("-170");
}

void TestFrequencyPlan::workedExamples() {
    QFETCH(QByteArray, quartz);
    QFETCH(QByteArray, separator);
    QFETCH(int, tuneFreqHz);
    QFETCH(QByteArray, flag);

    const FrequencyPlan plan =
        ComputeFrequencyPlan(View(quartz), tuneFreqHz, View(flag), View(separator));
    QVERIFY(plan.InBand);
    QTEST(plan.BandCode, "bandCode");
    QTEST(plan.BandDivider, "bandDivider");
    QTEST(int{plan.NBase}, "nBase");
    QTEST(plan.StepIndex, "stepIndex");
    QTEST(StepEdges(plan.BandCode)[static_cast<std::size_t>(plan.StepIndex)], "edge");
    QTEST(plan.NCount, "nCount");
    QTEST(plan.LoFreqHz, "loFreqHz");
    QTEST(plan.RealFreqHz, "realFreqHz");
    QTEST(plan.TxFreqHz, "txFreqHz");
    QTEST(plan.TxRxDiffHz, "txRxDiffHz");
    QTEST(plan.Colour, "colour");
    QTEST(plan.SyntFreqHz, "syntFreqHz");
    QTEST(Bytes(plan.FreqText), "freqText");
    QTEST(Bytes(plan.TxFreqText), "txFreqText");
    QTEST(Bytes(plan.SyntText), "syntText");
    QTEST(Bytes(plan.ControlWord), "word");
    QTEST(plan.State, "state");
    QTEST(Bytes(plan.MemoKdLine), "memoKd");
    QCOMPARE(plan.MemoBitLine, plan.ControlWord);
    QTEST(Bytes(plan.MemoAdjustLine), "memoAdjust");
    QTEST(Bytes(plan.TxRxText), "txRxText");
}

void TestFrequencyPlan::colourThresholds_data() {
    QTest::addColumn<int>("tuneFreqHz");
    QTest::addColumn<int>("txRxDiffHz");
    QTest::addColumn<QByteArray>("txRxText");
    QTest::addColumn<TxRxColour>("colour");

    QTest::newRow("0") << 7049670 << 0 << QByteArray("0") << TxRxColour::Lime;
    QTest::newRow("+50") << 7049620 << 50 << QByteArray("50") << TxRxColour::Lime;
    QTest::newRow("-50") << 7049720 << -50 << QByteArray("-50") << TxRxColour::Lime;
    QTest::newRow("+51") << 7049619 << 51 << QByteArray("51") << TxRxColour::Yellow;
    QTest::newRow("-51") << 7049721 << -51 << QByteArray("-51") << TxRxColour::Yellow;
    QTest::newRow("+100") << 7049570 << 100 << QByteArray("100") << TxRxColour::Yellow;
    QTest::newRow("-100") << 7049770 << -100 << QByteArray("-100") << TxRxColour::Yellow;
    QTest::newRow("+101") << 7049569 << 101 << QByteArray("101") << TxRxColour::Red;
    QTest::newRow("-101") << 7049771 << -101 << QByteArray("-101") << TxRxColour::Red;
}

void TestFrequencyPlan::colourThresholds() {
    QFETCH(int, tuneFreqHz);

    for (const char* flag : {"0", "1"}) {
        const FrequencyPlan plan = ComputeFrequencyPlan("8867", tuneFreqHz, flag, ".");
        QCOMPARE(StepEdges(7)[static_cast<std::size_t>(plan.StepIndex)], 7048379);
        QTEST(plan.TxRxDiffHz, "txRxDiffHz");
        QTEST(Bytes(plan.TxRxText), "txRxText");
        QTEST(plan.Colour, "colour");
    }
}

void TestFrequencyPlan::quartzText_data() {
    QTest::addColumn<QByteArray>("quartz");
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<int>("refStepHz");
    QTest::addColumn<int>("nBase");

    QTest::newRow("8867") << QByteArray("8867") << 0 << 12316 << 4508;
    QTest::newRow("8789") << QByteArray("8789") << 1 << 12207 << 4548;
    QTest::newRow("empty") << QByteArray("") << 1 << 12207 << 4548;
    QTest::newRow("typed text") << QByteArray("quartz") << 1 << 12207 << 4548;
    QTest::newRow("trailing blank") << QByteArray("8867 ") << 1 << 12207 << 4548;
    QTest::newRow("leading blank") << QByteArray(" 8867") << 1 << 12207 << 4548;
    QTest::newRow("longer number") << QByteArray("88670") << 1 << 12207 << 4548;
}

void TestFrequencyPlan::quartzText() {
    QFETCH(QByteArray, quartz);

    for (const int tuneFreqHz : {7050000, 5000000}) {
        const FrequencyPlan plan = ComputeFrequencyPlan(View(quartz), tuneFreqHz, "0", ".");
        QTEST(plan.QuartzIndex, "quartzIndex");
        QTEST(plan.RefStepHz, "refStepHz");
        if (plan.InBand) {
            QTEST(int{plan.NBase}, "nBase");
        }
    }
}

void TestFrequencyPlan::transmitRaisesFourSteps_data() {
    QTest::addColumn<QByteArray>("quartz");
    QTest::addColumn<int>("tuneFreqHz");
    QTest::addColumn<int>("nCountRaise");
    QTest::addColumn<int>("syntRaise");

    for (const char* quartz : {"8867", "8789"}) {
        const int syntRaise = QByteArray(quartz) == "8867" ? 49264 : 48828;
        QTest::addRow("band 3 %s", quartz) << QByteArray(quartz) << 3600000 << 16 << syntRaise;
        QTest::addRow("band 7 %s", quartz) << QByteArray(quartz) << 7123456 << 8 << syntRaise;
        QTest::addRow("band 14 %s", quartz) << QByteArray(quartz) << 14300000 << 4 << syntRaise;
    }
}

void TestFrequencyPlan::transmitRaisesFourSteps() {
    QFETCH(QByteArray, quartz);
    QFETCH(int, tuneFreqHz);
    QFETCH(int, nCountRaise);
    QFETCH(int, syntRaise);

    const FrequencyPlan rx = ComputeFrequencyPlan(View(quartz), tuneFreqHz, "0", ",");
    const FrequencyPlan tx = ComputeFrequencyPlan(View(quartz), tuneFreqHz, "1", ",");
    QCOMPARE(tx.NCount - rx.NCount, nCountRaise);
    QCOMPARE(tx.SyntFreqHz - rx.SyntFreqHz, syntRaise);
    QCOMPARE(tx.RealFreqHz, tx.TxFreqHz);
    QCOMPARE(tx.TxFreqHz, rx.TxFreqHz);
    QCOMPARE(tx.TxFreqText, rx.TxFreqText);
    QCOMPARE(tx.TxRxText, rx.TxRxText);
    QCOMPARE(tx.Colour, rx.Colour);
    QCOMPARE(tx.LoFreqHz, rx.LoFreqHz);
    QCOMPARE(rx.State, WordState::Receive);
    QCOMPARE(tx.State, WordState::Transmit);
}

void TestFrequencyPlan::transmitFlag_data() {
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<int>("nCount");
    QTest::addColumn<WordState>("state");
    QTest::addColumn<QByteArray>("stateBits");

    QTest::newRow("receive") << QByteArray("0") << 4572 << WordState::Receive << QByteArray("001");
    QTest::newRow("transmit") << QByteArray("1") << 4580 << WordState::Transmit
                              << QByteArray("000");
    // A missing or unknown flag computes as receive but builds the transmit word.
    QTest::newRow("empty") << QByteArray("") << 4572 << WordState::Transmit << QByteArray("000");
    QTest::newRow("unknown") << QByteArray("2") << 4572 << WordState::Transmit << QByteArray("000");
    QTest::newRow("two characters")
        << QByteArray("10") << 4572 << WordState::Transmit << QByteArray("000");
}

void TestFrequencyPlan::transmitFlag() {
    QFETCH(QByteArray, flag);

    const FrequencyPlan plan = ComputeFrequencyPlan("8867", 7050000, View(flag), ".");
    QTEST(plan.NCount, "nCount");
    QTEST(plan.State, "state");
    QTEST(Bytes(plan.ControlWord.substr(14, 3)), "stateBits");
    QCOMPARE(plan.ControlWord.size(), kControlWordLength);
}

void TestFrequencyPlan::rangesWithinEveryStep_data() {
    QTest::addColumn<QByteArray>("quartz");
    QTest::addColumn<int>("bandCode");     // 0: the three bands taken together
    QTest::addColumn<int>("minDeparture"); // RealFreqHz - f
    QTest::addColumn<int>("maxDeparture");
    QTest::addColumn<int>("minDiff"); // TxRxDiffHz
    QTest::addColumn<int>("maxDiff");

    QTest::newRow("8867 band 3") << QByteArray("8867") << 3 << -1765 << 2267 << -1760 << 1291;
    QTest::newRow("8867 band 7") << QByteArray("8867") << 7 << 368 << 4400 << -1760 << 1291;
    QTest::newRow("8867 band 14") << QByteArray("8867") << 14 << -1661 << 2371 << -1760 << 1291;
    QTest::newRow("8789 all bands") << QByteArray("8789") << 0 << -38 << -9 << -1869 << 1182;
}

// Every frequency below each last edge, so that the extremes are seen, not assumed.
void TestFrequencyPlan::rangesWithinEveryStep() {
    QFETCH(QByteArray, quartz);
    QFETCH(int, bandCode);

    int minDeparture = std::numeric_limits<int>::max();
    int maxDeparture = std::numeric_limits<int>::min();
    int minDiff = std::numeric_limits<int>::max();
    int maxDiff = std::numeric_limits<int>::min();
    const std::vector<int> bands =
        bandCode == 0 ? std::vector<int>{3, 7, 14} : std::vector{bandCode};
    for (const int band : bands) {
        const auto& edges = StepEdges(band);
        for (std::int32_t f = edges.front(); f < edges.back(); ++f) {
            const FrequencyPlan plan = ComputeFrequencyPlan(View(quartz), f, "0", ".");
            if (!plan.InBand || plan.BandCode != band) {
                QFAIL(qPrintable(QString("%1 not placed in band %2").arg(f).arg(band)));
            }
            const std::int32_t edge = edges[static_cast<std::size_t>(plan.StepIndex)];
            if (f < edge || f - edge > 3051) {
                QFAIL(qPrintable(QString("%1 placed in step %2").arg(f).arg(plan.StepIndex)));
            }
            minDeparture = std::min(minDeparture, plan.RealFreqHz - f);
            maxDeparture = std::max(maxDeparture, plan.RealFreqHz - f);
            minDiff = std::min(minDiff, plan.TxRxDiffHz);
            maxDiff = std::max(maxDiff, plan.TxRxDiffHz);
        }
    }
    QTEST(minDeparture, "minDeparture");
    QTEST(maxDeparture, "maxDeparture");
    QTEST(minDiff, "minDiff");
    QTEST(maxDiff, "maxDiff");
}

QTEST_APPLESS_MAIN(TestFrequencyPlan)
#include "test_frequency_plan.moc"

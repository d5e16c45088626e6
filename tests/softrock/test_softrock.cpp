// Checks the SoftRock rules: selection, the setting computed from it, the step buttons' limits,
// and the band, step and preset buttons alone and in sequences, including the states a
// hand-edited settings file can produce.
#include "softrock/softrock.h"

#include <QTest>

#include <limits>
#include <map>

using namespace varnok;

namespace {

constexpr int kNoQuartz = -1;

QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// The window's state after loading the default settings, before the first selection.
SoftRockTuning DefaultTuning(std::int32_t srBand) {
    SoftRockTuning t;
    t.SrBand = srBand;
    t.Kd80 = 5196;
    t.Kd801 = 5243;
    t.Kd40 = 5081;
    t.Kd401 = 5126;
    t.Kd20 = 5088;
    t.Kd201 = 5133;
    return t;
}

// Plays the window's part: keeps the step buttons' state between computations.
struct Window {
    SoftRockTuning Tuning;
    bool FreqUpEnabled = true;
    bool FreqDownEnabled = true;

    SoftRockSetting Out() {
        SoftRockSetting s = ComputeSoftRockSetting(Tuning, ".", FreqUpEnabled, FreqDownEnabled);
        FreqUpEnabled = s.FreqUpEnabled;
        FreqDownEnabled = s.FreqDownEnabled;
        return s;
    }
    SoftRockSetting Change(std::int32_t quartzIndex) {
        SelectSoftRockSetting(Tuning, quartzIndex);
        return Out();
    }
};

} // namespace

class TestSoftRock : public QObject {
    Q_OBJECT

private slots:
    void defaultPositions_data();
    void defaultPositions();
    void selectionWithoutMatch_data();
    void selectionWithoutMatch();
    void separator();

    void stepButtonLimits_data();
    void stepButtonLimits();
    void stepUntilDisabled_data();
    void stepUntilDisabled();

    void bandButtons_data();
    void bandButtons();
    void threeBandChangesComeBack_data();
    void threeBandChangesComeBack();
    void bandUpThenDown();
    void stepAndPreset_data();
    void stepAndPreset();
    void noQuartzPicked();
    void bandFive();

    void beforeAnySelection();
    void valuesFromAHandEditedFile_data();
    void valuesFromAHandEditedFile();
    void stepStopsAtTheLimits_data();
    void stepStopsAtTheLimits();
};

void TestSoftRock::defaultPositions_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<int>("srKd");
    QTest::addColumn<uint>("srDivider");
    QTest::addColumn<int>("refStepHz");
    QTest::addColumn<int>("syntFreqHz");
    QTest::addColumn<int>("realFreqHz");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("syntText");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("memoAdjust");

    QTest::newRow("band 3 8867") << 3 << 0 << 5196 << 4u << 11084 << 14398116 << 3599529
                                 << QByteArray(" 3.599529") << QByteArray(" 14.398116")
                                 << QByteArray("001100100010100011101011") << QByteArray("44336");
    QTest::newRow("band 3 8789") << 3 << 1 << 5243 << 4u << 10986 << 14399899 << 3599974
                                 << QByteArray(" 3.599974") << QByteArray(" 14.399899")
                                 << QByteArray("110111100010100011101011") << QByteArray("43944");
    QTest::newRow("band 7 8867") << 7 << 0 << 5081 << 2u << 11084 << 28158902 << 7039725
                                 << QByteArray(" 7.039725") << QByteArray(" 28.158902")
                                 << QByteArray("100110111100100011001011") << QByteArray("44336");
    QTest::newRow("band 7 8789") << 7 << 1 << 5126 << 2u << 10986 << 28157118 << 7039279
                                 << QByteArray(" 7.039279") << QByteArray(" 28.157118")
                                 << QByteArray("011000000010100011001011") << QByteArray("43944");
    QTest::newRow("band 14 8867") << 14 << 0 << 5088 << 1u << 11084 << 56395392 << 14098848
                                  << QByteArray(" 14.098848") << QByteArray(" 56.395392")
                                  << QByteArray("000001111100100010101011") << QByteArray("44336");
    QTest::newRow("band 14 8789") << 14 << 1 << 5133 << 1u << 10986 << 56391138 << 14097784
                                  << QByteArray(" 14.097784") << QByteArray(" 56.391138")
                                  << QByteArray("101100000010100010101011") << QByteArray("43944");
}

void TestSoftRock::defaultPositions() {
    QFETCH(int, srBand);
    QFETCH(int, quartzIndex);

    SoftRockTuning t = DefaultTuning(srBand);
    const SoftRockTuning stored = t;
    QVERIFY(SelectSoftRockSetting(t, quartzIndex));
    QTEST(t.SrKd, "srKd");
    QTEST(uint{t.SrDivider}, "srDivider");
    QTEST(t.RefStepHz, "refStepHz");
    // The stored values are copied from, never written by the selection.
    QCOMPARE(t.Kd80, stored.Kd80);
    QCOMPARE(t.Kd801, stored.Kd801);
    QCOMPARE(t.Kd40, stored.Kd40);
    QCOMPARE(t.Kd401, stored.Kd401);
    QCOMPARE(t.Kd20, stored.Kd20);
    QCOMPARE(t.Kd201, stored.Kd201);

    const SoftRockSetting s = ComputeSoftRockSetting(t, ".", true, true);
    QTEST(s.SyntFreqHz, "syntFreqHz");
    QTEST(s.RealFreqHz, "realFreqHz");
    QTEST(Bytes(s.FreqText), "freqText");
    QTEST(Bytes(s.SyntText), "syntText");
    QTEST(Bytes(s.ControlWord), "word");
    QCOMPARE(s.MemoKdLine, std::to_string(t.SrKd));
    QCOMPARE(s.MemoBitLine, s.ControlWord);
    QTEST(Bytes(s.MemoAdjustLine), "memoAdjust");
    QVERIFY(s.FreqUpEnabled);
    QVERIFY(s.FreqDownEnabled);
}

void TestSoftRock::selectionWithoutMatch_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("quartzIndex");

    QTest::newRow("no quartz picked") << 7 << kNoQuartz;
    QTest::newRow("quartz index 2") << 7 << 2;
    QTest::newRow("band 5") << 5 << 0;
    QTest::newRow("band 0") << 0 << 1;
    QTest::newRow("band 80") << 80 << 0;
}

void TestSoftRock::selectionWithoutMatch() {
    QFETCH(int, srBand);
    QFETCH(int, quartzIndex);

    // An earlier selection left its values behind; they must survive.
    SoftRockTuning t = DefaultTuning(3);
    QVERIFY(SelectSoftRockSetting(t, 1));
    t.SrBand = srBand;
    const SoftRockTuning before = t;
    QVERIFY(!SelectSoftRockSetting(t, quartzIndex));
    QCOMPARE(t, before);
}

void TestSoftRock::separator() {
    SoftRockTuning t = DefaultTuning(14);
    QVERIFY(SelectSoftRockSetting(t, 0));
    const SoftRockSetting s = ComputeSoftRockSetting(t, ",", true, true);
    QCOMPARE(Bytes(s.FreqText), QByteArray(" 14,098848"));
    QCOMPARE(Bytes(s.SyntText), QByteArray(" 56.395392"));
}

void TestSoftRock::stepButtonLimits_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("realFreqHz");
    QTest::addColumn<bool>("upBefore");
    QTest::addColumn<bool>("downBefore");
    QTest::addColumn<bool>("upAfter");
    QTest::addColumn<bool>("downAfter");

    QTest::newRow("band 3 on the upper limit") << 3 << 3820000 << false << false << true << true;
    QTest::newRow("band 3 above the upper limit") << 3 << 3820001 << true << true << false << true;
    QTest::newRow("band 3 above, down kept disabled")
        << 3 << 3820001 << true << false << false << false;
    QTest::newRow("band 3 on the lower limit") << 3 << 3480000 << false << false << true << true;
    QTest::newRow("band 3 below the lower limit") << 3 << 3479999 << true << true << true << false;
    QTest::newRow("band 3 below, up kept disabled")
        << 3 << 3479999 << false << true << false << false;
    QTest::newRow("band 7 on the upper limit") << 7 << 7640000 << false << true << true << true;
    QTest::newRow("band 7 above the upper limit") << 7 << 7640001 << true << true << false << true;
    QTest::newRow("band 7 on the lower limit") << 7 << 6960000 << true << false << true << true;
    QTest::newRow("band 7 below the lower limit") << 7 << 6959999 << true << true << true << false;
    QTest::newRow("band 14 on the upper limit") << 14 << 15280000 << false << true << true << true;
    QTest::newRow("band 14 above the upper limit")
        << 14 << 15280001 << true << true << false << true;
    QTest::newRow("band 14 on the lower limit") << 14 << 13920000 << true << false << true << true;
    QTest::newRow("band 14 below the lower limit")
        << 14 << 13919999 << true << true << true << false;
    QTest::newRow("band 3 limits do not apply to band 7")
        << 7 << 3820001 << true << true << true << false;
    QTest::newRow("band 5 has no limits, low") << 5 << 1 << false << false << true << true;
    QTest::newRow("band 5 has no limits, high") << 5 << 99999999 << false << false << true << true;
}

void TestSoftRock::stepButtonLimits() {
    QFETCH(int, srBand);
    QFETCH(int, realFreqHz);
    QFETCH(bool, upBefore);
    QFETCH(bool, downBefore);

    // A reference step of 4 on divider 1 makes the centre frequency equal SrKd, so that every
    // hertz around a limit can be reached.
    SoftRockTuning t;
    t.SrBand = srBand;
    t.SrKd = realFreqHz;
    t.SrDivider = 1;
    t.RefStepHz = 4;
    const SoftRockSetting s = ComputeSoftRockSetting(t, ".", upBefore, downBefore);
    QCOMPARE(s.RealFreqHz, realFreqHz);
    QTEST(s.FreqUpEnabled, "upAfter");
    QTEST(s.FreqDownEnabled, "downAfter");
}

void TestSoftRock::stepUntilDisabled_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<int>("upPresses");
    QTest::addColumn<int>("upCentreHz");
    QTest::addColumn<int>("downPresses");
    QTest::addColumn<int>("downCentreHz");

    QTest::newRow("band 3 8867") << 3 << 0 << 5 << 3821209 << 3 << 3466521;
    QTest::newRow("band 3 8789") << 3 << 1 << 6 << 3863638 << 3 << 3468142;
    QTest::newRow("band 7 8867") << 7 << 0 << 14 << 7660429 << 2 << 6951053;
    QTest::newRow("band 7 8789") << 7 << 1 << 14 << 7654495 << 2 << 6951391;
    QTest::newRow("band 14 8867") << 14 << 0 << 27 << 15295920 << 5 << 13877168;
    QTest::newRow("band 14 8789") << 14 << 1 << 27 << 15284272 << 5 << 13878064;
}

// From the preset, press one step button until it disables itself; one press the other way then
// brings the centre frequency back inside and enables both.
void TestSoftRock::stepUntilDisabled() {
    QFETCH(int, srBand);
    QFETCH(int, quartzIndex);
    constexpr int kGiveUp = 100;

    for (const bool up : {true, false}) {
        Window w{DefaultTuning(srBand)};
        w.Change(quartzIndex);
        Preset(w.Tuning, quartzIndex);
        SoftRockSetting s = w.Out();
        int presses = 0;
        const auto& pressed = up ? w.FreqUpEnabled : w.FreqDownEnabled;
        const auto& other = up ? w.FreqDownEnabled : w.FreqUpEnabled;
        while (pressed && presses < kGiveUp) {
            up ? StepUp(w.Tuning) : StepDown(w.Tuning);
            s = w.Out();
            ++presses;
        }
        if (up) {
            QTEST(presses, "upPresses");
            QTEST(s.RealFreqHz, "upCentreHz");
        } else {
            QTEST(presses, "downPresses");
            QTEST(s.RealFreqHz, "downCentreHz");
        }
        QVERIFY(other);

        up ? StepDown(w.Tuning) : StepUp(w.Tuning);
        w.Out();
        QVERIFY(w.FreqUpEnabled);
        QVERIFY(w.FreqDownEnabled);
    }
}

void TestSoftRock::bandButtons_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("storedInto"); // 0..5: Kd80, Kd801, Kd40, Kd401, Kd20, Kd201
    QTest::addColumn<int>("newBand");

    QTest::newRow("up from 3, 8867") << 3 << 0 << true << 0 << 7;
    QTest::newRow("up from 3, 8789") << 3 << 1 << true << 1 << 7;
    QTest::newRow("up from 7, 8867") << 7 << 0 << true << 2 << 14;
    QTest::newRow("up from 7, 8789") << 7 << 1 << true << 3 << 14;
    QTest::newRow("up from 14, 8867") << 14 << 0 << true << 4 << 3;
    QTest::newRow("up from 14, 8789") << 14 << 1 << true << 5 << 3;
    QTest::newRow("down from 3, 8867") << 3 << 0 << false << 0 << 14;
    QTest::newRow("down from 3, 8789") << 3 << 1 << false << 1 << 14;
    QTest::newRow("down from 7, 8867") << 7 << 0 << false << 2 << 3;
    QTest::newRow("down from 7, 8789") << 7 << 1 << false << 3 << 3;
    QTest::newRow("down from 14, 8867") << 14 << 0 << false << 4 << 7;
    QTest::newRow("down from 14, 8789") << 14 << 1 << false << 5 << 7;
}

void TestSoftRock::bandButtons() {
    QFETCH(int, srBand);
    QFETCH(int, quartzIndex);
    QFETCH(bool, up);
    QFETCH(int, storedInto);
    QFETCH(int, newBand);

    SoftRockTuning t = DefaultTuning(srBand);
    t.SrKd = 7777;
    t.SrDivider = 9;
    t.RefStepHz = 99;
    SoftRockTuning expected = t;
    std::int32_t SoftRockTuning::*const stored[] = {&SoftRockTuning::Kd80, &SoftRockTuning::Kd801,
                                                    &SoftRockTuning::Kd40, &SoftRockTuning::Kd401,
                                                    &SoftRockTuning::Kd20, &SoftRockTuning::Kd201};
    expected.*stored[storedInto] = 7777;
    expected.SrBand = newBand;

    up ? BandUp(t, quartzIndex) : BandDown(t, quartzIndex);
    QCOMPARE(t, expected);
}

void TestSoftRock::threeBandChangesComeBack_data() {
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<bool>("up");

    QTest::newRow("up, 8867") << 0 << true;
    QTest::newRow("up, 8789") << 1 << true;
    QTest::newRow("down, 8867") << 0 << false;
    QTest::newRow("down, 8789") << 1 << false;
}

// Each band is tuned away from its preset before it is left; every band must come back with its
// own tuning, twice round.
void TestSoftRock::threeBandChangesComeBack() {
    QFETCH(int, quartzIndex);
    QFETCH(bool, up);

    Window w{DefaultTuning(3)};
    w.Change(quartzIndex);
    std::map<std::int32_t, std::int32_t> tuned;
    std::map<std::int32_t, std::string> words;
    for (int press = 0; press < 3; ++press) {
        StepUp(w.Tuning);
        for (int extra = 0; extra < press; ++extra) {
            StepDown(w.Tuning);
            StepDown(w.Tuning);
        }
        tuned[w.Tuning.SrBand] = w.Tuning.SrKd;
        words[w.Tuning.SrBand] = w.Out().ControlWord;
        up ? BandUp(w.Tuning, quartzIndex) : BandDown(w.Tuning, quartzIndex);
        w.Change(quartzIndex);
    }
    QCOMPARE(w.Tuning.SrBand, 3);
    for (int press = 0; press < 3; ++press) {
        QCOMPARE(w.Tuning.SrKd, tuned[w.Tuning.SrBand]);
        QCOMPARE(w.Out().ControlWord, words[w.Tuning.SrBand]);
        up ? BandUp(w.Tuning, quartzIndex) : BandDown(w.Tuning, quartzIndex);
        w.Change(quartzIndex);
    }
    QCOMPARE(tuned.size(), std::size_t{3});
    QVERIFY(tuned[3] != tuned[7] && tuned[7] != tuned[14]);
}

void TestSoftRock::bandUpThenDown() {
    for (const int quartzIndex : {0, 1}) {
        for (const int band : {3, 7, 14}) {
            Window w{DefaultTuning(band)};
            w.Change(quartzIndex);
            StepDown(w.Tuning);
            const SoftRockTuning before = w.Tuning;
            BandUp(w.Tuning, quartzIndex);
            w.Change(quartzIndex);
            QVERIFY(w.Tuning.SrBand != band);
            BandDown(w.Tuning, quartzIndex);
            w.Change(quartzIndex);
            QCOMPARE(w.Tuning.SrBand, band);
            QCOMPARE(w.Tuning.SrKd, before.SrKd);
            QCOMPARE(w.Tuning.SrDivider, before.SrDivider);
            QCOMPARE(w.Tuning.RefStepHz, before.RefStepHz);
        }
    }
}

void TestSoftRock::stepAndPreset_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("preset");

    QTest::newRow("band 3, 8867") << 3 << 0 << 64 << 5196;
    QTest::newRow("band 3, 8789") << 3 << 1 << 64 << 5243;
    QTest::newRow("band 7, 8867") << 7 << 0 << 32 << 5081;
    QTest::newRow("band 7, 8789") << 7 << 1 << 32 << 5126;
    QTest::newRow("band 14, 8867") << 14 << 0 << 16 << 5088;
    QTest::newRow("band 14, 8789") << 14 << 1 << 16 << 5133;
}

// The preset goes into SrKd only; the stored values stay until the next band change.
void TestSoftRock::stepAndPreset() {
    QFETCH(int, srBand);
    QFETCH(int, quartzIndex);
    QFETCH(int, step);
    QFETCH(int, preset);

    SoftRockTuning t;
    t.SrBand = srBand;
    t.SrKd = 1000;
    t.Kd80 = t.Kd801 = t.Kd40 = t.Kd401 = t.Kd20 = t.Kd201 = 1;
    SoftRockTuning expected = t;

    StepUp(t);
    expected.SrKd = 1000 + step;
    QCOMPARE(t, expected);
    StepDown(t);
    StepDown(t);
    expected.SrKd = 1000 - step;
    QCOMPARE(t, expected);
    Preset(t, quartzIndex);
    expected.SrKd = preset;
    QCOMPARE(t, expected);

    // The centre frequency moves by four reference steps per press on every band.
    Window w{DefaultTuning(srBand)};
    const std::int32_t before = w.Change(quartzIndex).RealFreqHz;
    StepUp(w.Tuning);
    QCOMPARE(w.Out().RealFreqHz - before, 4 * w.Tuning.RefStepHz);
}

// After an earlier selection, an empty quartz box leaves band and preset buttons without effect,
// while the step buttons still step; the unchanged setting is computed again.
void TestSoftRock::noQuartzPicked() {
    Window w{DefaultTuning(7)};
    const SoftRockSetting first = w.Change(1);
    StepUp(w.Tuning);
    const SoftRockTuning stepped = w.Tuning;

    for (const int quartzIndex : {kNoQuartz, 2}) {
        BandUp(w.Tuning, quartzIndex);
        QCOMPARE(w.Tuning, stepped);
        BandDown(w.Tuning, quartzIndex);
        QCOMPARE(w.Tuning, stepped);
        Preset(w.Tuning, quartzIndex);
        QCOMPARE(w.Tuning, stepped);
        QVERIFY(!SelectSoftRockSetting(w.Tuning, quartzIndex));
        QCOMPARE(w.Tuning, stepped);
    }
    QCOMPARE(w.Out().RealFreqHz, first.RealFreqHz + 4 * 10986);

    StepDown(w.Tuning);
    QCOMPARE(w.Out(), first);
}

// A band of 5 from the settings file: nothing matches, nothing moves, and the word keeps its
// length with an empty band field.
void TestSoftRock::bandFive() {
    Window w{DefaultTuning(5)};
    w.FreqUpEnabled = false;
    w.FreqDownEnabled = false;
    const SoftRockTuning loaded = w.Tuning;

    QVERIFY(!SelectSoftRockSetting(w.Tuning, 0));
    BandUp(w.Tuning, 0);
    BandDown(w.Tuning, 1);
    StepUp(w.Tuning);
    StepDown(w.Tuning);
    Preset(w.Tuning, 0);
    QCOMPARE(w.Tuning, loaded);

    // With a divider left behind by an earlier band the arithmetic runs as usual, cut like band 14.
    w.Tuning.SrKd = 5088;
    w.Tuning.SrDivider = 1;
    w.Tuning.RefStepHz = 11084;
    const SoftRockSetting s = w.Out();
    QCOMPARE(s.RealFreqHz, 14098848);
    QCOMPARE(Bytes(s.FreqText), QByteArray(" 14.098848"));
    QCOMPARE(Bytes(s.ControlWord), QByteArray("000001111100100010001011"));
    QVERIFY(s.FreqUpEnabled);
    QVERIFY(s.FreqDownEnabled);
}

// No selection has matched since start: no output divider, so both frequencies are shown as 0;
// the word is still built from SrKd and the limits still act on the 0 Hz centre frequency.
void TestSoftRock::beforeAnySelection() {
    SoftRockTuning t = DefaultTuning(3);
    StepUp(t);
    t.RefStepHz = 12316; // left behind by SDR-1000 mode
    const SoftRockSetting s = ComputeSoftRockSetting(t, ",", true, true);
    QCOMPARE(s.SyntFreqHz, 0);
    QCOMPARE(s.RealFreqHz, 0);
    QCOMPARE(Bytes(s.FreqText), QByteArray(" 0,"));
    QCOMPARE(Bytes(s.SyntText), QByteArray(" 0."));
    QCOMPARE(Bytes(s.ControlWord), QByteArray("000000100000000011101011"));
    QCOMPARE(Bytes(s.MemoKdLine), QByteArray("64"));
    QCOMPARE(Bytes(s.MemoAdjustLine), QByteArray("49264"));
    QVERIFY(s.FreqUpEnabled);
    QVERIFY(!s.FreqDownEnabled);
}

void TestSoftRock::valuesFromAHandEditedFile_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("srKd");
    QTest::addColumn<int>("quartzIndex");
    QTest::addColumn<int>("syntFreqHz");
    QTest::addColumn<int>("realFreqHz");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("syntText");
    QTest::addColumn<QByteArray>("dividerBits");
    QTest::addColumn<bool>("upEnabled");
    QTest::addColumn<bool>("downEnabled");

    const int max = std::numeric_limits<int>::max();
    const int min = std::numeric_limits<int>::min();
    QTest::newRow("16384 + 5196") << 3 << 16384 + 5196 << 0 << 59798180 << 14949545
                                  << QByteArray(" 1.494954") << QByteArray(" 59.798180")
                                  << QByteArray("00110010001010") << false << true;
    QTest::newRow("negative") << 3 << -5196 << 0 << -14398116 << -3599529 << QByteArray(" -.359952")
                              << QByteArray(" -1.439811") << QByteArray("00000000000000") << true
                              << false;
    QTest::newRow("zero") << 7 << 0 << 1 << 0 << 0 << QByteArray(" 0.") << QByteArray(" 0.")
                          << QByteArray("00000000000000") << true << false;
    // Past 32 bits the product is computed exactly and shown at the nearest 32-bit value.
    QTest::newRow("just past 32 bits")
        << 14 << 193750 << 0 << max << max / 4 << QByteArray(" 53.687091")
        << QByteArray(" 21.474836") << QByteArray("01101011001011") << false << true;
    QTest::newRow("int32 max") << 14 << max << 0 << max << max / 4 << QByteArray(" 53.687091")
                               << QByteArray(" 21.474836") << QByteArray("11111111111111") << false
                               << true;
    QTest::newRow("int32 min") << 3 << min << 1 << min << min / 4 << QByteArray(" -.536870")
                               << QByteArray(" -2.147483") << QByteArray("00000000000000") << true
                               << false;
}

void TestSoftRock::valuesFromAHandEditedFile() {
    QFETCH(int, srBand);
    QFETCH(int, srKd);
    QFETCH(int, quartzIndex);

    SoftRockTuning t = DefaultTuning(srBand);
    t.Kd80 = t.Kd801 = t.Kd40 = t.Kd401 = t.Kd20 = t.Kd201 = srKd;
    QVERIFY(SelectSoftRockSetting(t, quartzIndex));
    const SoftRockSetting s = ComputeSoftRockSetting(t, ".", true, true);
    QTEST(s.SyntFreqHz, "syntFreqHz");
    QTEST(s.RealFreqHz, "realFreqHz");
    QTEST(Bytes(s.FreqText), "freqText");
    QTEST(Bytes(s.SyntText), "syntText");
    QTEST(Bytes(s.ControlWord.substr(0, 14)), "dividerBits");
    QCOMPARE(s.ControlWord.size(), std::size_t{24});
    QCOMPARE(s.MemoKdLine, std::to_string(srKd));
    QTEST(s.FreqUpEnabled, "upEnabled");
    QTEST(s.FreqDownEnabled, "downEnabled");
}

void TestSoftRock::stepStopsAtTheLimits_data() {
    QTest::addColumn<int>("srBand");
    QTest::addColumn<int>("srKd");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("after");

    const int max = std::numeric_limits<int>::max();
    const int min = std::numeric_limits<int>::min();
    QTest::newRow("band 3 up to the top") << 3 << max - 64 << true << max;
    QTest::newRow("band 3 up past the top") << 3 << max - 63 << true << max;
    QTest::newRow("band 14 up at the top") << 14 << max << true << max;
    QTest::newRow("band 7 down to the bottom") << 7 << min + 32 << false << min;
    QTest::newRow("band 7 down past the bottom") << 7 << min + 31 << false << min;
    QTest::newRow("band 3 down at the bottom") << 3 << min << false << min;
    QTest::newRow("band 14 down from the top") << 14 << max << false << max - 16;
    QTest::newRow("band 3 up from the bottom") << 3 << min << true << min + 64;
}

void TestSoftRock::stepStopsAtTheLimits() {
    QFETCH(int, srBand);
    QFETCH(int, srKd);
    QFETCH(bool, up);

    SoftRockTuning t;
    t.SrBand = srBand;
    t.SrKd = srKd;
    up ? StepUp(t) : StepDown(t);
    QTEST(t.SrKd, "after");
}

QTEST_APPLESS_MAIN(TestSoftRock)
#include "test_softrock.moc"

/*
 * Drives the running program from outside with xdotool clicks and keys, checks the settings file
 * the dialog writes, then starts a second run on the same directory and records what it plays. The
 * announcement is checked twice: its words through a grammar with wrong alternatives, its voice by
 * comparing pitch with two clips rendered in this process. The steps depend on each other, since
 * the second run has nothing to show unless the first has saved and closed.
 */
#include "flitesynthesizer.h"
#include "horvikrun.h"
#include "listener.h"
#include "spokentext.h"

#include <QTest>

#include <algorithm>

using namespace listener;

namespace {

const QDate kToday(2026, 12, 18);

// Points of the options dialog, from its client area's corner.
const QPoint kMale(39, 68);
const QPoint kClockTab(90, 19);
const QPoint kCombo(82, 122);
const QPoint kEveryHour(205, 122);
const QPoint kSaveAndClose(108, 196);

// Takes screen coordinates, so callers add the dialog's position to a point. The pause before the
// click lets the pointer settle, and the wait after it gives the program time to react before the
// next step.
bool ClickAt(const QPoint& screen)
{
    bool ok = false;
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
             QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"),
             QStringLiteral("1")},
            10000, &ok);
    QTest::qWait(250);
    return ok;
}

// With a window given, --sync holds the keys back until that window has the focus. Without one
// they go to whatever has the focus already, such as a list just opened by a click.
bool Keys(const QStringList& keys, const QString& window = {})
{
    QStringList args;
    if (!window.isEmpty())
        args << QStringLiteral("windowfocus") << QStringLiteral("--sync") << window;
    args << QStringLiteral("key") << keys;
    bool ok = false;
    RunTool(QStringLiteral("xdotool"), args, 10000, &ok);
    QTest::qWait(250);
    return ok;
}

// The speaker's pitch: the median of the strongest autocorrelation lag, 60 to 400 Hz,
// over the loud 40 ms frames.
double MedianPitchHz(const std::vector<qint16>& s)
{
    const int frame = kRate / 25;
    std::vector<double> pitches;
    // Frames overlap by half. A recording no longer than one frame yields no pitch, and the result
    // is 0.
    for (size_t at = 0; at + frame < s.size(); at += frame / 2) {
        double energy = 0;
        for (int i = 0; i < frame; ++i)
            energy += double(s[at + i]) * s[at + i];
        // Skips frames whose root mean square is below 1000, so pauses add no pitches of their
        // own.
        if (energy / frame < 1000.0 * 1000.0)
            continue;
        double best = 0;
        int bestLag = 0;
        // A lag is one period in samples, so the highest pitch has the shortest lag. At a rate of
        // 16000 the lags run from 40 to 266, and a best lag of 160 means 100 Hz.
        for (int lag = kRate / 400; lag <= kRate / 60; ++lag) {
            double r = 0;
            // Longer lags sum fewer products, which favours one period over two when both match
            // equally well.
            for (int i = 0; i + lag < frame; ++i)
                r += double(s[at + i]) * s[at + i + lag];
            if (r > best) {
                best = r;
                bestLag = lag;
            }
        }
        // Noise-like sounds repeat weakly at every lag; they are dropped unless the best match
        // exceeds 40% of the frame's energy.
        if (bestLag > 0 && best > 0.4 * energy)
            pitches.push_back(double(kRate) / bestLag);
    }
    if (pitches.empty())
        return 0;
    // Only the middle element has to be in its sorted place. With an even count this is the upper
    // of the two middle values.
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

double RenderedPitch(int voice, const QString& text)
{
    FliteSynthesizer synthesizer;
    synthesizer.UseVoice(voice);
    const FliteSynthesizer::Clip clip = synthesizer.Render(SpokenText(text));
    // The lags are counted in samples at kRate, so a clip at another rate is converted before it
    // is measured.
    return MedianPitchHz(clip.sampleRate == kRate
                             ? clip.samples
                             : ConvertPcm(clip.samples, clip.sampleRate, 1, kRate, 1));
}

} // namespace

// The options dialog as a user works it, and the program started again.
class E2eOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireEndToEndEnvironment(); }

    // Male voice, the 12-hour pattern and every hour, saved in the dialog: the running
    // program goes on as it was; started again it announces the full hour in the male
    // voice and the 12-hour form.
    void savedOptionsApplyAfterARestart()
    {
        HorvikRun run;
        QVERIFY(run.startShown(QDateTime(kToday, QTime(13, 20, 5))));
        QVERIFY(run.click(QPoint(146, 73), 2)); // a double click on the time opens the options
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Options")).size(), 1, 5000);
        const QPoint dialog =
            WindowPosition(VisibleWindowsNamed(QStringLiteral("Options")).first());
        QVERIFY(dialog.x() >= 0);
        QVERIFY(ClickAt(dialog + kMale));
        QVERIFY(ClickAt(dialog + kClockTab));
        QVERIFY(ClickAt(dialog + kCombo));
        // End reaches the last entry however many the list holds.
        QVERIFY(Keys({QStringLiteral("End"), QStringLiteral("Return")})); // the last: h:mm AMPM
        QVERIFY(ClickAt(dialog + kEveryHour));
        QVERIFY(ClickAt(dialog + kSaveAndClose));
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Horvik")).size(), 1, 5000);
        // Compared byte for byte while the message box is still open, so the file must be written
        // before the box is answered.
        QCOMPARE(
            run.readFile(QStringLiteral("horvik.ini")),
            QByteArray("\"voice\",\"male\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"3\"\r\n"));
        QVERIFY(Keys({QStringLiteral("Return")},
                     VisibleWindowsNamed(QStringLiteral("Horvik")).first()));
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Options")).isEmpty(), 5000);
        QVERIFY(run.closeCleanly());

        // Takes over the first run's directory, and with it the horvik.ini just saved.
        HorvikRun again({}, run.dir());
        SinkRecorder sink;
        QVERIFY(sink.Running());
        // Six seconds before the full hour, with the recorder already running, so the start of the
        // announcement is not lost.
        QVERIFY(again.startShown(QDateTime(kToday, QTime(13, 59, 54))));
        const qint64 end = sink.WaitForSoundThenQuiet(0, 20000);
        QVERIFY2(end > 0, "no announcement was heard");
        const auto heard = sink.Stop();
        QString grammar;
        // The 24-hour form and the minute before are offered too, so a wrong announcement can be
        // recognized as such.
        for (const QString& t :
             {QStringLiteral("2:00 PM"), QStringLiteral("14:00"), QStringLiteral("1:59 PM")})
            grammar += QStringLiteral("topic: %1\n%2\n").arg(t, SpokenText(t).toLower());
        const QStringList said = Understand(heard, grammar);
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().section(QLatin1Char('='), 0, 0), QStringLiteral("2:00 PM"));

        const double pitch = MedianPitchHz(heard);
        const double male = RenderedPitch(FliteSynthesizer::Rms, QStringLiteral("2:00 PM"));
        const double female = RenderedPitch(FliteSynthesizer::Slt, QStringLiteral("2:00 PM"));
        qInfo("pitch heard %.0f Hz; male voice %.0f Hz, female voice %.0f Hz", pitch, male, female);
        // The nearer reference voice decides, which needs no fixed limit in Hz: 110 heard against
        // 105 and 180 would count as male.
        QVERIFY2(std::abs(pitch - male) < std::abs(pitch - female),
                 qPrintable(QStringLiteral("heard %1 Hz, male voice %2 Hz, female voice %3 Hz")
                                .arg(pitch)
                                .arg(male)
                                .arg(female)));
        QVERIFY(again.closeCleanly());
    }
};

QTEST_MAIN(E2eOptions)
#include "tst_e2e_options.moc"

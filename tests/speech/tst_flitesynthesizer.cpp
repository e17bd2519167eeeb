/*
 * Checks voice choice, rendering, preparing ahead and trimming in FliteSynthesizer by comparing
 * samples, with nothing played aloud. FindVoice turns an attribute string into a number for
 * UseVoice, and that voice together with the duration stretch shapes what Render and ClipFor
 * return. Many checks ask for sample-for-sample equality, which works because the same text, voice
 * and stretch must give the same sound. A new synthesizer is made in each test, so voice and
 * stretch start from their defaults.
 */
#include "flitesynthesizer.h"

#include <QTest>

#include <algorithm>

class TestFliteSynthesizer : public QObject
{
    Q_OBJECT
private slots:
    // A voice is found when the name and gender given both fit it. Strings that name no voice this
    // way give kDefaultVoice rather than an error.
    void findsVoicesByAttributes_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<int>("voice");
        QTest::newRow("female, as the program asks")
            << "Mfgname=Microsoft;Gender=1" << int(FliteSynthesizer::Slt);
        QTest::newRow("male, as the program asks")
            << "Mfgname=Microsoft;Gender=2" << int(FliteSynthesizer::Rms);
        QTest::newRow("gender alone") << "Gender=1" << int(FliteSynthesizer::Slt);
        // Blanks around keys and values and the case of keys do not count, and the manufacturer
        // has no say in the match.
        QTest::newRow("blanks and case") << " gender = 2 ; MFGNAME=x" << int(FliteSynthesizer::Rms);
        QTest::newRow("by name") << "Name=cmu_us_kal16" << int(FliteSynthesizer::Kal16);
        QTest::newRow("name and gender agree")
            << "Name=cmu_us_awb;Gender=2" << int(FliteSynthesizer::Awb);
        // Awb matches Gender=2 in the row above, so asking for it with Gender=1 leaves no voice
        // that fits both, and neither attribute wins over the other.
        QTest::newRow("name and gender disagree")
            << "Name=cmu_us_awb;Gender=1" << FliteSynthesizer::kDefaultVoice;
        QTest::newRow("unknown gender") << "Gender=3" << FliteSynthesizer::kDefaultVoice;
        QTest::newRow("only other keys") << "Mfgname=Microsoft" << FliteSynthesizer::kDefaultVoice;
        QTest::newRow("empty") << "" << FliteSynthesizer::kDefaultVoice;
        // Empty pieces, a piece with no key and a key with no value must all be passed over.
        QTest::newRow("garbage") << ";;==;Gender" << FliteSynthesizer::kDefaultVoice;
    }
    void findsVoicesByAttributes()
    {
        QFETCH(QString, attributes);
        QFETCH(int, voice);
        FliteSynthesizer s;
        QCOMPARE(s.FindVoice(attributes), voice);
    }

    void useVoiceTakesOnlyInstalledVoices()
    {
        FliteSynthesizer s;
        QCOMPARE(s.CurrentVoice(), FliteSynthesizer::kDefaultVoice);
        // Rms is set first so that keeping the current voice can be told apart from falling back
        // to the default.
        s.UseVoice(s.FindVoice("Mfgname=Microsoft;Gender=2"));
        QCOMPARE(s.CurrentVoice(), int(FliteSynthesizer::Rms));
        // Voice numbers run from 0 to VoiceCount - 1, so these are one below the range, one past
        // it and one far outside.
        for (int bad : {-1, int(FliteSynthesizer::VoiceCount), 1000})
            s.UseVoice(bad);
        QCOMPARE(s.CurrentVoice(), int(FliteSynthesizer::Rms));
    }

    void rendersSpeechInTheChosenVoice()
    {
        FliteSynthesizer s;
        const FliteSynthesizer::Clip female = s.Render("what time is it");
        s.UseVoice(FliteSynthesizer::Rms);
        const FliteSynthesizer::Clip male = s.Render("what time is it");
        for (const auto* clip : {&female, &male}) {
            QCOMPARE(clip->sampleRate, 16000);
            // A short question: between half a second and three seconds, and not silent.
            QVERIFY(clip->samples.size() > 8000 && clip->samples.size() < 48000);
            // The size check above makes sure there is a largest element to read. Samples reach
            // 32767, so 3000 is about a tenth of full scale.
            QVERIFY(*std::max_element(clip->samples.begin(), clip->samples.end()) > 3000);
        }
        // Were UseVoice ignored, both clips would pass the checks in the loop, and this comparison
        // would be the one to notice.
        QVERIFY(female.samples != male.samples);
    }

    // The engine reads times as words: "2:05 PM" sounds exactly like its spelled-out form.
    void readsTimesAsWords()
    {
        FliteSynthesizer s;
        s.UseVoice(FliteSynthesizer::Kal16);
        QCOMPARE(s.Render("the time is 2:05 PM").samples,
                 s.Render("the time is two oh five P M").samples);
        // Dates and 24-hour times are read out too: "05" becomes "fifth" and "19:30" becomes
        // "nineteen thirty".
        QCOMPARE(s.Render("Jan 05, 2001 19:30").samples,
                 s.Render("January fifth, two thousand one, nineteen thirty").samples);
        QVERIFY(s.Render("the time is 2:05 PM").samples != s.Render("the time is 2:05").samples);
    }

    // The same text sounds the same in every voice, whatever was spoken before it: what a
    // recognizer test hears must not depend on the tests that ran before it.
    void rendersTheSameTextAlike()
    {
        // Renders "yes" in a new object, then other text in that object and in a second one, then
        // "yes" again. The last must equal the first, so nothing may carry over within an object
        // or through engine state that objects share.
        for (int voice = 0; voice < FliteSynthesizer::VoiceCount; ++voice) {
            FliteSynthesizer s;
            s.UseVoice(voice);
            const std::vector<qint16> first = s.Render("yes").samples;
            s.Render("the weather is lovely today");
            FliteSynthesizer other;
            // The remainder wraps the last voice round to 0, so the second object has a valid
            // voice number.
            other.UseVoice((voice + 1) % FliteSynthesizer::VoiceCount);
            other.Render("tell me a story about a dragon");
            // Two empty renderings would also be equal, so the first must have sound in it.
            QVERIFY(!first.empty());
            QVERIFY2(s.Render("yes").samples == first,
                     qPrintable(FliteSynthesizer::VoiceName(voice)));
        }
    }

    // A text rendered ahead is what SayText plays, in the voice and rate it was prepared
    // in; a change of either renders it afresh rather than play the old sound.
    void saysAPreparedTextAsRenderedNow_data()
    {
        QTest::addColumn<int>("voice");
        QTest::addColumn<double>("stretch");
        QTest::newRow("unchanged") << int(FliteSynthesizer::Slt) << 1.0;
        QTest::newRow("another voice") << int(FliteSynthesizer::Awb) << 1.0;
        QTest::newRow("another rate") << int(FliteSynthesizer::Slt) << 1.25;
    }

    // Prepares the text in Slt at normal rate, then applies the row's voice and stretch and checks
    // whether the clip still counts as prepared. Either way ClipFor must equal a new rendering
    // under the current settings.
    void saysAPreparedTextAsRenderedNow()
    {
        QFETCH(int, voice);
        QFETCH(double, stretch);
        const QString text = QStringLiteral("the time is 2:05 PM");
        FliteSynthesizer s;
        s.UseVoice(FliteSynthesizer::Slt);
        QVERIFY(!s.IsPrepared(text));
        s.Prepare(text);
        // The clip need not be ready when Prepare returns, so this keeps asking, with events
        // processed in between, for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(s.IsPrepared(text), 10000);
        const std::vector<qint16> prepared = s.ClipFor(text).samples;
        QCOMPARE(prepared, s.Render(text).samples);

        s.UseVoice(voice);
        s.SetDurationStretch(stretch);
        // Comparing doubles exactly is sound here: 1.0 and 1.25 have exact binary forms and reach
        // this line uncalculated.
        const bool unchanged = voice == FliteSynthesizer::Slt && stretch == 1.0;
        QCOMPARE(s.IsPrepared(text), unchanged);
        const std::vector<qint16> said = s.ClipFor(text).samples;
        QCOMPARE(said, s.Render(text).samples);
        // With Awb or a stretch of 1.25 the sound must differ from the prepared one, which shows
        // that the old clip was not played again.
        QCOMPARE(said == prepared, unchanged);
    }

    // What SayText plays after quiet: every sound of the rendering, with a short lead.
    void startsPromptlyAfterQuiet_data()
    {
        QTest::addColumn<int>("voice");
        QTest::addColumn<QString>("text");
        QTest::newRow("slt") << int(FliteSynthesizer::Slt) << "the time is 2:05 PM";
        QTest::newRow("rms") << int(FliteSynthesizer::Rms) << "what can I say";
        QTest::newRow("kal16") << int(FliteSynthesizer::Kal16) << "you missed 2alarms";
        QTest::newRow("awb") << int(FliteSynthesizer::Awb) << "yes";
    }
    // Finds the trimmed clip inside the raw one and measures the quiet at both ends of each, to
    // show that no loud sample was cut away.
    void startsPromptlyAfterQuiet()
    {
        QFETCH(int, voice);
        QFETCH(QString, text);
        FliteSynthesizer s;
        s.UseVoice(voice);
        const FliteSynthesizer::Clip raw = s.Render(text);
        const FliteSynthesizer::Clip said = FliteSynthesizer::StartingPromptly(raw);
        QCOMPARE(said.sampleRate, raw.sampleRate);
        // The product is taken in 64 bits before dividing. At 16000 samples a second, 2400 samples
        // make 150 ms.
        const auto ms = [&](qint64 n) { return n * 1000 / raw.sampleRate; };
        // The words: everything within 20 dB of the loudest sample.
        int peak = 0;
        // Widened to int before abs, because -32768 has no positive counterpart in 16 bits.
        for (qint16 x : raw.samples)
            peak = std::max(peak, std::abs(int(x)));
        // A tenth of the amplitude is 20 dB down: with a peak of 12000, samples beyond 1200 either
        // way count as loud.
        const auto loud = [peak](qint16 x) { return std::abs(int(x)) * 10 > peak; };
        const auto lead = [&](const std::vector<qint16>& v) {
            return qint64(std::find_if(v.begin(), v.end(), loud) - v.begin());
        };
        const auto tail = [&](const std::vector<qint16>& v) {
            return qint64(std::find_if(v.rbegin(), v.rend(), loud) - v.rbegin());
        };
        // A stretch of the rendering, cut only in its pauses.
        const auto at = std::search(raw.samples.begin(), raw.samples.end(), said.samples.begin(),
                                    said.samples.end());
        QVERIFY(at != raw.samples.end());
        // What was cut from the front may not exceed the quiet before the first loud sample.
        QVERIFY(lead(raw.samples) >= at - raw.samples.begin());
        // The same for the end: the samples left over after the match must lie within the closing
        // quiet.
        QVERIFY(tail(raw.samples) >= raw.samples.end() - (at + qint64(said.samples.size())));
        // flite pauses about 200 ms before the first word; what is left is short.
        QVERIFY2(ms(lead(raw.samples)) > 150, "the rendering has no pause to trim");
        QVERIFY2(ms(lead(said.samples)) <= 150,
                 qPrintable(QString::number(ms(lead(said.samples)))));
        // Equal tails mean that the pause after the last word is kept whole. Trimming is for the
        // start alone.
        QCOMPARE(tail(said.samples), tail(raw.samples));
    }

    void trimsNothingFromSilenceOrSound()
    {
        FliteSynthesizer::Clip silent{std::vector<qint16>(16000, 0), 16000};
        QVERIFY(FliteSynthesizer::StartingPromptly(silent).samples.empty());
        // The tone alternates between -5000 and 5000, so it is loud from its first sample and has
        // no lead to remove, whereas the second of zeros above is nothing but lead.
        FliteSynthesizer::Clip tone{std::vector<qint16>(1600), 16000};
        for (std::size_t i = 0; i < tone.samples.size(); ++i)
            tone.samples[i] = qint16(i % 2 ? 5000 : -5000);
        QCOMPARE(FliteSynthesizer::StartingPromptly(tone).samples, tone.samples);
        QVERIFY(FliteSynthesizer::StartingPromptly({}).samples.empty());
    }

    void rendersNothingForEmptyText()
    {
        FliteSynthesizer s;
        QVERIFY(s.Render("").samples.empty());
        QVERIFY(s.Render("   ").samples.empty());
    }

    void slowerRateIsLonger()
    {
        FliteSynthesizer s;
        const size_t normal = s.Render("list alarms").samples.size();
        s.SetDurationStretch(1.5);
        // The growth need not reach the full 1.5: a rendering of 10000 samples has to become
        // longer than 13000.
        QVERIFY(s.Render("list alarms").samples.size() > normal * 1.3);
    }
};

QTEST_GUILESS_MAIN(TestFliteSynthesizer)
#include "tst_flitesynthesizer.moc"

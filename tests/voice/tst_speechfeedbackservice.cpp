// Spoken feedback over a scripted engine: which completion runs when.
#include "speechfeedbackservice.h"

#include "privatepulseaudio.h"
#include "speechenginefactory.h"

#include <QtTest>

namespace {
// Numbers utterances like the real engine and ends them when told.
class ScriptedEngine : public SpeechEngine
{
public:
    QStringList said;
    quint64 say(const QString &text) override
    {
        said << text;
        return quint64(said.size());
    }
    void end(quint64 utterance) { Q_EMIT utteranceEnded(utterance); }
};
} // namespace

class TestSpeechFeedbackService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The application's engine (flite) speaks into the private sink; the
    // completion comes once the speech has played, and the sink's monitor
    // heard something.
    void realSpeechPlaysAndCompletes()
    {
        // Tools that scripts/test.sh installs: missing ones fail the test.
        QVERIFY2(PrivatePulseAudio::unavailableReason().isEmpty(), qPrintable(PrivatePulseAudio::unavailableReason()));
        PrivatePulseAudio pulse;
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        QVERIFY(pulse.startRecording(16000));

        const std::unique_ptr<SpeechEngine> engine = createSpeechEngine();
        SpeechFeedbackService service(engine.get());
        bool done = false;
        service.speak(QStringLiteral("Created layer Sky"), [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QTest::qWait(1000);
        const QByteArray pcm = pulse.stopRecording();
        const qsizetype loud = PrivatePulseAudio::loudSamples(pcm);
        QVERIFY2(loud > 100, qPrintable(QStringLiteral("%1 loud samples in %2 bytes").arg(loud).arg(pcm.size())));
    }

    // An engine that never reports the end must not keep the caller (wake
    // listening) waiting for ever; a late report afterwards changes nothing.
    void aSilentEngineCompletesAtTheDeadline()
    {
        using namespace std::chrono_literals;
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine, {20ms, 1ms});
        int done = 0;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not report its end")));
        service.speak(QStringLiteral("Created layer Sky"), [&done] { ++done; });
        QTRY_COMPARE(done, 1);
        engine.end(1);
        QTest::qWait(50);
        QCOMPARE(done, 1);
    }

    void blankTextCompletesAtOnceAndInterruptsNothing()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int first = 0, blank = 0;
        service.speak(QStringLiteral("Created layer Sky"), [&] { ++first; });
        service.speak(QStringLiteral(" \n\t "), [&] { ++blank; });
        QCOMPARE(blank, 1);
        QCOMPARE(engine.said, QStringList{QStringLiteral("Created layer Sky")});
        engine.end(1);
        QTRY_COMPARE(first, 1);
        service.speak(QString(), nullptr); // no completion, nothing to say: fine
    }

    void onlyTheTrimmedTextIsSpoken()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        service.speak(QStringLiteral("\n\nLine one\nline two \n"), nullptr);
        QCOMPARE(engine.said, QStringList{QStringLiteral("Line one\nline two")});
    }

    void anInterruptedRequestNeverCompletes()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int first = 0, second = 0;
        service.speak(QStringLiteral("first"), [&] { ++first; });
        service.speak(QStringLiteral("second"), [&] { ++second; });
        engine.end(1); // the interrupted one's report
        QTest::qWait(5);
        QCOMPARE(first, 0);
        QCOMPARE(second, 0); // the second is still being spoken
        engine.end(2);
        QTRY_COMPARE(second, 1);
        QCOMPARE(first, 0);
        engine.end(2); // a stray report calls nothing twice
        QTest::qWait(5);
        QCOMPARE(second, 1);
    }

    void aLaterRequestWithoutCompletionDropsTheEarlierOne()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int first = 0;
        service.speak(QStringLiteral("first"), [&] { ++first; });
        service.speak(QStringLiteral("second"), nullptr);
        engine.end(1);
        engine.end(2);
        QTest::qWait(5);
        QCOMPARE(first, 0);
    }

    void aCompletionMaySpeakAgain()
    {
        ScriptedEngine engine;
        SpeechFeedbackService service(&engine);
        int inner = 0;
        service.speak(QStringLiteral("one"), [&] { service.speak(QStringLiteral("two"), [&] { ++inner; }); });
        engine.end(1);
        QTRY_COMPARE(engine.said.size(), 2);
        QTest::qWait(5);
        QCOMPARE(inner, 0);
        engine.end(2);
        QTRY_COMPARE(inner, 1);
    }
};

QTEST_MAIN(TestSpeechFeedbackService)
#include "tst_speechfeedbackservice.moc"

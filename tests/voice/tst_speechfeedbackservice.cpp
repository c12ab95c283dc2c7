// Spoken feedback over a scripted engine: which completion runs when; and
// over the application's engine with a recording output: the completion
// waits for the speech to be played.
#include "speechfeedbackservice.h"

#include "fakeaudiodevices.h"
#if KELVOPS_HAVE_FLITE
#include "flitespeechengine.h"
#endif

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

// Returns once what the engine's reports set going has run: the service
// takes them through the event loop, queued before this marker.
void settle()
{
    bool done = false;
    QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&done] { return done; }, 5000));
}
} // namespace

class TestSpeechFeedbackService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
#if KELVOPS_HAVE_FLITE
    // The application's engine (flite): the completion comes once the
    // output has played the speech, not when it was handed over.
    void speechCompletesWhenItHasBeenPlayed()
    {
        auto *output = new FakeAudioPlayback;
        FliteSpeechEngine engine{std::unique_ptr<AudioPlayback>(output), FliteSpeechEngine::Timing{}};
        SpeechFeedbackService service(&engine);
        bool done = false;
        service.speak(QStringLiteral("Created layer Sky"), [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(!output->played.isEmpty(), 30000);
        settle();
        QVERIFY(!done);
        QVERIFY(!output->playedBytes().isEmpty());
        output->drain();
        QTRY_VERIFY(done);
    }
#endif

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
        settle();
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
        settle();
        QCOMPARE(first, 0);
        QCOMPARE(second, 0); // the second is still being spoken
        engine.end(2);
        QTRY_COMPARE(second, 1);
        QCOMPARE(first, 0);
        engine.end(2); // a stray report calls nothing twice
        settle();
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
        settle();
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
        settle();
        QCOMPARE(inner, 0);
        engine.end(2);
        QTRY_COMPARE(inner, 1);
    }
};

QTEST_MAIN(TestSpeechFeedbackService)
#include "tst_speechfeedbackservice.moc"

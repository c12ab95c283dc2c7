// The listening rules of the wake phrase listener, driven through a fake
// recogniser: matching, suffix, debounce, list order, stop after a wake,
// restart after each segment, failures.
#include "wakewordrecognizer.h"
#include "wakewordvoiceservice.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Records what the service asks of it; the test speaks through say(). Like
// the real one it answers a start through the event loop, and nothing of a
// run stopped meanwhile.
class FakeWakeRecognizer : public WakeWordRecognizer
{
public:
    // Each call counts a start, opens a new run with the next id, and takes its answer from the
    // front of startErrors. The answer is queued, so it arrives only after this returns. A stop or
    // a later start moves m_run on, and the stale answer is then dropped. Example: start (run 1),
    // then stop (m_run 2): the lambda sees 1 != 2 and emits nothing.
    void startRecognition() override
    {
        ++starts;
        const int run = ++m_run;
        // Errors are used in order, one per start. With {QString(), "device busy"} the first start
        // succeeds and the second fails. Once the list is empty, every start succeeds.
        const QString error = startErrors.isEmpty() ? QString() : startErrors.takeFirst();
        QMetaObject::invokeMethod(this, [this, run, error] {
            // A run that is no longer current gives no answer at all, neither started nor
            // startFailed.
            if (run != m_run)
                return;
            if (!error.isEmpty()) {
                Q_EMIT startFailed(error);
                return;
            }
            // running turns true only on a successful answer, never at the call itself.
            running = true;
            Q_EMIT started();
        }, Qt::QueuedConnection);
    }
    // A stop only invalidates the pending answer and clears running; it emits nothing, so any
    // state change the tests see comes from the service.
    void stopRecognition() override
    {
        ++stops;
        ++m_run;
        running = false;
    }
    // Emits transcript synchronously from inside the call: the text, whether it is final, and its
    // time in seconds. Any deferral seen by the tests is therefore the service's own.
    void say(const QString &text, bool isFinal, double at) { Q_EMIT transcript(text, isFinal, at); }

    int starts = 0;
    int stops = 0;
    bool running = false;
    QStringList startErrors; // one per start; an empty entry means success

private:
    // Id of the current run; bumped by both start and stop.
    int m_run = 0;
};

// Shared by the service's timings and by settle(), whose wait is derived from it.
constexpr int restartDelayMs = 10;

// The service takes ownership of the fake recogniser. The spies are attached right after the
// service is built, so they record every emission from then on.
struct Harness {
    Harness()
        : recognizer(new FakeWakeRecognizer)
        , service(recognizer)
        , wakes(&service, &WakePhraseListener::wake)
        , states(&service, &WakePhraseListener::listeningStateChanged)
        , errors(&service, &WakePhraseListener::errorOccurred)
    {
        // A 1.0 s debounce: in the tests, wakes at 10.6 and 10.9 after one at 10.0 are ignored,
        // while 11.0 is accepted.
        service.setTimings({.debounceSeconds = 1.0, .restartDelayMs = restartDelayMs});
    }
    // Flattens the first argument of each listeningStateChanged emission, so whole state sequences
    // such as {true, false, true} can be compared.
    QList<bool> stateList() const
    {
        QList<bool> out;
        for (const auto &args : states)
            out.append(args.at(0).toBool());
        return out;
    }
    // Starts and waits until the recogniser has answered and the service listens.
    bool listen()
    {
        service.start();
        // Gives false if the service is still not listening after 5 s.
        return QTest::qWaitFor([this] { return service.isListening(); }, 5000);
    }
    // Returns once everything the service could have set going by now has
    // run: its restart timer (due before this one) and what that starts,
    // through the recogniser's answer, down to the signals it sends. What
    // has not happened by then does not happen.
    void settle()
    {
        bool done = false;
        // With a 10 ms delay this fires after 21 ms, later than a restart timer started just
        // before settle(). The three queued hops then cover restart → the fake's queued answer →
        // the service's queued signals.
        QTimer::singleShot(2 * restartDelayMs + 1, &service, [&done] {
            // Each hop queues behind whatever the one before it queued.
            QMetaObject::invokeMethod(qApp, [&done] {
                QMetaObject::invokeMethod(qApp, [&done] {
                    QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
                }, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        });
        QVERIFY(QTest::qWaitFor([&done] { return done; }, 5000));
    }

    FakeWakeRecognizer *recognizer; // owned by the service
    WakeWordVoiceService service;
    QSignalSpy wakes;
    QSignalSpy states;
    QSignalSpy errors;
};

} // namespace

class TestWakeWordVoiceService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows show the rules: lower case, punctuation removed without leaving a blank, runs of
    // whitespace collapsed and trimmed, digits kept, and a hyphen joining its neighbours.
    void normalize_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("punctuation dropped without a blank") << "Hey, Kelvo!" << "hey kelvo";
        QTest::newRow("apostrophe") << "Don't stop" << "dont stop";
        QTest::newRow("blanks and line breaks") << "  hey \t kelvo\n open  it " << "hey kelvo open it";
        QTest::newRow("digits kept") << "Opacity 50%" << "opacity 50";
        QTest::newRow("hyphen joins") << "hey-kelvo" << "heykelvo";
        QTest::newRow("empty") << "" << "";
    }
    void normalize()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, normalized);
        QCOMPARE(WakeWordVoiceService::normalize(transcript), normalized);
    }

    // Every phrase starts with "hey " and is already in normalised form, so matching against
    // normalised text needs no conversion of the list.
    void wakePhrasesAreTenPlainPhrases()
    {
        Harness h;
        const QStringList &phrases = h.service.wakePhrases();
        QCOMPARE(phrases.size(), 10);
        QCOMPARE(phrases.first(), QStringLiteral("hey kelvo"));
        for (const QString &p : phrases) {
            QVERIFY2(p.startsWith(u"hey "), qPrintable(p));
            QCOMPARE(WakeWordVoiceService::normalize(p), p);
        }
    }

    // The request reaches the recogniser during start(), but listening and its signal wait for the
    // recogniser's queued answer.
    void startReturnsBeforeTheRecognizerListens()
    {
        Harness h;
        h.service.start();
        // Asked, not yet answered: nothing is reported from inside start().
        QCOMPARE(h.recognizer->starts, 1);
        QVERIFY(!h.service.isListening());
        QVERIFY(h.states.isEmpty());
        QTRY_COMPARE(h.stateList(), QList<bool>{true});
        QVERIFY(h.service.isListening());
    }

    // The second start comes while the first is unanswered. settle() confirms that no second
    // request arrives later.
    void startWhileStartingAsksOnce()
    {
        Harness h;
        h.service.start();
        h.service.start();
        QTRY_COMPARE(h.stateList(), QList<bool>{true});
        h.settle();
        QCOMPARE(h.recognizer->starts, 1);
    }

    // A stop before the recogniser answered: never listening, and an answer
    // that still arrives for the dropped start changes nothing.
    void stopWhileStartingNeverListens()
    {
        Harness h;
        h.service.start();
        h.service.stop();
        h.settle();
        // The fake already dropped its own answer by run id; these hand-sent signals check that
        // the service ignores late answers by itself.
        Q_EMIT h.recognizer->started();
        Q_EMIT h.recognizer->startFailed(QStringLiteral("too late"));
        h.settle();
        QVERIFY(!h.service.isListening());
        QVERIFY(h.states.isEmpty());
        QVERIFY(h.errors.isEmpty());
        QCOMPARE(h.recognizer->starts, 1);
        // Still false because the fake's queued answer for the dropped run never ran.
        QVERIFY(!h.recognizer->running);

        // And it starts normally afterwards.
        QVERIFY(h.listen());
        QTRY_COMPARE(h.stateList(), QList<bool>{true});
    }

    void partialWithPunctuationWakesWithoutSuffix()
    {
        Harness h;
        QVERIFY(h.listen());
        QTRY_COMPARE(h.stateList(), QList<bool>{true});
        h.recognizer->say(QStringLiteral("Hey, Kelvo!"), false, 2.0);
        // say() emits synchronously, so lastWakeAt is already 2.0 from the partial, before the
        // final arrives.
        QCOMPARE(h.service.lastWakeAt(), std::optional<double>(2.0)); // decided at the partial
        h.recognizer->say(QStringLiteral("Hey, Kelvo!"), true, 2.4);
        QTRY_COMPARE(h.wakes.size(), 1);
        // isNull, not just empty: a phrase with nothing after it gives no suffix.
        QVERIFY(h.wakes.at(0).at(0).toString().isNull());
    }

    void suffix_data()
    {
        QTest::addColumn<QStringList>("partials");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("command after the phrase")
            << QStringList{"hey kelvo", "hey kelvo open the"} << "hey kelvo open the sunset photo"
            << "open the sunset photo";
        QTest::newRow("phrase inside a sentence")
            << QStringList{"okay so hey kelvo"} << "okay so hey kelvo merge visible" << "merge visible";
        QTest::newRow("number words become digits")
            << QStringList{"hey kelvo set"} << "hey kelvo set the opacity to twenty five" << "set the opacity to 25";
        QTest::newRow("decimal and negative")
            << QStringList{} << "hey kelvo exposure one point five saturation minus ten"
            << "exposure 1.5 saturation -10";
        // "hey kelso" comes earlier in the text, but the phrase earlier in the list wins, so the
        // suffix follows "hey kelvo".
        QTest::newRow("list order beats text order")
            << QStringList{} << "hey kelso open hey kelvo flatten the image" << "flatten the image";
        // The partials heard "hey kelvo"; the final hears another phrase, and the suffix is still
        // taken after it.
        QTest::newRow("final holding another wake phrase keeps the suffix heard")
            << QStringList{"hey kelvo hide", "hey kelvo hide the layer"} << "hey kelso hide the layer"
            << "hide the layer";
        // The partial matched one phrase and the final another; the suffix comes from the final.
        QTest::newRow("final hearing the phrase otherwise hears the whole command")
            << QStringList{"hey kelso hide"} << "hey kelvo hide the layer" << "hide the layer";
    }
    void suffix()
    {
        QFETCH(QStringList, partials);
        QFETCH(QString, final);
        QFETCH(QString, suffix);
        Harness h;
        QVERIFY(h.listen());
        // Partials come at 1.3, 1.6, …, and the final 0.3 s after the last, or at 1.3 when there
        // are none.
        double at = 1.0;
        for (const QString &p : partials) {
            h.recognizer->say(p, false, at += 0.3);
            QVERIFY(h.service.isListening()); // the segment runs on to its end
        }
        h.recognizer->say(final, true, at + 0.3);
        QTRY_COMPARE(h.wakes.size(), 1);
        QCOMPARE(h.wakes.at(0).at(0).toString(), suffix);
    }

    void finalWithoutThePhraseTakesTheWakeBack()
    {
        Harness h;
        QVERIFY(h.listen());
        h.recognizer->say(QStringLiteral("hey kelvo"), false, 1.0);
        // The final lacks the phrase, so the partial's wake is withdrawn: no signal, lastWakeAt
        // back to nullopt, and the ended segment triggers a restart.
        h.recognizer->say(QStringLiteral("hey kelvin how are you"), true, 1.5);
        // No wake; the segment ended, so the listener goes on after its pause.
        QTRY_COMPARE(h.recognizer->starts, 2);
        QVERIFY(h.wakes.isEmpty());
        QCOMPARE(h.service.lastWakeAt(), std::nullopt);

        // Nor does the taken-back wake hold off a real one straight after.
        QTRY_VERIFY(h.service.isListening());
        // Only 0.8 s after the withdrawn wake at 1.0, yet it wakes: a withdrawn wake does not
        // start the debounce.
        h.recognizer->say(QStringLiteral("hey kelvo undo"), true, 1.8);
        QTRY_COMPARE(h.wakes.size(), 1);
        QCOMPARE(h.wakes.at(0).at(0).toString(), QStringLiteral("undo"));
    }

    void matchingIsSubstringOfTheNormalisedText()
    {
        // The text holds both "hey kelvo" and "hey kelvoe"; the one earlier in the given list is
        // returned.
        QCOMPARE(WakeWordVoiceService::matchWakePhrase(QStringLiteral("oh hey kelvoe there"),
                                                       {QStringLiteral("hey kelvo"), QStringLiteral("hey kelvoe")}),
                 std::optional<QString>(QStringLiteral("hey kelvo")));
        QCOMPARE(WakeWordVoiceService::matchWakePhrase(QStringLiteral("hey kevin"), {QStringLiteral("hey kelvo")}),
                 std::nullopt);
        QVERIFY(WakeWordVoiceService::commandSuffix(QStringLiteral("hey kelvo"), QStringLiteral("hey kelvo")).isNull());
    }

    void wakeStopsTheListenerUntilStartedAgain()
    {
        Harness h;
        QVERIFY(h.listen());
        // A final with the phrase wakes and stops the recogniser; the states go true then false.
        h.recognizer->say(QStringLiteral("hey kelvo flatten the image"), true, 3.0);
        QTRY_COMPARE(h.wakes.size(), 1);
        QCOMPARE(h.stateList(), (QList<bool>{true, false}));
        QVERIFY(!h.service.isListening());
        QVERIFY(!h.recognizer->running);

        // No restart of its own, and what the recogniser still says is not heard.
        h.recognizer->say(QStringLiteral("hey kelvo undo"), true, 6.0);
        // The transcript sent while stopped must produce neither a wake nor a restart.
        h.settle();
        QCOMPARE(h.recognizer->starts, 1);
        QCOMPARE(h.wakes.size(), 1);

        h.service.start();
        QTRY_COMPARE(h.stateList(), (QList<bool>{true, false, true}));
        // 4 s after the last wake at 3.0, well past the debounce.
        h.recognizer->say(QStringLiteral("hey kelvo undo"), true, 7.0);
        QTRY_COMPARE(h.wakes.size(), 2);
        QCOMPARE(h.wakes.at(1).at(0).toString(), QStringLiteral("undo"));
    }

    void wakeTooSoonAfterTheLastIsIgnoredAndListeningGoesOn()
    {
        Harness h;
        QVERIFY(h.listen());
        h.recognizer->say(QStringLiteral("hey kelvo"), true, 10.0);
        QTRY_COMPARE(h.wakes.size(), 1);
        // The second start; the restart after the next segment makes three.
        QVERIFY(h.listen()); // the owner listens again straight away

        // 0.6 s after the wake at 10.0, inside the debounce: ignored, so listening and lastWakeAt
        // are unchanged.
        h.recognizer->say(QStringLiteral("hey kelvo"), false, 10.6);
        QVERIFY(h.service.isListening());
        QCOMPARE(h.service.lastWakeAt(), std::optional<double>(10.0));
        h.recognizer->say(QStringLiteral("hey kelvo"), true, 10.9);
        // The segment ended without a wake: stop, then listen again.
        QTRY_COMPARE(h.recognizer->starts, 3);
        QTRY_VERIFY(h.service.isListening());
        QCOMPARE(h.wakes.size(), 1);

        // Exactly 1.0 s after the last accepted wake, and accepted.
        h.recognizer->say(QStringLiteral("hey kelvo crop"), true, 11.0);
        QTRY_COMPARE(h.wakes.size(), 2);
        QCOMPARE(h.service.lastWakeAt(), std::optional<double>(11.0));
    }

    void segmentEndRestartsAfterTheDelay()
    {
        Harness h;
        // A 200 ms delay makes the stopped state visible between segment end and restart.
        h.service.setTimings({.debounceSeconds = 1.0, .restartDelayMs = 200});
        QVERIFY(h.listen());
        h.recognizer->say(QStringLiteral("what time is the meeting"), true, 4.0);
        // Listening clears synchronously at the final, before any signal reaches the spy.
        QVERIFY(!h.service.isListening());
        QTRY_COMPARE(h.stateList(), (QList<bool>{true, false}));
        QCOMPARE(h.recognizer->starts, 1);
        QTRY_COMPARE(h.recognizer->starts, 2);
        QTRY_COMPARE(h.stateList(), (QList<bool>{true, false, true}));
        QVERIFY(h.wakes.isEmpty());
    }

    void stopDuringTheRestartDelayStaysStopped()
    {
        Harness h;
        QVERIFY(h.listen());
        h.recognizer->say(QStringLiteral("nothing for us"), true, 1.0);
        // The stop falls inside the restart delay and must cancel the pending restart; starts
        // stays 1.
        h.service.stop();
        h.settle();
        QCOMPARE(h.recognizer->starts, 1);
        QVERIFY(!h.service.isListening());
    }

    void startWhileListeningChangesNothing()
    {
        Harness h;
        QVERIFY(h.listen());
        // Already listening: neither start asks the recogniser again or repeats the state signal.
        h.service.start();
        QTRY_COMPARE(h.stateList(), QList<bool>{true});
        h.service.start();
        h.settle();
        QCOMPARE(h.recognizer->starts, 1);
        QCOMPARE(h.stateList(), QList<bool>{true});
    }

    void signalsComeThroughTheEventLoop()
    {
        Harness h;
        QVERIFY(h.listen());
        // isListening is already true while the queued listeningStateChanged has not yet reached
        // the spy.
        QCOMPARE(h.states.size(), 0);
        h.recognizer->say(QStringLiteral("hey kelvo"), true, 1.0);
        // The wake is not emitted inside say(); it comes through the event loop.
        QCOMPARE(h.wakes.size(), 0);
        QTRY_COMPARE(h.wakes.size(), 1);
    }

    void stopDropsAWakeInProgress()
    {
        Harness h;
        QVERIFY(h.listen());
        h.recognizer->say(QStringLiteral("hey kelvo make"), false, 1.0);
        // The partial started a wake; the stop must drop it, so the following final wakes nothing.
        h.service.stop();
        h.recognizer->say(QStringLiteral("hey kelvo make it brighter"), true, 2.0);
        QTRY_COMPARE(h.stateList(), (QList<bool>{true, false}));
        h.settle();
        QVERIFY(h.wakes.isEmpty());
    }

    void stopWhenNotListeningReportsNothing()
    {
        Harness h;
        // Stopping a service that never started sends no state change.
        h.service.stop();
        h.settle();
        QVERIFY(h.states.isEmpty());
    }

    void failedStartIsReportedAndNothingListens()
    {
        Harness h;
        // Only the first start fails: the error is reported, no state is sent, and there is no
        // retry.
        h.recognizer->startErrors = {QStringLiteral("No microphone is available.")};
        h.service.start();
        QTRY_COMPARE(h.errors.size(), 1);
        QCOMPARE(h.errors.at(0).at(0).toString(), QStringLiteral("No microphone is available."));
        h.settle();
        QVERIFY(h.states.isEmpty());
        QVERIFY(!h.service.isListening());
        QCOMPARE(h.recognizer->starts, 1);
    }

    void failedRestartIsReportedAndStops()
    {
        Harness h;
        // The first start succeeds and the restart after the segment fails. That error stops the
        // service without a third attempt.
        h.recognizer->startErrors = {QString(), QStringLiteral("device busy")};
        QVERIFY(h.listen());
        h.recognizer->say(QStringLiteral("just talking"), true, 1.0);
        QTRY_COMPARE(h.errors.size(), 1);
        QCOMPARE(h.errors.at(0).at(0).toString(), QStringLiteral("device busy"));
        h.settle();
        QCOMPARE(h.recognizer->starts, 2);
        QCOMPARE(h.stateList(), (QList<bool>{true, false}));
    }

    void captureFailureStopsWithoutRestarting()
    {
        Harness h;
        QVERIFY(h.listen());
        // Sent directly, as the real recogniser reports a lost microphone: the error is forwarded,
        // listening ends and nothing restarts.
        Q_EMIT h.recognizer->captureFailed(QStringLiteral("The microphone went away."));
        QTRY_COMPARE(h.errors.size(), 1);
        QTRY_COMPARE(h.stateList(), (QList<bool>{true, false}));
        h.settle();
        QCOMPARE(h.recognizer->starts, 1);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestWakeWordVoiceService)
#include "tst_wakewordvoiceservice.moc"

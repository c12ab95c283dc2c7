// What the model does with the live voice session, the wake phrase listener
// and spoken feedback, played through their fakes.
#include "modelharness.h"

#include <QTemporaryDir>
#include <QImage>
#include <QtTest>

// Each test gets a fresh harness with fakes for the realtime session, wake listener, speech,
// desktop and bridge. The tests drive the model by emitting the fakes' signals and then read back
// the calls each fake recorded.
class TestVoiceCoordination : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<ModelHarness>();
        h->make();
        // The model starts wake listening after construction, and tests wait for that, so each one
        // begins in the listening state.
        QTRY_VERIFY(h->model->isWakeWordListening());
    }
    void cleanup() { h.reset(); }

    void activeStatesHandWakeListeningOver()
    {
        // The model has installed a tool override on the realtime session, which
        // overrideRunsOnlyTheImageActions calls directly.
        QVERIFY(h->realtime.hasOverride());
        Q_EMIT h->realtime.stateChanged(RealtimeVoiceState::connecting);
        QTRY_VERIFY(!h->model->isWakeWordListening());
        QVERIFY(h->realtimeVoiceStateIs(RealtimeVoiceState::connecting));
        // Connecting counts as active, so wake listening is stopped once.
        QCOMPARE(h->wake.stopCalls, 1);

        // Opens a transcript message, whose id the failure must clear.
        h->model->upsertRealtimeTranscript(QStringLiteral("Hello"));
        Q_EMIT h->realtime.stateChanged(RealtimeVoiceState::failed);
        QTRY_VERIFY(h->realtimeVoiceStateIs(RealtimeVoiceState::failed));
        QVERIFY(h->model->realtimeTranscriptMessageID().isNull());
        // Two starts: one from construction and one after the session failed.
        QCOMPARE(h->wake.startCalls, 2);
        QTRY_VERIFY(h->model->isWakeWordListening());
    }

    void wakePhraseWithCommandRunsAndSpeaksIt()
    {
        // Another section is selected first, so the switch to chat can be seen.
        h->model->setSelectedSection(SidebarSection::search);
        QSignalSpy finished(h->model.get(), &AppModel::requestFinished);
        h->wake.hear(QStringLiteral("set the active layer opacity to 40%"));
        QTRY_VERIFY(!h->model->isResponding() && h->model->messages()->count() == 2);
        QCOMPARE(finished.size(), 1);
        // The first argument of requestFinished is the outcome status.
        QVERIFY(finished.at(0).at(0).value<OutcomeStatus>() == OutcomeStatus::ok);
        QCOMPARE(h->bridge.commands.size(), 1);
        QCOMPARE(h->bridge.commands.at(0), PhotoshopCommand::setLayerOpacity(40));
        const ConversationMessage user = h->model->messages()->at(0);
        QCOMPARE(toString(user.role), QStringLiteral("user"));
        QCOMPARE(user.mode, std::optional(InputMode::voice));
        QCOMPARE(user.content, QStringLiteral("set the active layer opacity to 40%"));
        const ConversationMessage answer = h->model->messages()->at(1);
        QCOMPARE(toString(answer.role), QStringLiteral("assistant"));
        QCOMPARE(answer.mode, std::optional(InputMode::voice));
        QVERIFY(answer.content.startsWith(QStringLiteral("Photoshop: ")));
        QCOMPARE(h->speech.spoken, QStringList{answer.content});
        QCOMPARE(toString(h->model->inputMode()), QStringLiteral("voice"));
        // Voice input moves the sidebar to chat.
        QCOMPARE(h->model->selectedSection(), std::optional(SidebarSection::chat));
        // A wake phrase followed by a command runs the command directly and starts no live
        // session.
        QVERIFY(h->realtime.startCalls.isEmpty());
        // The window came forward, at once and once more shortly after.
        QTRY_COMPARE(h->desktop.raisedOwnWindows, 2);

        // Listening resumes only once speaking is over.
        const int starts = h->wake.startCalls;
        QVERIFY(!h->model->isWakeWordListening());
        h->speech.finishSpeaking();
        QCOMPARE(h->wake.startCalls, starts + 1);
        QVERIFY(h->model->realtimeTranscriptMessageID().isNull());
        QTRY_VERIFY(h->model->isWakeWordListening());
    }

    void wakePhraseAloneTogglesTheSession_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("nothing") << QString();
        QTest::newRow("not a command") << QStringLiteral("how are you today");
    }
    void wakePhraseAloneTogglesTheSession()
    {
        QFETCH(QString, suffix);
        h->wake.hear(suffix);
        // One start, with argument true.
        QTRY_COMPARE(h->realtime.startCalls, QList<bool>{true});
        // Nothing is added to the chat when only the session is toggled.
        QVERIFY(h->model->messages()->isEmpty());
        QTRY_VERIFY(h->realtimeVoiceStateIs(RealtimeVoiceState::recording));
        QVERIFY(!h->model->isWakeWordListening());
        // Said again while the session runs: it ends.
        h->wake.hear(suffix);
        QTRY_COMPARE(h->realtime.stopCalls, 1);
        // A second wake while the session runs stops it and does not start another.
        QCOMPARE(h->realtime.startCalls.size(), 1);
        QTRY_VERIFY(h->realtimeVoiceStateIs(RealtimeVoiceState::idle));
    }

    // However a wake ends, the listener is not left deaf.
    void wakePhraseAloneWithoutASessionListensOn()
    {
        // Replaces init's harness with one whose model gets no realtime session. make() is not
        // called, so the model is built by hand from the harness's services.
        h = std::make_unique<ModelHarness>();
        AppModelServices services = h->services();
        services.realtimeVoice = nullptr;
        h->model = std::make_unique<AppModel>(services);
        QTRY_VERIFY(h->model->isWakeWordListening());
        const int starts = h->wake.startCalls;
        h->wake.hear(QString());
        // With no session to start, the wake ends by listening again.
        QTRY_COMPARE(h->wake.startCalls, starts + 1);
        QTRY_VERIFY(h->model->isWakeWordListening());
    }
    void wakeCommandThatThrowsIsAnsweredAndListensOn()
    {
        // The bridge throws instead of replying, so the request itself fails.
        h->bridge.reply = [](const PhotoshopCommand &) -> QString { throw std::runtime_error("bridge fell over"); };
        QSignalSpy finished(h->model.get(), &AppModel::requestFinished);
        h->wake.hear(QStringLiteral("set the active layer opacity to 40%"));
        QTRY_VERIFY(!h->model->isResponding() && h->model->messages()->count() == 2);
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.at(0).at(0).value<OutcomeStatus>() == OutcomeStatus::failed);
        // The user sees the fixed failure text, not the exception's text.
        QCOMPARE(h->lastMessage(), AppModelTexts::requestFailed);
        QCOMPARE(h->speech.spoken, QStringList{AppModelTexts::requestFailed});
        const int starts = h->wake.startCalls;
        h->speech.finishSpeaking();
        // As with a successful command, listening resumes only once the spoken failure is over.
        QCOMPARE(h->wake.startCalls, starts + 1);
        QTRY_VERIFY(h->model->isWakeWordListening());
    }

    void transcriptIsReplacedNotAppended()
    {
        MessageListModel *messages = h->model->messages();
        QSignalSpy inserted(messages, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(messages, &QAbstractItemModel::dataChanged);
        // The first chunk inserts a row, the second rewrites that row trimmed, and the
        // whitespace-only third changes nothing. That gives one insert and one dataChanged.
        Q_EMIT h->realtime.assistantTranscript(QStringLiteral("The layer"));
        Q_EMIT h->realtime.assistantTranscript(QStringLiteral("  The layer is now at 40%.\n"));
        Q_EMIT h->realtime.assistantTranscript(QStringLiteral("   "));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(messages->count(), 1);
        QCOMPARE(messages->at(0).content, QStringLiteral("The layer is now at 40%."));
        // The change is reported on row 0, the row inserted by the first chunk.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);

        // Once a response is done, the next chunk starts a new message instead of rewriting the
        // old one.
        Q_EMIT h->realtime.responseDone();
        Q_EMIT h->realtime.assistantTranscript(QStringLiteral("Next answer"));
        QTRY_COMPARE(messages->count(), 2);
        QCOMPARE(messages->at(1).content, QStringLiteral("Next answer"));
    }

    void placeholderLivesUntilTheResult()
    {
        // The start of an image-generating tool adds a placeholder artifact.
        Q_EMIT h->realtime.computerUseStarted(QStringLiteral("generate_image"), QString());
        QTRY_VERIFY(!h->model->tempVoiceArtifactID().isNull());
        // The fresh model already holds one artifact, so the placeholder is the second; 607 shows
        // one left after it goes.
        QCOMPARE(h->model->artifacts()->count(), 2);
        QCOMPARE(h->model->artifacts()->at(1).title, QStringLiteral("Generating Image..."));
        // The placeholder becomes the selected artifact.
        QCOMPARE(h->model->selectedArtifactID(), h->model->tempVoiceArtifactID());

        // Puts the session in an active, speaking state before the result arrives.
        h->realtime.setActive(true);
        Q_EMIT h->realtime.stateChanged(RealtimeVoiceState::speaking);
        Q_EMIT h->realtime.computerUseResult(ComputerUseResult{QStringLiteral("Photoshop: done.")});
        QTRY_VERIFY(h->model->tempVoiceArtifactID().isNull());
        QCOMPARE(h->model->artifacts()->count(), 1);
        // A live session answers in its own voice: no message, no speech here.
        QVERIFY(h->model->messages()->isEmpty());
        QVERIFY(h->speech.spoken.isEmpty());
        // Instead of speaking, the model tells the session once that local feedback is over.
        QCOMPARE(h->realtime.finishLocalFeedbackCalls, 1);
    }

    void toolStartsThatNeedNoPlaceholder()
    {
        Q_EMIT h->realtime.computerUseStarted(QStringLiteral("run_python_script"), QString());
        Q_EMIT h->realtime.computerUseStarted(QStringLiteral("ps_undo"), QString());
        // Only this call adds a placeholder: the empty script and ps_undo add none, so the count
        // ends at 2.
        Q_EMIT h->realtime.computerUseStarted(QStringLiteral("run_python_script"), QStringLiteral("make_presentation()"));
        QTRY_COMPARE(h->model->artifacts()->count(), 2);
        QCOMPARE(h->model->artifacts()->at(1).title, QStringLiteral("Creating Presentation Slides..."));
    }

    void resultWithoutStartRemovesNothing()
    {
        Artifact report;
        report.title = QStringLiteral("Report");
        // A result that carries an artifact, with no start emitted before it.
        Q_EMIT h->realtime.computerUseResult(ComputerUseResult{QStringLiteral("Photoshop: done."), report});
        QTRY_COMPARE(h->model->artifacts()->count(), 2);
        // The report is added and selected, and nothing is removed.
        QCOMPARE(h->model->selectedArtifactID(), report.id);
        // No session: the summary is the message.
        QCOMPARE(h->lastMessage(), QStringLiteral("Photoshop: done."));
        // Not spoken, since the model is not in voice mode.
        QVERIFY(h->speech.spoken.isEmpty());
    }

    void errorShowsTheApologyNeverTheRawText()
    {
        const QString raw = QStringLiteral("HTTP 401 from wss://api.example/v1/realtime key sk-abc");
        // Submitted without waiting, so the error lands while the request is still responding.
        h->submit(QStringLiteral("undo"));
        Q_EMIT h->realtime.errorOccurred(raw);
        QTRY_COMPARE(h->lastMessage(), AppModelTexts::voiceApology);
        QVERIFY(!h->model->isResponding());
        // The raw text goes only to the session's log, behind a fixed prefix.
        QCOMPARE(h->realtime.logLines, QStringList{QStringLiteral("System error encountered: ") + raw});
        for (const ConversationMessage &m : h->model->messages()->items())
            QVERIFY(!m.content.contains(QStringLiteral("401")));
    }

    void wakeListenerErrorIsReported()
    {
        Q_EMIT h->wake.errorOccurred(QStringLiteral("no microphone"));
        // The listener's error text is shown behind a fixed prefix.
        QTRY_COMPARE(h->lastMessage(), QStringLiteral("Wake phrase failed: no microphone"));
        QCOMPARE(h->model->messages()->at(0).mode, std::optional(InputMode::voice));
        // After its error, the listener is not started again.
        QVERIFY(!h->model->isWakeWordListening());
    }

    void overrideRunsOnlyTheImageActions()
    {
        const auto none = QCoro::waitFor(h->realtime.callOverride(QStringLiteral("ps_undo"), {}));
        // For ps_undo the override gives no result, so the session handles that tool itself.
        QVERIFY(!none);
        const auto open = QCoro::waitFor(h->realtime.callOverride(QStringLiteral("ps_open_selected_images"), {}));
        QVERIFY(open);
        // The image action is run by the model, and with nothing imported it reports that before
        // sending anything.
        QCOMPARE(open->summary, AppModelTexts::noImportedImages);
        QVERIFY(h->bridge.commands.isEmpty());
    }

    void placeOverrideReadsItsWords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("brand.png"));
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        h->model->addImportedImages({QUrl::fromLocalFile(path)});
        const QJsonObject arguments{{QStringLiteral("action"), QStringLiteral("ps_place_selected_images")},
                                    {QStringLiteral("text"), QStringLiteral("as a logo")},
                                    {QStringLiteral("target_name"), 7},
                                    {QStringLiteral("prompt"), QStringLiteral("in the bottom left")}};
        const auto result =
            QCoro::waitFor(h->realtime.callOverride(QStringLiteral("ps_place_selected_images"), arguments));
        QVERIFY(result);
        QCOMPARE(h->bridge.commands.size(), 1);
        // The override joins text and prompt into one phrase: as a logo in the bottom left.
        PhotoshopImagePlacementOptions expected = AppModel::imagePlacementOptions(QStringLiteral("as a logo in the bottom left"));
        expected.layerName = QStringLiteral("brand");
        QVERIFY(expected.placement == PhotoshopImagePlacement::bottomLeft);
        QCOMPARE(h->bridge.commands.at(0), PhotoshopCommand::placeImage(path, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), expected));
    }

    void voiceModeButtonTogglesTheSession()
    {
        h->model->setMode(InputMode::voice);
        // Voice mode starts a session with argument true and stops wake listening.
        QTRY_COMPARE(h->realtime.startCalls, QList<bool>{true});
        QVERIFY(!h->model->isWakeWordListening());
        h->model->setMode(InputMode::quiet);
        QTRY_COMPARE(h->realtime.voiceModeCalls, QList<bool>{false});
        // Leaving voice mode turns the session's voice mode off instead of stopping the session.
        QCOMPARE(h->realtime.stopCalls, 0);
    }

    void typedResultInVoiceModeIsSpoken()
    {
        h->model->setMode(InputMode::voice);
        // Waits for the session to be recording before typing.
        QTRY_VERIFY(h->realtimeVoiceStateIs(RealtimeVoiceState::recording));
        QVERIFY(h->submitAndWait(QStringLiteral("undo")));
        QCOMPARE(h->speech.spoken.size(), 1);
        // A typed prompt answered while in voice mode is spoken and marked as voice.
        QCOMPARE(h->model->messages()->at(1).mode, std::optional(InputMode::voice));
        // Speaking over while a session runs: the session may go idle later.
        h->speech.finishSpeaking();
        // With a session running, the end of speaking goes to the session as finished local
        // feedback.
        QCOMPARE(h->realtime.finishLocalFeedbackCalls, 1);
    }

private:
    // Rebuilt in init; wakePhraseAloneWithoutASessionListensOn replaces it within the test.
    std::unique_ptr<ModelHarness> h;
};

// Expands to main(), which runs every private slot above as a test.
QTEST_MAIN(TestVoiceCoordination)
#include "tst_voicecoordination.moc"

// The application model's state, its lists and the typed prompt pipeline,
// over fake services (a bridge that answers at once, a scripted assistant).
#include "modelharness.h"

#include <QtTest>

// init() builds a fresh harness and model before every test function and every data row, so
// counters on the fakes such as wake.startCalls and bridge.commands always start from zero.
class TestAppModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<ModelHarness>();
        h->make();
    }
    // Resetting the harness destroys its model before the fakes, because model is the harness's
    // last member.
    void cleanup() { h.reset(); }

    // ---- construction and sessions ----
    void constructionSeedsTheWorkspace()
    {
        QVERIFY(h->model->messages()->isEmpty());
        // A new model holds exactly one artifact, the tips, and that artifact is selected; it has
        // three projects, and the first one is selected.
        QCOMPARE(h->model->artifacts()->count(), 1);
        const auto tips = h->model->selectedArtifact();
        QVERIFY(tips);
        QCOMPARE(tips->title, QStringLiteral("KelvoPS Tips"));
        QCOMPARE(toString(tips->kind), toString(ArtifactKind::markdown));
        QCOMPARE(toString(tips->status), toString(ArtifactStatus::ready));
        QVERIFY(tips->body.startsWith(QStringLiteral("## Start With An Image\n- Open the selected image in Photoshop")));
        QVERIFY(tips->body.endsWith(QStringLiteral("- Apply Matte Film")));
        QVERIFY(tips->body.contains(QStringLiteral("- Create a text layer saying \"Hello\" at 72 pt")));
        QCOMPARE(h->model->selectedArtifactID(), tips->id);
        QStringList titles;
        for (const Project &p : h->model->projects()->items())
            titles << p.title;
        QCOMPARE(titles, (QStringList{"Project Plan", "Research", "Meeting Notes"}));
        QCOMPARE(h->model->selectedProjectID(), h->model->projects()->at(0).id);
        QCOMPARE(h->model->selectedSection(), std::optional(SidebarSection::chat));
        QCOMPARE(toString(h->model->inputMode()), toString(InputMode::quiet));
        QCOMPARE(toString(h->model->assistantProviderKind()), toString(AssistantProviderKind::openAI));
        QVERIFY(!h->model->isResponding());
        // Wake listening starts with the h->model.
        QCOMPARE(h->wake.startCalls, 1);
        // QTRY because the listening state may only be reported once the event loop has run, even
        // though start was already called during construction.
        QTRY_VERIFY(h->model->isWakeWordListening());
    }

    void providerKindComesFromTheProvider()
    {
        // The model is rebuilt after the fake's kind changes, so the check covers a model
        // constructed over a provider of the new kind.
        h->model.reset();
        h->provider.providerKind = AssistantProviderKind::appleFoundationModels;
        h->make();
        QCOMPARE(toString(h->model->assistantProviderKind()), toString(AssistantProviderKind::appleFoundationModels));
    }

    void newSessionReplacesConversationAndWorkspace()
    {
        const QUuid oldTips = h->model->artifacts()->at(0).id;
        const QList<Project> projects = h->model->projects()->items();
        QVERIFY(h->submitAndWait(QStringLiteral("undo")));
        QVERIFY(!h->model->messages()->isEmpty());
        h->model->setSelectedSection(SidebarSection::search);
        h->model->setPromptText(QStringLiteral("half typed"));
        // With a realtime session active, startNewSession() must stop it; the check waits with
        // QTRY because the stop may be queued.
        h->realtime.setActive(true);

        h->model->startNewSession();
        QVERIFY(h->model->messages()->isEmpty());
        QCOMPARE(h->model->artifacts()->count(), 1);
        // The tips are replaced by a new artifact with a new id and the same title; the projects
        // are kept unchanged.
        QVERIFY(h->model->artifacts()->at(0).id != oldTips);
        QCOMPARE(h->model->artifacts()->at(0).title, QStringLiteral("KelvoPS Tips"));
        QCOMPARE(h->model->selectedArtifactID(), h->model->artifacts()->at(0).id);
        QCOMPARE(h->model->projects()->items(), projects);
        QCOMPARE(h->model->selectedSection(), std::optional(SidebarSection::chat));
        QCOMPARE(h->model->promptText(), QString());
        QTRY_COMPARE(h->realtime.stopCalls, 1);
    }

    void selectedArtifactFallsBackToTheFirst()
    {
        Artifact other;
        other.title = QStringLiteral("Other");
        h->model->artifacts()->append(other);
        // An unknown id falls back to the first artifact, and an empty list yields no artifact at
        // all.
        h->model->setSelectedArtifactID(QUuid::createUuid());
        QCOMPARE(h->model->selectedArtifact()->title, QStringLiteral("KelvoPS Tips"));
        h->model->setSelectedArtifactID(other.id);
        QCOMPARE(h->model->selectedArtifact()->title, QStringLiteral("Other"));
        h->model->artifacts()->reset({});
        QVERIFY(!h->model->selectedArtifact());
    }

    void quietModeWithoutSessionChangesOnlyTheMode()
    {
        h->model->setMode(InputMode::voice);
        // Switching to voice starts one realtime session, called with true.
        QTRY_COMPARE(h->realtime.startCalls, QList<bool>{true});
        h->realtime.setActive(false);
        QSignalSpy section(h->model.get(), &AppModel::selectedSectionChanged);
        h->model->setMode(InputMode::quiet);
        QCOMPARE(toString(h->model->inputMode()), toString(InputMode::quiet));
        // Queued work is drained before the checks for nothing, so a queued voiceMode or stop call
        // would already have been counted.
        QVERIFY(runQueuedWork()); // whatever the mode change queued has run
        QVERIFY(h->realtime.voiceModeCalls.isEmpty());
        QCOMPARE(h->realtime.stopCalls, 0);
        QCOMPARE(section.count(), 0);

        h->realtime.setActive(true);
        // The mode does not change here, but because a session is active the model still tells it
        // to leave voice mode.
        h->model->setMode(InputMode::quiet); // already quiet, but a session runs
        QTRY_COMPARE(h->realtime.voiceModeCalls, QList<bool>{false});
    }

    void settersNotifyOnlyOnChange()
    {
        QSignalSpy prompt(h->model.get(), &AppModel::promptTextChanged);
        h->model->setPromptText(QStringLiteral("a"));
        // Setting the same value twice notifies once.
        h->model->setPromptText(QStringLiteral("a"));
        QCOMPARE(prompt.count(), 1);
        QSignalSpy focus(h->model.get(), &AppModel::shouldFocusPromptChanged);
        h->model->setShouldFocusPrompt(false);
        // Setting false emits nothing, which shows false is the starting value.
        QCOMPARE(focus.count(), 0);
        h->model->setShouldFocusPrompt(true);
        QCOMPARE(focus.count(), 1);
        QSignalSpy section(h->model.get(), &AppModel::selectedSectionChanged);
        // chat is already selected, so only the change to no section notifies.
        h->model->setSelectedSection(SidebarSection::chat);
        QCOMPARE(section.count(), 0);
        h->model->setSelectedSection(std::nullopt);
        QCOMPARE(section.count(), 1);
        // Published through the meta-object too.
        QCOMPARE(h->model->property("promptText").toString(), QStringLiteral("a"));
        QVERIFY(h->model->property("messages").value<MessageListModel *>() == h->model->messages());
    }

    void messagesAreAppendedRowByRow()
    {
        MessageListModel *messages = h->model->messages();
        QSignalSpy inserted(messages, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(messages, &QAbstractItemModel::modelReset);
        QVERIFY(h->submitAndWait(QStringLiteral("undo")));
        QCOMPARE(messages->count(), 2);
        QCOMPARE(inserted.count(), 2);
        // rowsInserted carries (parent, first, last); the second insertion's first row is 1, so
        // the reply was appended rather than the list being reset.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(reset.count(), 0);
        const QModelIndex first = messages->index(0);
        QCOMPARE(first.data(Qt::DisplayRole).toString(), QStringLiteral("undo"));
        // Typed roles: the enumeration itself, not its raw word.
        const QVariant role = first.data(RecordListModelBase::ConversationRoleRole);
        // The role comes back as a ConversationRole variant, not as a string or an int.
        QCOMPARE(role.metaType(), QMetaType::fromType<ConversationRole>());
        QVERIFY(role.value<ConversationRole>() == ConversationRole::user);
        QVERIFY(messages->index(1).data(RecordListModelBase::ConversationRoleRole).value<ConversationRole>()
                == ConversationRole::assistant);
        const QVariant mode = first.data(RecordListModelBase::ModeRole);
        QCOMPARE(mode.metaType(), QMetaType::fromType<InputMode>());
        QVERIFY(mode.value<InputMode>() == InputMode::quiet);
        QCOMPARE(first.data(RecordListModelBase::RecordRole).value<ConversationMessage>(), messages->at(0));
        QCOMPARE(messages->roleNames().value(RecordListModelBase::ContentRole), QByteArray("content"));
    }

    // Closed sets come out of the lists as their enumeration; values other
    // than each enumeration's first case, so a default-constructed read fails.
    void listRolesAreTyped()
    {
        // A standalone list model, outside the harness, fed its records directly.
        MessageListModel messages;
        ConversationMessage spoken;
        spoken.role = ConversationRole::system;
        spoken.mode = InputMode::voice;
        ConversationMessage typed;
        typed.role = ConversationRole::assistant;
        messages.append(QList<ConversationMessage>{spoken, typed});
        using R = RecordListModelBase;
        const QVariant role = messages.index(0).data(R::ConversationRoleRole);
        QCOMPARE(role.metaType(), QMetaType::fromType<ConversationRole>());
        QVERIFY(role.value<ConversationRole>() == ConversationRole::system);
        QVERIFY(messages.index(1).data(R::ConversationRoleRole).value<ConversationRole>() == ConversationRole::assistant);
        const QVariant mode = messages.index(0).data(R::ModeRole);
        QCOMPARE(mode.metaType(), QMetaType::fromType<InputMode>());
        QVERIFY(mode.value<InputMode>() == InputMode::voice);
        // A message with no input mode yields an invalid variant, so an unset mode cannot be
        // mistaken for quiet.
        QVERIFY(!messages.index(1).data(R::ModeRole).isValid()); // no input mode: nothing, not "quiet"

        ArtifactListModel artifacts;
        Artifact deck;
        deck.kind = ArtifactKind::presentation;
        deck.status = ArtifactStatus::needsReview;
        artifacts.append(deck);
        const QVariant kind = artifacts.index(0).data(R::KindRole);
        QCOMPARE(kind.metaType(), QMetaType::fromType<ArtifactKind>());
        QVERIFY(kind.value<ArtifactKind>() == ArtifactKind::presentation);
        const QVariant status = artifacts.index(0).data(R::StatusRole);
        QCOMPARE(status.metaType(), QMetaType::fromType<ArtifactStatus>());
        QVERIFY(status.value<ArtifactStatus>() == ArtifactStatus::needsReview);
    }

    // ---- recognisers ----
    void connectionTest_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain") << "test photoshop connection" << true;
        QTest::newRow("capitals and hyphen") << "Test Photoshop-Connection please" << true;
        QTest::newRow("check") << "check photoshop connection" << true;
        QTest::newRow("reversed") << "photoshop connection test" << true;
        // Going by these rows, a match needs both "photoshop" and "connection" together with test,
        // check or status; case, hyphens and trailing words make no difference.
        QTest::newRow("status alone") << "what is the photoshop status" << false;
        QTest::newRow("status and connection") << "photoshop status of the connection" << true;
        QTest::newRow("connection alone") << "test the connection" << false;
        QTest::newRow("empty") << "" << false;
    }
    void connectionTest()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, expected);
        QCOMPARE(AppModel::isPhotoshopConnectionTest(prompt), expected);
    }

    void openDocumentPrompt_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("expected");
        QTest::newRow("open file") << "open file" << true;
        QTest::newRow("open file padded") << "  Open File  " << true;
        QTest::newRow("open document") << "open document" << true;
        QTest::newRow("open photoshop document") << "open photoshop document" << true;
        QTest::newRow("open a document") << "please open a document for me" << true;
        QTest::newRow("open a file") << "can you open a file" << true;
        QTest::newRow("open psd") << "open psd from desktop" << true;
        QTest::newRow("open image file") << "open image file" << true;
        // The rows pin both edges: padding, case and hyphens are ignored, while a new or created
        // document, a word between "open" and "psd", or a word after "open file" each reject.
        QTest::newRow("open new document") << "open a new document" << false;
        QTest::newRow("create a document") << "open and create a document" << false;
        QTest::newRow("open word psd") << "open my psd" << false;
        QTest::newRow("no open") << "a file please" << false;
        QTest::newRow("open file extra") << "open file now" << false;
        QTest::newRow("hyphen") << "open-file" << true;
    }
    void openDocumentPrompt()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, expected);
        QCOMPARE(AppModel::isOpenPhotoshopDocumentPrompt(prompt), expected);
    }

    // ---- entry ----
    void blankOrBusyPromptsDoNothing_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("blanks") << "   \n\t ";
        // Control characters and a zero-width space count as blank as well.
        QTest::newRow("control characters") << QStringLiteral("\x01\x02\x1b\x7f\u200b");
    }
    void blankOrBusyPromptsDoNothing()
    {
        QFETCH(QString, prompt);
        h->submit(prompt);
        QVERIFY(h->model->messages()->isEmpty());
        QVERIFY(!h->model->isResponding());
        // A rejected prompt stays in the composer exactly as typed, untrimmed.
        QCOMPARE(h->model->promptText(), prompt);
    }

    void promptWhileRespondingStaysInTheComposer()
    {
        // hold keeps the bridge from answering until release(), so the model stays busy.
        h->bridge.hold = true;
        h->submit(QStringLiteral("undo"));
        QVERIFY(h->model->isResponding());
        h->submit(QStringLiteral("redo"));
        // A prompt submitted while the model is busy is neither sent nor cleared.
        QCOMPARE(h->model->promptText(), QStringLiteral("redo"));
        QCOMPARE(h->model->messages()->count(), 1);
        h->bridge.release();
        QTRY_VERIFY(!h->model->isResponding());
        QCOMPARE(h->model->messages()->count(), 2);
        // Only the first prompt's command reached the bridge.
        QCOMPARE(h->bridge.commands.size(), 1);
    }

    // ---- branches ----
    void typedPhotoshopCommand()
    {
        QSignalSpy responding(h->model.get(), &AppModel::isRespondingChanged);
        // Selecting an artifact first lets the test see the result clear the selection.
        h->model->setSelectedArtifactID(h->model->artifacts()->at(0).id);
        h->submit(QStringLiteral("  Set the active layer opacity to 50%  "));
        QTRY_VERIFY(!h->model->isResponding());
        // Two notifications: busy turned on once and off once.
        QCOMPARE(responding.count(), 2);
        QCOMPARE(h->model->promptText(), QString());
        QCOMPARE(h->bridge.commands.size(), 1);
        // "50%" from the padded prompt becomes an opacity of 50.
        QCOMPARE(h->bridge.commands.at(0), PhotoshopCommand::setLayerOpacity(50));
        QCOMPARE(h->model->messages()->count(), 2);
        // The stored user message is the trimmed prompt.
        QCOMPARE(h->model->messages()->at(0).content, QStringLiteral("Set the active layer opacity to 50%"));
        QCOMPARE(toString(h->model->messages()->at(1).role), toString(ConversationRole::assistant));
        QCOMPARE(h->model->messages()->at(1).mode, std::optional(InputMode::quiet));
        QVERIFY(h->model->messages()->at(1).content.startsWith(QStringLiteral("Photoshop: ")));
        // A result without artifact clears the selection (the workspace shows the first).
        QVERIFY(h->model->selectedArtifactID().isNull());
        // A recognised Photoshop command goes straight to the bridge, without the assistant and
        // without speech.
        QVERIFY(h->provider.requests.isEmpty());
        QVERIFY(h->speech.spoken.isEmpty());
    }

    void helpResultAddsItsArtifact()
    {
        QVERIFY(h->submitAndWait(QStringLiteral("help")));
        QCOMPARE(h->model->artifacts()->count(), 2);
        // The help result's artifact is appended at index 1 and selected.
        QCOMPARE(h->model->selectedArtifactID(), h->model->artifacts()->at(1).id);
        QVERIFY(h->bridge.commands.isEmpty());
    }

    void connectionTestAnswersFromThePing_data()
    {
        QTest::addColumn<bool>("plugin");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connected") << true << AppModelTexts::connected;
        QTest::newRow("not connected") << false << AppModelTexts::notConnected;
    }
    void connectionTestAnswersFromThePing()
    {
        QFETCH(bool, plugin);
        QFETCH(QString, expected);
        // The fake's ping result alone decides which text the reply is.
        h->bridge.pingResult = plugin;
        QVERIFY(h->submitAndWait(QStringLiteral("Test Photoshop connection")));
        QCOMPARE(h->bridge.pings, 1);
        QCOMPARE(h->lastMessage(), expected);
        QVERIFY(h->bridge.commands.isEmpty());
    }

    void openDocumentDialog()
    {
        h->submit(QStringLiteral("open file"));
        // The dialog is requested during submit, so the test checks it before waiting.
        QCOMPARE(h->dialogs.requests.size(), 1);
        QCOMPARE(h->dialogs.requests.at(0).acceptLabel, QStringLiteral("Open in Photoshop"));
        QVERIFY(!h->dialogs.requests.at(0).multipleSelection);
        QVERIFY(h->dialogs.requests.at(0).nameFilters.join(' ').contains(QStringLiteral("*.psd")));
        QVERIFY(h->model->isResponding());
        // Cancelled: the busy flag clears, no message.
        h->dialogs.answer({});
        QVERIFY(!h->model->isResponding());
        QCOMPARE(h->model->messages()->count(), 1);

        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.psd"));
        // A queued answer lets the next dialog reply at once with this file.
        h->dialogs.answers.enqueue({file});
        QVERIFY(h->submitAndWait(QStringLiteral("open document")));
        QCOMPARE(h->bridge.commands.size(), 1);
        // The command carries both the local path and the URL, in which the blank becomes %20.
        QCOMPARE(h->bridge.commands.at(0), PhotoshopCommand::openImage(QStringLiteral("/tmp/a b.psd"),
                                                                    QStringLiteral("file:///tmp/a%20b.psd")));
        // Three messages: the user message from the cancelled round, then the new user message and
        // its reply.
        QCOMPARE(h->model->messages()->count(), 3);
        QVERIFY(h->lastMessage().startsWith(QStringLiteral("Photoshop: ")));
    }

    void openDocumentWithoutDialogsSaysSo()
    {
        h->model.reset();
        AppModelServices s = h->services();
        s.fileDialogs = nullptr;
        // Built without a timing argument and without file dialogs.
        h->model = std::make_unique<AppModel>(s);
        QVERIFY(h->submitAndWait(QStringLiteral("open file")));
        QCOMPARE(h->lastMessage(), AppModelTexts::noFileDialog);
    }

    void providerAnswerWithArtifacts()
    {
        Artifact a, b;
        a.title = QStringLiteral("A");
        b.title = QStringLiteral("B");
        h->provider.enqueue(QStringLiteral("Here you go."), {}, {a, b});
        QVERIFY(h->submitAndWait(QStringLiteral("tell me about curves")));
        QCOMPARE(h->provider.requests.size(), 1);
        QCOMPARE(h->provider.requests.at(0).prompt, QStringLiteral("tell me about curves"));
        // The assistant request carries the current artifacts as context, which here are only the
        // tips.
        QCOMPARE(h->provider.requests.at(0).artifacts.size(), 1); // the tips, as context
        QCOMPARE(h->lastMessage(), QStringLiteral("Here you go."));
        QCOMPARE(h->model->artifacts()->count(), 3);
        // Both new artifacts are appended after the tips, and the last one, b, is selected.
        QCOMPARE(h->model->selectedArtifactID(), b.id);
        QVERIFY(h->bridge.commands.isEmpty());
    }

    void providerActionsOnlyFromTheListWhenBothAreGiven()
    {
        AssistantResponse r;
        r.message.content = QStringLiteral("ok");
        // The response sets both a single action and a list; only the list's redo runs.
        r.action = action(QStringLiteral("ps_undo"));
        r.actions = {action(QStringLiteral("ps_redo"))};
        h->provider.responses.enqueue(r);
        QVERIFY(h->submitAndWait(QStringLiteral("do the thing")));
        QCOMPARE(h->bridge.commands.size(), 1);
        QVERIFY(h->bridge.commands.at(0).kind == PhotoshopCommandCase::redo);

        // With the list empty, the single action (undo) is used instead.
        r.actions.clear();
        h->provider.responses.enqueue(r);
        QVERIFY(h->submitAndWait(QStringLiteral("do the other thing")));
        QCOMPARE(h->bridge.commands.size(), 2);
        QVERIFY(h->bridge.commands.at(1).kind == PhotoshopCommandCase::undo);
    }

    void failingActionStopsTheBatch()
    {
        int n = 0;
        h->bridge.reply = [&n](const PhotoshopCommand &) {
            // Only the second command fails.
            return ++n == 2 ? PhotoshopTexts::notConnected : QStringLiteral("Photoshop: done.");
        };
        h->provider.enqueue(QStringLiteral("Working on it."), {action(QStringLiteral("ps_undo")), action(QStringLiteral("ps_redo")),
                                                           action(QStringLiteral("ps_sharpen"))});
        QVERIFY(h->submitAndWait(QStringLiteral("fix it up")));
        // The failure stops the batch: the third action (sharpen) is never sent, and no undo entry
        // is recorded.
        QCOMPARE(h->bridge.commands.size(), 2);
        QVERIFY(h->bridge.commandsOf(PhotoshopCommandCase::recordUndoSteps).isEmpty());
        // The replies of the steps that ran are joined by newlines.
        QCOMPARE(h->lastMessage(), QStringLiteral("Photoshop: done.\nPhotoshop plugin is not connected."));
    }

    void successfulPhotoshopStepsBecomeOneUndoEntry()
    {
        // " PS_UNDO " is read as undo; open_url is not a Photoshop action and answers with the
        // refusal line.
        h->provider.enqueue(QStringLiteral("Sure."), {action(QStringLiteral(" PS_UNDO ")), action(QStringLiteral("open_url")),
                                                  action(QStringLiteral("ps_adjust_layer"), std::nullopt, 40)});
        QVERIFY(h->submitAndWait(QStringLiteral("a two step thing")));
        const auto records = h->bridge.commandsOf(PhotoshopCommandCase::recordUndoSteps);
        QCOMPARE(records.size(), 1);
        // The undo entry counts only the two Photoshop steps that succeeded, 2 and not 3, and it
        // is sent after them.
        QCOMPARE(records.at(0), PhotoshopCommand::recordUndoSteps(QStringLiteral("Assistant Photoshop Workflow"), 2));
        QVERIFY(h->bridge.commands.constLast().kind == PhotoshopCommandCase::recordUndoSteps);
        const QStringList lines = h->lastMessage().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1), QStringLiteral("KelvoPS can only control Adobe Photoshop."));
    }

    void presentationScriptShowsAPlaceholderWhileRunning()
    {
        // Script code naming a .PPTX file makes the model show a running presentation placeholder.
        AssistantAction script = action(QStringLiteral("run_python_script"));
        script.scriptCode = QStringLiteral("build_deck('Q3.PPTX')");
        h->provider.enqueue(QStringLiteral("Making slides."), {script, action(QStringLiteral("ps_undo"))});
        h->bridge.hold = true;
        h->submit(QStringLiteral("make me slides"));
        // With the bridge held, the batch stops at its one bridge command, so the state mid-batch
        // can be checked; the reply's first line is the refusal for the script.
        QTRY_COMPARE(h->bridge.commands.size(), 1);
        QVERIFY(h->model->isResponding());
        QCOMPARE(h->model->artifacts()->count(), 2);
        const Artifact placeholder = h->model->artifacts()->at(1);
        QCOMPARE(placeholder.title, QStringLiteral("Creating Presentation Slides..."));
        QCOMPARE(toString(placeholder.kind), toString(ArtifactKind::presentation));
        QCOMPARE(toString(placeholder.status), toString(ArtifactStatus::running));
        QVERIFY(placeholder.body.isEmpty());
        QCOMPARE(h->model->selectedArtifactID(), placeholder.id);
        h->bridge.release();
        QTRY_VERIFY(!h->model->isResponding());
        // Once the batch ends, the placeholder is removed and only the tips remain.
        QCOMPARE(h->model->artifacts()->count(), 1);
        QVERIFY(h->lastMessage().startsWith(QStringLiteral("KelvoPS can only control Adobe Photoshop.\nPhotoshop: ")));
    }

    void staysBusyFromReplyIntoActions()
    {
        h->provider.enqueue(QStringLiteral("Sure."), {action(QStringLiteral("ps_undo"))});
        QSignalSpy responding(h->model.get(), &AppModel::isRespondingChanged);
        QVERIFY(h->submitAndWait(QStringLiteral("clean this up for me")));
        // The busy flag never drops between the assistant's reply and its actions.
        QCOMPARE(responding.count(), 2); // true once, false once: no gap a prompt could slip through
        // Three messages: the user prompt, the assistant's reply and the actions' result.
        QCOMPARE(h->model->messages()->count(), 3);
    }

    // ---- bad input ----
    void hundredsOfActionsAreCapped()
    {
        QList<AssistantAction> many;
        for (int i = 0; i < 300; ++i)
            many << action(QStringLiteral("ps_undo"));
        h->provider.enqueue(QStringLiteral("Undoing everything."), many);
        // A longer time-out, since 100 commands or so run one after another.
        QVERIFY(h->submitAndWait(QStringLiteral("revert all of my work"), 20000));
        QCOMPARE(h->bridge.commandsOf(PhotoshopCommandCase::undo).size(), AppModelLimits::maxAssistantActions);
        QCOMPARE(h->bridge.commandsOf(PhotoshopCommandCase::recordUndoSteps).size(), 1);
        QCOMPARE(h->bridge.commandsOf(PhotoshopCommandCase::recordUndoSteps).at(0).steps, AppModelLimits::maxAssistantActions);
        // The skipped count of 200 is 300 actions minus the cap, so it presumes
        // maxAssistantActions is 100; changing the cap means changing this number.
        QVERIFY(h->lastMessage().endsWith(AppModelTexts::actionsSkipped(200)));
        // Still usable.
        QVERIFY(h->submitAndWait(QStringLiteral("redo")));
        QVERIFY(h->bridge.commands.constLast().kind == PhotoshopCommandCase::redo);
    }

    void megabytePrompt()
    {
        // 19 characters repeated 55000 times is 1,045,000 characters.
        const QString huge = QStringLiteral("make the sky bluer ").repeated(55000);
        QVERIFY(huge.size() > 1000000);
        QVERIFY(h->submitAndWait(huge, 60000));
        // The stored message is the prompt trimmed, which loses its trailing blank.
        QCOMPARE(h->model->messages()->at(0).content, huge.trimmed());
        QCOMPARE(h->model->messages()->count(), 2);
        QVERIFY(h->submitAndWait(QStringLiteral("undo")));
        QCOMPARE(h->model->messages()->count(), 4);
    }

    void withoutAnyServicesTheModelStillAnswers()
    {
        h->model.reset();
        // With no services at all, each path still answers with its fallback text instead of
        // hanging.
        h->model = std::make_unique<AppModel>(AppModelServices{});
        QVERIFY(h->submitAndWait(QStringLiteral("undo")));
        QCOMPARE(h->lastMessage(), PhotoshopTexts::notConnected);
        QVERIFY(h->submitAndWait(QStringLiteral("tell me about curves")));
        QCOMPARE(h->lastMessage(), AppModelTexts::noProvider);
        QVERIFY(h->submitAndWait(QStringLiteral("test photoshop connection")));
        QCOMPARE(h->lastMessage(), AppModelTexts::notConnected);
        h->model->setMode(InputMode::voice);
        // A wake phrase in voice mode with no services still ends with the model no longer busy.
        h->model->handleWakePhrase(QStringLiteral("undo"));
        QTRY_VERIFY(!h->model->isResponding());
    }

private:
    // Rebuilt by init() and dropped by cleanup() for every test.
    std::unique_ptr<ModelHarness> h;
};

QTEST_MAIN(TestAppModel)
#include "tst_appmodel.moc"

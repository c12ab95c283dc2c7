// The workspace window over the application model: first start, a typed
// prompt, shortcuts, system-shortcut routes, the voice header, thumbnails,
// and keyboard reach with accessible names.
#include "artifactpanel.h"
#include "fileaccesswatch.h"
#include "importedimagesstrip.h"
#include "kelvopsdbus.h"
#include "markdownview.h"
#include "microphonebutton.h"
#include "promptcomposer.h"
#include "statusheader.h"
#include "virtuallistview.h"
#include "windowharness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Lets RealtimeVoiceState be a QTest data column in voiceHeaderFollowsTheSession_data.
Q_DECLARE_METATYPE(RealtimeVoiceState)

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Shows the window and waits until the window system exposes it. It returns false if that
    // never happens, which callers check before sending focus or key events.
    static bool shown(MainWindow &w)
    {
        w.show();
        return QTest::qWaitForWindowExposed(&w);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt's standard locations on Linux follow these variables, so settings and caches go into
        // the temporary directory, removed with the test object. This is set before any window is
        // made.
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
    }

    void firstStart()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        // 1120 x 720 is the smallest size the window allows.
        QCOMPARE(w.minimumSize(), QSize(1120, 720));
        QCOMPARE(w.artifactPanel()->shownTitle(), QStringLiteral("KelvoPS Tips"));
        QCOMPARE(w.artifactPanel()->currentView(), w.artifactPanel()->markdownView());
        // The tips artifact is rendered as markdown rows, more than ten of them, not as one block.
        QVERIFY(w.artifactPanel()->markdownView()->model()->rowCount() > 10);
        QCOMPARE(w.composer()->edit()->placeholderText(), QStringLiteral("Ask KelvoPS"));
        QCOMPARE(w.statusHeader()->title(), QStringLiteral("Ready"));
        QCOMPARE(w.sectionList()->currentItem()->text(), QStringLiteral("Chat"));
        // The microphone's diameter may vary with the layout, but it must stay between 220 and
        // 310.
        QVERIFY(w.microphone()->diameter() >= 220 && w.microphone()->diameter() <= 310);
        // The strip stays hidden while there are no imported images.
        QVERIFY(!w.importedImagesStrip()->isVisible());
    }

    void typedPromptShowsTheResult()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        w.composer()->focusPrompt();
        QTest::keyClicks(w.composer()->edit(), QStringLiteral("Set the active layer opacity to 50%"));
        // The edit copies each keystroke into the model at once, so a plain QCOMPARE is enough
        // here.
        QCOMPARE(h.model->promptText(), QStringLiteral("Set the active layer opacity to 50%"));
        QTest::keyClick(w.composer()->edit(), Qt::Key_Return);
        // Two messages: the typed prompt and the provider's reply. QTRY_ waits because the reply
        // arrives later.
        QTRY_COMPARE(h.model->messages()->count(), 2);
        QTRY_VERIFY(!h.model->isResponding());
        QCOMPARE(w.conversationView()->model()->rowCount(), 2);
        QVERIFY(w.conversationView()->isVisible());
        QVERIFY(h.model->messages()->at(1).content.startsWith(QStringLiteral("Photoshop: ")));
        QCOMPARE(w.composer()->text(), QString()); // the model cleared the prompt
        // The newest message is in view.
        const QRect last = w.conversationView()->visualRect(w.conversationView()->model()->index(1, 0));
        // The second row's rectangle overlaps the viewport, so the view has scrolled to the newest
        // message.
        QVERIFY(w.conversationView()->viewport()->rect().intersects(last));
    }

    void focusPromptShortcutTwice()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        QSignalSpy flips(h.model.get(), &AppModel::shouldFocusPromptChanged);
        for (int i = 0; i < 2; ++i) {
            // Moves focus away before each press, so both presses must pull focus back to the
            // prompt.
            w.artifactPanel()->picker()->setFocus();
            QTRY_VERIFY(w.artifactPanel()->picker()->hasFocus());
            QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_L));
            // Each press emits the change signal exactly once.
            QCOMPARE(flips.size(), i + 1);
            QTRY_VERIFY(w.composer()->edit()->hasFocus());
        }
        QCOMPARE(flips[0][0].toBool(), true);
        // The flag alternates, true then false, yet focus lands on the edit both times. The window
        // reacts to each change, whatever its value.
        QCOMPARE(flips[1][0].toBool(), false);
    }

    void sessionAndModeShortcuts()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        h.model->setPromptText(QStringLiteral("Undo"));
        h.model->submitPrompt();
        QTRY_VERIFY(h.model->messages()->count() > 0);
        QTRY_VERIFY(!h.model->isResponding());
        // Holds the id of the tips artifact, so the test can tell whether Ctrl+N replaces it.
        const QUuid tips = h.model->artifacts()->at(0).id;
        QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_N));
        // Ctrl+N empties the conversation and installs a new first artifact.
        QCOMPARE(h.model->messages()->count(), 0);
        QVERIFY(h.model->artifacts()->at(0).id != tips);

        QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
        QVERIFY(h.model->inputMode() == InputMode::voice);
        // Entering voice mode calls start on the harness's voice session once.
        QTRY_COMPARE(h.realtime.startCalls.size(), 1);
        QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
        QVERIFY(h.model->inputMode() == InputMode::quiet);
    }

    void routes()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        KelvopsDBusService service;
        w.attachIntentService(&service);

        // An empty note: chat section, composer untouched, focus stays.
        h.model->setSelectedSection(SidebarSection::search);
        h.model->setPromptText(QStringLiteral("draft"));
        // Focus is parked on the artifact picker, to show that an empty note leaves it there.
        w.artifactPanel()->picker()->setFocus();
        QTRY_VERIFY(w.artifactPanel()->picker()->hasFocus());
        QSignalSpy flips(h.model.get(), &AppModel::shouldFocusPromptChanged);
        service.CreateNote(QString());
        QVERIFY(h.model->selectedSection() == SidebarSection::chat);
        // The draft survives, because an empty note carries nothing to put in the composer.
        QCOMPARE(w.composer()->text(), QStringLiteral("draft"));
        QCOMPARE(flips.size(), 0);
        QVERIFY(w.artifactPanel()->picker()->hasFocus());

        // Search twice: both routes are applied.
        QSignalSpy sections(h.model.get(), &AppModel::selectedSectionChanged);
        QSignalSpy requested(&service, &KelvopsDBusService::routeRequested);
        service.OpenSection(QStringLiteral("search"));
        h.model->setSelectedSection(SidebarSection::chat); // the user looks elsewhere in between
        service.OpenSection(QStringLiteral("search"));
        QCOMPARE(requested.size(), 2);
        QVERIFY(h.model->selectedSection() == SidebarSection::search);
        // Three changes: chat to search, then search to chat from the user, then chat to search
        // again from the second route. The second route is applied even though it repeats the
        // first request.
        QCOMPARE(sections.size(), 3);
        QCOMPARE(w.sectionList()->currentItem()->text(), QStringLiteral("Search"));

        // A note with text fills the composer and takes focus.
        service.CreateNote(QStringLiteral("hello"));
        // A note always goes to the chat section, wherever the user was.
        QVERIFY(h.model->selectedSection() == SidebarSection::chat);
        QCOMPARE(w.composer()->text(), QStringLiteral("hello"));
        QTRY_VERIFY(w.composer()->edit()->hasFocus());
        // The note only fills the composer, and the user decides whether to send it.
        QCOMPARE(h.model->messages()->count(), 0); // confirmed by the user, not sent
    }

    // A note from outside replaces the composer's text as one edit: the draft
    // the user was typing is one Undo away, and Redo brings the note back.
    void noteKeepsTheDraftOneUndoAway()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        KelvopsDBusService service;
        w.attachIntentService(&service);
        w.composer()->focusPrompt();
        QTRY_VERIFY(w.composer()->edit()->hasFocus());
        // Typing first puts the draft on the edit's undo stack.
        QTest::keyClicks(w.composer()->edit(), QStringLiteral("make the sky bluer"));
        QCOMPARE(h.model->promptText(), QStringLiteral("make the sky bluer"));

        // The note replaces the whole text at once, as one undoable step.
        service.CreateNote(QStringLiteral("crop to 16:9"));
        QCOMPARE(w.composer()->text(), QStringLiteral("crop to 16:9"));
        QCOMPARE(h.model->promptText(), QStringLiteral("crop to 16:9"));
        QTRY_VERIFY(w.composer()->edit()->hasFocus());

        QTest::keySequence(w.composer()->edit(), QKeySequence::Undo);
        QCOMPARE(w.composer()->text(), QStringLiteral("make the sky bluer"));
        // Undo in the edit also flows back into the model's prompt.
        QCOMPARE(h.model->promptText(), QStringLiteral("make the sky bluer"));
        QTest::keySequence(w.composer()->edit(), QKeySequence::Redo);
        QCOMPARE(w.composer()->text(), QStringLiteral("crop to 16:9"));
        QCOMPARE(h.model->promptText(), QStringLiteral("crop to 16:9"));
        // Neither the note nor undo and redo sends anything.
        QCOMPARE(h.model->messages()->count(), 0);
    }

    // An answer, an artifact title and body from a model naming a local file
    // as HTML or markdown: the window shows the text as written and never
    // opens the file.
    void modelTextNamingAFileIsShownAsWritten()
    {
        // A real image on disk, so that any attempt to load it shows up as an open or a read.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watched.png"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        // The watch starts before the window exists, so anything the window does to the file is
        // counted.
        FileAccessWatch watch(path);
        QVERIFY(watch.isWatching());
        const QString img = QStringLiteral("<img src=\"%1\">").arg(path);

        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        Artifact a;
        a.title = img + QStringLiteral(" Plan");
        // The body hides the path three ways: a raw tag in a heading, a markdown image, and an
        // unquoted tag in a list item.
        a.body = QStringLiteral("# %1\n![x](%2)\n- <img src=%2>").arg(img, path);
        // Queues the provider's next answer: reply text naming the file, plus the artifact.
        h.provider.enqueue(QStringLiteral("Done %1 ![x](%2)").arg(img, path), {a});
        h.model->setPromptText(QStringLiteral("Make a plan"));
        h.model->submitPrompt();
        QTRY_VERIFY(!h.model->isResponding());
        QTRY_COMPARE(w.artifactPanel()->shownTitle(), a.title);
        // Painting the whole window forces every label and view to lay out and draw its text,
        // which is when an image would be loaded.
        w.grab();
        for (QLabel *label : w.findChildren<QLabel *>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        // touched() drains the queued events, so the check below sees only what happens after this
        // point.
        QVERIFY2(!watch.touched(), "the window opened the file");

        // The watch sees a label that guesses the title to be HTML.
        QLabel guessing(a.title);
        // A default QLabel has automatic text format, so it takes the tag for rich text and loads
        // the image when grabbed. This proves the watch would have caught the window doing the
        // same.
        guessing.grab();
        QVERIFY(watch.touched());
    }

    void voiceHeaderFollowsTheSession_data()
    {
        QTest::addColumn<RealtimeVoiceState>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("help");
        QTest::newRow("connecting") << RealtimeVoiceState::connecting << QStringLiteral("Connecting")
                                    << QStringLiteral("Stop Computer Use Voice");
        QTest::newRow("recording") << RealtimeVoiceState::recording << QStringLiteral("Listening")
                                   << QStringLiteral("Stop Computer Use Voice");
        QTest::newRow("speaking") << RealtimeVoiceState::speaking << QStringLiteral("Responding")
                                  << QStringLiteral("Stop Computer Use Voice");
        QTest::newRow("failed") << RealtimeVoiceState::failed << QStringLiteral("Voice Failed")
                                << QStringLiteral("Stop Computer Use Voice");
        QTest::newRow("idle") << RealtimeVoiceState::idle << QStringLiteral("Ready") << QStringLiteral("Start Computer Use Voice");
    }
    void voiceHeaderFollowsTheSession()
    {
        QFETCH(RealtimeVoiceState, state);
        QFETCH(QString, title);
        QFETCH(QString, help);
        WindowHarness h;
        MainWindow &w = h.make();
        // Starting from connecting makes the idle row a change back from a live session, not the
        // starting state.
        Q_EMIT h.realtime.stateChanged(RealtimeVoiceState::connecting);
        Q_EMIT h.realtime.stateChanged(state);
        // The header follows the session without the window being shown.
        QTRY_COMPARE(w.statusHeader()->title(), title);
        QCOMPARE(w.microphone()->toolTip(), help);
    }

    void microphoneStartsVoice()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        w.microphone()->click();
        QTRY_COMPARE(h.realtime.startCalls.size(), 1);
        // Listening is the title that voiceHeaderFollowsTheSession gives to the recording state.
        QTRY_COMPARE(w.statusHeader()->title(), QStringLiteral("Listening"));
    }

    void artifactToggle()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        QToolButton *toggle = w.artifactPanel()->toggleButton();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Collapse Artifact"));
        toggle->click();
        // A click collapses the panel and hides its current view.
        QVERIFY(!w.artifactPanel()->isArtifactVisible());
        // The accessible name changes with the state, so a screen reader announces what the next
        // click will do.
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Expand Artifact"));
        QVERIFY(!w.artifactPanel()->currentView()->isVisible());
        toggle->click();
        // The second click expands the panel again, and the tooltip follows back to the collapse
        // wording.
        QCOMPARE(toggle->toolTip(), QStringLiteral("Collapse Artifact"));
    }

    void thumbnails()
    {
        QTemporaryDir dir;
        QList<QUrl> files;
        for (int i = 0; i < 3; ++i) {
            QImage image(60, 40, QImage::Format_RGB32);
            // Hues 0, 100 and 200 give each thumbnail its own colour.
            image.fill(QColor::fromHsv(i * 100, 160, 220));
            const QString path = dir.filePath(QStringLiteral("image%1.png").arg(i));
            QVERIFY(image.save(path));
            files << QUrl::fromLocalFile(path);
        }
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        h.model->addImportedImages(files);
        QTRY_VERIFY(w.importedImagesStrip()->isVisible());
        ImportedImagesStrip *strip = w.importedImagesStrip();
        auto centre = [&](int row) { return strip->visualRect(strip->model()->index(row, 0)).center(); };
        auto idOf = [&](int row) { return h.model->importedImages()->at(row).id; };

        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, centre(0));
        // A plain click selects only that thumbnail.
        QCOMPARE(h.model->selectedImportedImageIDs(), QSet<QUuid>{idOf(0)});
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
        // Ctrl-click adds to the selection. The extra parentheses keep the braced list's comma out
        // of the macro's argument split.
        QCOMPARE(h.model->selectedImportedImageIDs(), (QSet<QUuid>{idOf(0), idOf(2)}));
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(0));
        // Shift-click on the thumbnail that is already selected here leaves only row 2 selected.
        QCOMPARE(h.model->selectedImportedImageIDs(), QSet<QUuid>{idOf(2)});

        // Maps row 1's cell to its remove button, so the click lands on the button and not on the
        // thumbnail.
        const QRect remove = ImportedImagesStrip::removeButtonRect(strip->visualRect(strip->model()->index(1, 0)));
        const QUuid removed = idOf(1);
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, remove.center());
        QCOMPARE(h.model->importedImages()->count(), 2);
        // The other two images remain, and the removed id can no longer be found.
        QVERIFY(!h.model->importedImages()->find(removed));
    }

    void everyControlHasANameAndTabReachesTheComposer()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        QStringList unnamed;
        for (QWidget *child : w.findChildren<QWidget *>()) {
            // Only widgets that are visible in the window and reachable by Tab are checked.
            if (!child->isVisibleTo(&w) || !(child->focusPolicy() & Qt::TabFocus))
                continue;
            // A scroll area's viewport takes focus on behalf of its view, which is the widget that
            // carries the name.
            if (qobject_cast<QAbstractScrollArea *>(child->parentWidget()))
                continue; // a view's own viewport
            const bool named = !child->accessibleName().isEmpty()
                || (qobject_cast<QAbstractButton *>(child) && !static_cast<QAbstractButton *>(child)->text().isEmpty());
            if (!named)
                unnamed << QString::fromLatin1(child->metaObject()->className()) + u'/' + child->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

        w.sectionList()->setFocus();
        QTRY_VERIFY(w.sectionList()->hasFocus());
        bool reached = false;
        // Thirty presses at most, so a focus chain that never reaches the composer fails instead
        // of looping forever.
        for (int i = 0; i < 30 && !reached; ++i) {
            // Each press goes to whichever widget has focus now, since focus moves with every Tab.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget() == w.composer()->edit();
        }
        QVERIFY(reached);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The add-images button comes right after the composer edit in tab order.
        QCOMPARE(QApplication::focusWidget(), w.composer()->addImagesButton());
    }

    void hugeArtifactStaysResponsive()
    {
        WindowHarness h;
        MainWindow &w = h.make();
        QVERIFY(shown(w));
        QString body;
        for (int i = 0; i < 100000; ++i)
            body += QStringLiteral("- line **%1** of a very long note\n").arg(i);
        Artifact a;
        a.title = QStringLiteral("Long note");
        a.body = body;
        h.provider.enqueue(QStringLiteral("Here it is."), {a});
        h.model->setPromptText(QStringLiteral("What are good retouching ideas?"));
        h.model->submitPrompt();
        QTRY_VERIFY(!h.model->isResponding());
        // If the count is wrong, the last message's text is printed, which shows any error the
        // model reported.
        QVERIFY2(h.model->messages()->count() == 2, qPrintable(h.model->messages()->at(h.model->messages()->count() - 1).content));
        QTRY_COMPARE(w.artifactPanel()->shownTitle(), QStringLiteral("Long note"));
        MarkdownView *view = w.artifactPanel()->markdownView();
        // One more row than the 100000 lines.
        QCOMPARE(view->model()->rowCount(), 100001);
        // Only what is shown was laid out; the rest comes in idle slices.
        QVERIFY(view->measuredRowCount() < 2000);
        // More than 100000 is still reached with under 2000 rows measured, so rows not yet
        // measured still count toward the scroll height.
        QVERIFY(view->contentHeight() > 100000);
    }
};

// Builds a full QApplication, which the widgets need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

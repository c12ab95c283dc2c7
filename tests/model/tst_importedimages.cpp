// Imported images: the list and its selection, the words that ask for them,
// and sending them to Photoshop one by one (through an instant fake bridge).
#include "modelharness.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Registers PhotoshopImagePlacement with the meta-type system so that QTest::addColumn and QFETCH
// can carry it as a column in placementOptions_data.
Q_DECLARE_METATYPE(PhotoshopImagePlacement)

namespace {
// Returns an empty blend mode as a std::optional<PhotoshopBlendMode>. It is the expected value on
// every placementOptions row whose softLight column is false.
std::optional<PhotoshopBlendMode> noBlend()
{
    return std::nullopt;
}
} // namespace

// Each test gets a fresh ModelHarness in init, so the model, selection, messages, dialog queue and
// fake bridge all start empty. m_dir lives as long as the test object, so files written by one
// test stay on disk for later ones. A name reused by a later test, such as a.png, is simply
// overwritten by makeImage.
class TestImportedImages : public QObject
{
    Q_OBJECT

    QUrl makeImage(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QImage image(64, 32, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // A failed save yields an empty QUrl rather than a URL to a file that does not exist.
        if (!image.save(path, "PNG"))
            return {};
        return QUrl::fromLocalFile(path);
    }

    // Returns the imported ids in list order. The selection tests use it to name the second and
    // third import by position.
    QList<QUuid> importedIDs() const
    {
        QList<QUuid> ids;
        for (const ImportedImageAsset &a : h->model->importedImages()->items())
            ids << a.id;
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        // A new harness per test, so no state from a previous test reaches this one; make() builds
        // the model on top of its fakes.
        h = std::make_unique<ModelHarness>();
        h->make();
    }
    void cleanup() { h.reset(); }

    // ---- words ----
    void intent_data()
    {
        // Each row pairs a prompt with one of three words. intent() maps the optional intent onto
        // the same words: no intent gives none, Kind::open gives open, any other kind gives place.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected"); // "none", "open" or "place"
        QTest::newRow("open selected") << "Open the selected image in Photoshop" << "open";
        QTest::newRow("logo") << "Place the selected image as a logo" << "place";
        QTest::newRow("texture") << "Place the selected image as a texture overlay" << "place";
        QTest::newRow("background") << "make this photo the background" << "place";
        QTest::newRow("add to canvas") << "add to canvas the pictures" << "place";
        QTest::newRow("use inside a word") << "the image is in my house" << "open";
        QTest::newRow("send") << "send my photos over" << "open";
        QTest::newRow("working image") << "make it the working image" << "open";
        // This row and the two after it expect no intent at all. One has an image word but no
        // verb, one has a verb but no image word, and one is empty.
        QTest::newRow("no verb") << "what a nice picture" << "none";
        QTest::newRow("no image word") << "place it top right" << "none";
        QTest::newRow("empty") << "" << "none";
    }
    void intent()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        const auto intent = AppModel::importedImageIntent(prompt);
        const QString got = !intent ? QStringLiteral("none")
            : intent->kind == ImportedImageIntent::Kind::open ? QStringLiteral("open") : QStringLiteral("place");
        QCOMPARE(got, expected);
        // For a place intent the options must equal what imagePlacementOptions derives from the
        // same prompt. That keeps the intent parser and the options parser from disagreeing.
        if (intent && intent->kind == ImportedImageIntent::Kind::place)
            QCOMPARE(intent->options, AppModel::imagePlacementOptions(prompt));
    }

    void placementOptions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PhotoshopImagePlacement>("placement");
        QTest::addColumn<bool>("softLight");
        // A scale of 0 in a row stands for an unset scalePercent; placementOptions turns it into
        // std::nullopt before comparing.
        QTest::addColumn<double>("scale");     // 0: none
        QTest::addColumn<bool>("moveToBack");
        using P = PhotoshopImagePlacement;
        // A logo on its own goes top right at 25 percent. When the text also names a corner, as in
        // the next row, that corner wins while the scale stays.
        QTest::newRow("logo") << "Place the selected image as a logo" << P::topRight << false << 25.0 << false;
        QTest::newRow("logo bottom left") << "Place the selected image as a logo bottom left" << P::bottomLeft << false << 25.0 << false;
        QTest::newRow("texture overlay") << "Place the selected image as a texture overlay" << P::center << true << 0.0 << false;
        // Corner words are matched regardless of case, and upper/lower are read as top/bottom.
        QTest::newRow("upper left") << "put it UPPER LEFT" << P::topLeft << false << 0.0 << false;
        QTest::newRow("lower right") << "lower right please" << P::bottomRight << false << 0.0 << false;
        // With two corners named, the first one in the text is the one expected.
        QTest::newRow("top right first") << "top right or bottom left" << P::topRight << false << 0.0 << false;
        QTest::newRow("background") << "as the background" << P::center << false << 0.0 << true;
        // Empty text gives the defaults: centred, no blend, opacity, scale or move to back.
        QTest::newRow("nothing") << "" << P::center << false << 0.0 << false;
    }
    void placementOptions()
    {
        QFETCH(QString, text);
        QFETCH(PhotoshopImagePlacement, placement);
        QFETCH(bool, softLight);
        QFETCH(double, scale);
        QFETCH(bool, moveToBack);
        const PhotoshopImagePlacementOptions o = AppModel::imagePlacementOptions(text);
        QVERIFY(o.placement == placement);
        // The words never set a layer name. The sender fills it in per image, as
        // batchStopsAtTheFirstFailure shows with layer name 1.
        QVERIFY(!o.layerName);
        QVERIFY(o.blendMode == (softLight ? std::optional(PhotoshopBlendMode::softLight) : noBlend()));
        // The soft-light rows also expect an opacity of 55; every other row expects none.
        QCOMPARE(o.opacity, softLight ? std::optional(55.0) : std::nullopt);
        QCOMPARE(o.scalePercent, scale > 0 ? std::optional(scale) : std::nullopt);
        QCOMPARE(o.moveToBack, moveToBack);
    }

    // ---- the list ----
    void importingTheSameFileTwiceAddsItOnce()
    {
        const QUrl a = makeImage(QStringLiteral("a.png"));
        h->model->addImportedImages({a});
        QCOMPARE(h->model->importedImages()->count(), 1);
        // The display name is the file name without its extension.
        const ImportedImageAsset asset = h->model->importedImages()->at(0);
        QCOMPARE(asset.displayName, QStringLiteral("a"));
        QCOMPARE(asset.url, a);
        // A toggle click on an already selected image deselects it. The next import's effect on
        // the selection is then visible as a change.
        h->model->selectImportedImage(asset, true); // deselect
        QVERIFY(h->model->selectedImportedImageIDs().isEmpty());

        // The same file by another spelling of its path.
        const QUrl again = QUrl::fromLocalFile(m_dir.path() + QStringLiteral("/./sub/../a.png"));
        // The spy is made after the deselect, so it counts only what the second import does.
        QSignalSpy selection(h->model.get(), &AppModel::selectedImportedImageIDsChanged);
        h->model->addImportedImages({again});
        QCOMPARE(h->model->importedImages()->count(), 1);
        // The duplicate is neither added nor re-selected, and no message is posted about it.
        QCOMPARE(selection.count(), 0);
        QVERIFY(h->model->messages()->isEmpty());
    }

    void importingSelectsExactlyTheNewFiles()
    {
        h->model->addImportedImages({makeImage(QStringLiteral("one.png"))});
        const QUuid first = h->model->importedImages()->at(0).id;
        // An import selects what it added.
        QCOMPARE(h->model->selectedImportedImageIDs(), QSet<QUuid>{first});
        h->model->addImportedImages({makeImage(QStringLiteral("two.png")), makeImage(QStringLiteral("three.v2.png"))});
        const QList<QUuid> ids = importedIDs();
        QCOMPARE(ids.size(), 3);
        // A later import replaces the selection with exactly its new files; the earlier file is no
        // longer selected.
        QCOMPARE(h->model->selectedImportedImageIDs(), (QSet<QUuid>{ids.at(1), ids.at(2)}));
        // Only the last extension is dropped: three.v2.png becomes three.v2.
        QCOMPARE(h->model->importedImages()->at(2).displayName, QStringLiteral("three.v2"));
    }

    void pickerAddsWhatWasChosen()
    {
        // An empty answer is a cancelled dialog.
        h->dialogs.answers.enqueue({});
        h->model->importImages();
        QCOMPARE(h->dialogs.requests.size(), 1);
        QCOMPARE(h->dialogs.requests.at(0).acceptLabel, QStringLiteral("Add Images"));
        QVERIFY(h->dialogs.requests.at(0).multipleSelection);

        // The dialogs answer in order, so once the second one's image is in,
        // the cancelled first one has been handled: it must have added nothing.
        h->dialogs.answers.enqueue({makeImage(QStringLiteral("x.png"))});
        h->model->importImages();
        // The picker answers asynchronously, so the count is polled rather than read at once.
        QTRY_COMPARE(h->model->importedImages()->count(), 1);
        QCOMPARE(h->model->importedImages()->at(0).displayName, QStringLiteral("x"));
        QCOMPARE(h->dialogs.requests.size(), 2);
        QVERIFY(h->model->messages()->isEmpty());
    }

    void clicksSelectAndToggle()
    {
        h->model->addImportedImages({makeImage(QStringLiteral("1.png")), makeImage(QStringLiteral("2.png")),
                                     makeImage(QStringLiteral("3.png"))});
        // All three start out selected by the import.
        const auto &items = h->model->importedImages()->items();
        // A plain click, with toggle false, replaces the selection: only item 3 is left. The
        // toggle on item 1 then makes it {1, 3}.
        h->model->selectImportedImage(items.at(2), false);
        h->model->selectImportedImage(items.at(0), true);
        // selectedImportedImages lists in import order, not click order, so 1 comes before 3
        // though 3 was clicked first.
        QCOMPARE(h->model->selectedImportedImages(), (QList<ImportedImageAsset>{items.at(0), items.at(2)}));
        h->model->selectImportedImage(items.at(2), true);
        QCOMPARE(h->model->selectedImportedImages(), QList<ImportedImageAsset>{items.at(0)});
        h->model->selectImportedImage(items.at(1), true);
        h->model->selectImportedImage(items.at(1), false);
        // Toggling 3 off leaves {1}. Toggling 2 on gives {1, 2}, and a plain click on 2 narrows it
        // to {2}.
        QCOMPARE(h->model->selectedImportedImageIDs(), QSet<QUuid>{items.at(1).id});

        // Copied before removal so the asset's url is still at hand afterwards.
        const ImportedImageAsset second = items.at(1);
        h->model->removeImportedImage(second);
        QCOMPARE(h->model->importedImages()->count(), 2);
        QVERIFY(h->model->selectedImportedImageIDs().isEmpty());
        // Removing takes the image out of the list and its selection, but leaves the file on disk.
        QVERIFY(QFile::exists(second.url.toLocalFile()));
    }

    // ---- bad files ----
    void filesThatAreNoImagesAreLeftOut()
    {
        // A folder and a text file are given .png names, so only their contents show that they are
        // not images.
        QDir(m_dir.path()).mkdir(QStringLiteral("folder.png"));
        QFile text(m_dir.filePath(QStringLiteral("notes.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("this is plain text, not a picture\n");
        text.close();
        const QUrl good = makeImage(QStringLiteral("good.png"));
        h->model->addImportedImages({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("folder.png"))),
                                     QUrl::fromLocalFile(text.fileName()), good,
                                     QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.png"))),
                                     QUrl(QStringLiteral("https://example.com/x.png"))});
        // Of the five inputs, only the real PNG is kept.
        QCOMPARE(h->model->importedImages()->count(), 1);
        QCOMPARE(h->model->importedImages()->at(0).url, good);
        const QStringList lines = h->lastMessage().split(u'\n');
        // One line per rejected input, in input order. The fourth line, for the remote URL, is
        // counted but its text is not compared.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), AppModelTexts::folderNotImage(QStringLiteral("folder.png")));
        QCOMPARE(lines.at(1), AppModelTexts::notAnImage(QStringLiteral("notes.png")));
        // These lines name the file with its extension, unlike the missing-file line in
        // fileDeletedBeforePlacing, which uses the display name b.
        QCOMPARE(lines.at(2), AppModelTexts::imageFileMissing(QStringLiteral("gone.png")));
    }

    void fileDeletedBeforePlacing()
    {
        const QUrl a = makeImage(QStringLiteral("a.png"));
        const QUrl b = makeImage(QStringLiteral("b.png"));
        h->model->addImportedImages({a, b});
        // b disappears after import but before sending, so the import-time check cannot catch it.
        QVERIFY(QFile::remove(b.toLocalFile()));
        QVERIFY(h->submitAndWait(QStringLiteral("place the selected images as a logo")));
        // Only a.png reaches the bridge.
        QCOMPARE(h->bridge.commands.size(), 1);
        const QStringList lines = h->lastMessage().split(u'\n');
        // One line for a's reply and one for the missing b.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1), AppModelTexts::imageFileMissing(QStringLiteral("b")));
        // Still usable.
        QVERIFY(h->submitAndWait(QStringLiteral("undo")));
        // The undo gets through as one more command, so the failed batch left the model able to
        // send.
        QCOMPARE(h->bridge.commands.size(), 2);
    }

    // ---- sending ----
    void emptySelectionMessages()
    {
        // Nothing imported: the result says so and does not count as success. QCoro::waitFor runs
        // the coroutine to its end here.
        const ComputerUseResult none = QCoro::waitFor(h->model->executeImportedImageIntent(ImportedImageIntent::open()));
        QCOMPARE(none.summary, AppModelTexts::noImportedImages);
        QVERIFY(!none.succeeded());
        h->model->addImportedImages({makeImage(QStringLiteral("a.png"))});
        // The import selected the image; this toggle deselects it, leaving an imported but
        // unselected image.
        h->model->selectImportedImage(h->model->importedImages()->at(0), true);
        QVERIFY(h->submitAndWait(QStringLiteral("open the selected image")));
        QCOMPARE(h->lastMessage(), AppModelTexts::noSelectedImages);
        QVERIFY(h->bridge.commands.isEmpty());
    }

    void batchStopsAtTheFirstFailure()
    {
        h->model->addImportedImages({makeImage(QStringLiteral("1.png")), makeImage(QStringLiteral("2.png")),
                                     makeImage(QStringLiteral("3.png"))});
        int n = 0;
        // n counts bridge calls so that only the second one fails.
        h->bridge.reply = [&n](const PhotoshopCommand &) {
            return ++n == 2 ? QStringLiteral("Photoshop: Error: Could not place the file.")
                            : QStringLiteral("Photoshop: Placed selected image");
        };
        QVERIFY(h->submitAndWait(QStringLiteral("place the selected images as a texture overlay")));
        // Three images are selected, but the third is never sent because the second failed.
        QCOMPARE(h->bridge.commands.size(), 2);
        // The batch message joins each reply received, in order, with a newline.
        QCOMPARE(h->lastMessage(), QStringLiteral("Photoshop: Placed selected image\nPhotoshop: Error: Could not place the file."));
        PhotoshopImagePlacementOptions expected = AppModel::imagePlacementOptions(QStringLiteral("texture overlay"));
        // The first image's layer is named after its display name, 1.
        expected.layerName = QStringLiteral("1");
        const QUrl first = h->model->importedImages()->at(0).url;
        QCOMPARE(h->bridge.commands.at(0),
                 PhotoshopCommand::placeImage(first.toLocalFile(), first.toString(QUrl::FullyEncoded), expected));
    }

    void openSendsEachImageInImportOrder()
    {
        // Imported in the order b b, a, so a send in alphabetical order would put a first.
        h->model->addImportedImages({makeImage(QStringLiteral("b b.png")), makeImage(QStringLiteral("a.png"))});
        QVERIFY(h->submitAndWait(QStringLiteral("open the selected images")));
        QCOMPARE(h->bridge.commands.size(), 2);
        const QUrl first = h->model->importedImages()->at(0).url;
        QCOMPARE(h->bridge.commands.at(0),
                 PhotoshopCommand::openImage(first.toLocalFile(), first.toString(QUrl::FullyEncoded)));
        // The space in the file name appears percent-encoded in the URL.
        QVERIFY(h->bridge.commands.at(0).url.contains(QStringLiteral("b%20b.png")));
        // One newline means two reply lines, one per image.
        QCOMPARE(h->lastMessage().count(u'\n'), 1);
    }

private:
    // Shared by every test in this object; see the class comment.
    QTemporaryDir m_dir;
    // Rebuilt in init and dropped in cleanup.
    std::unique_ptr<ModelHarness> h;
};

// Expands to main(), which runs every private slot above as a test.
QTEST_MAIN(TestImportedImages)
#include "tst_importedimages.moc"

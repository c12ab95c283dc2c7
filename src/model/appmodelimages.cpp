// Imported images: the thumbnail list, the words that ask for them, placing
// or opening them in Photoshop one by one; and opening any document through
// a file dialog.
#include "appmodel.h"

#include "filedialogs.h"
#include "modellog.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {
// A plain case-sensitive substring test that stops at the first hit; imagePlacement relies on its
// caller passing text that is already lowercase.
bool containsAny(const QString &s, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *w : words) {
        if (s.contains(QStringView(w)))
            return true;
    }
    return false;
}

// The file URL with "." and ".." folded away; symbolic links stay as they are.
QUrl standardizedFileUrl(const QUrl &url)
{
    // absoluteFilePath resolves relative paths against the current directory before cleaning, so
    // /a/b/../c.png and /a/c.png become the same URL.
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()));
}

QString displayNameOf(const QFileInfo &info)
{
    // Only the last extension goes ("logo.final.png" shows as "logo.final");
    // a name that is all extension (".png") stays whole.
    const QString name = info.fileName();
    // A name without any dot gives -1 and also stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

const QStringList &imageExtensions()
{
    // Built once on first use; both the image filter and the document filter are built from this
    // list.
    static const QStringList extensions = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("psd"), QStringLiteral("psb"),
        QStringLiteral("svg"), QStringLiteral("ico"), QStringLiteral("avif"),
    };
    return extensions;
}

// Turns ["png", "jpg"] into "*.png *.jpg", the space-separated form used inside a name filter.
QString patterns(const QStringList &extensions)
{
    QStringList p;
    for (const QString &e : extensions)
        p << QStringLiteral("*.") + e;
    return p.join(u' ');
}

QString imagesFilter()
{
    return QStringLiteral("Images (%1)").arg(patterns(imageExtensions()));
}

// Why this file cannot be imported as an image, or nothing when it can.
std::optional<QString> importProblem(const QFileInfo &info)
{
    // Folders are checked first, because the isFile test below would otherwise report them as
    // missing.
    if (info.isDir())
        return AppModelTexts::folderNotImage(info.fileName());
    if (!info.isFile() || !info.isReadable())
        return AppModelTexts::imageFileMissing(info.fileName());
    // By content, not by name: a text file called "logo.png" is no image.
    static const QMimeDatabase mimeDatabase;
    // Any detected type whose name does not start with image/, such as text/plain, is rejected.
    const QMimeType type = mimeDatabase.mimeTypeForFile(info.absoluteFilePath(), QMimeDatabase::MatchContent);
    if (!type.name().startsWith(u"image/"))
        return AppModelTexts::notAnImage(info.fileName());
    return std::nullopt;
}
} // namespace

QString AppModelTexts::imageFileMissing(const QString &name)
{
    return QStringLiteral("Image file not found: %1. It may have been moved or deleted.").arg(name);
}

QString AppModelTexts::notAnImage(const QString &name)
{
    return QStringLiteral("Skipped %1: it is not an image file.").arg(name);
}

QString AppModelTexts::folderNotImage(const QString &name)
{
    return QStringLiteral("Skipped %1: it is a folder, not an image.").arg(name);
}

FileDialogRequest AppModel::imagePickerRequest()
{
    FileDialogRequest r;
    // The title and the accept button share the Add Images label, and several files may be chosen
    // at once.
    r.title = AppModelTexts::addImagesButton;
    r.acceptLabel = AppModelTexts::addImagesButton;
    r.nameFilters = {imagesFilter()};
    r.multipleSelection = true;
    return r;
}

FileDialogRequest AppModel::documentPickerRequest()
{
    FileDialogRequest r;
    r.title = AppModelTexts::openInPhotoshopButton;
    r.acceptLabel = AppModelTexts::openInPhotoshopButton;
    // pdf is added to the image list so that the first filter offers every supported kind; the
    // narrower filters follow it, and only one file may be chosen.
    QStringList all = imageExtensions();
    all << QStringLiteral("pdf");
    r.nameFilters = {QStringLiteral("Documents (%1)").arg(patterns(all)), imagesFilter(),
                     QStringLiteral("PDF (*.pdf)"), QStringLiteral("Photoshop (*.psd *.psb)"),
                     QStringLiteral("TIFF (*.tif *.tiff)")};
    r.multipleSelection = false;
    return r;
}

// ---------------------------------------------------------------------------
// The thumbnail list

void AppModel::importImages()
{
    // Without a file dialog service, the request is answered in the conversation rather than
    // ignored.
    if (!m_services.fileDialogs) {
        appendMessage(ConversationRole::assistant, AppModelTexts::noFileDialog);
        return;
    }
    // The dialog may answer after the model is gone, so the callback holds a QPointer and checks
    // it; an empty choice adds nothing.
    const QPointer<AppModel> self(this);
    m_services.fileDialogs->chooseFiles(imagePickerRequest(), [self](const QList<QUrl> &chosen) {
        if (self && !chosen.isEmpty())
            self->addImportedImages(chosen);
    });
}

void AppModel::addImportedImages(const QList<QUrl> &urls)
{
    // Existing rows are standardized too, so a file imported earlier under another spelling of its
    // path is recognized.
    QSet<QString> known;
    for (const ImportedImageAsset &image : m_importedImages->items())
        known.insert(standardizedFileUrl(image.url).toLocalFile());

    QList<ImportedImageAsset> added;
    QStringList problems;
    for (const QUrl &url : urls) {
        // A URL that is not a local file is reported as not an image, using its display form.
        if (!url.isLocalFile()) {
            problems << AppModelTexts::notAnImage(url.toDisplayString());
            continue;
        }
        const QUrl standardized = standardizedFileUrl(url);
        const QString path = standardized.toLocalFile();
        // Known paths, including repeats within this same batch once they have been accepted, are
        // skipped without any message.
        if (known.contains(path))
            continue;
        const QFileInfo info(path);
        if (const auto problem = importProblem(info)) {
            problems << *problem;
            continue;
        }
        // Recorded only after passing importProblem, so a rejected path that appears twice is
        // checked and reported twice.
        known.insert(path);
        ImportedImageAsset asset;
        asset.url = standardized;
        asset.displayName = displayNameOf(info);
        added << asset;
    }
    // The selection becomes exactly the new rows; for example, choosing a.png (already imported)
    // and b.png selects only b. If nothing new was added, the previous selection stays.
    if (!added.isEmpty()) {
        m_importedImages->append(added);
        QSet<QUuid> ids;
        for (const ImportedImageAsset &a : std::as_const(added))
            ids.insert(a.id);
        setSelectedImportedImageIDs(ids);
    }
    // All problems go into one assistant message, one per line.
    if (!problems.isEmpty())
        appendMessage(ConversationRole::assistant, problems.join(u'\n'));
}

void AppModel::selectImportedImage(const ImportedImageAsset &image, bool extendingSelection)
{
    // A plain click selects only this image; an extending click toggles it, removing it when
    // selected and adding it otherwise.
    if (!extendingSelection) {
        setSelectedImportedImageIDs({image.id});
        return;
    }
    QSet<QUuid> ids = m_selectedImportedImageIDs;
    if (!ids.remove(image.id))
        ids.insert(image.id);
    setSelectedImportedImageIDs(ids);
}

void AppModel::removeImportedImage(const ImportedImageAsset &image)
{
    // The id is also dropped from the selection, so the selection keeps no id without a row.
    m_importedImages->removeAll(image.id);
    QSet<QUuid> ids = m_selectedImportedImageIDs;
    ids.remove(image.id);
    setSelectedImportedImageIDs(ids);
}

// ---------------------------------------------------------------------------
// Words

std::optional<ImportedImageIntent> AppModel::importedImageIntent(const QString &prompt)
{
    // Matching uses substrings of the lowercase prompt with no word boundaries, so "photographs"
    // also contains "photo".
    const QString s = prompt.toLower();
    // "photo", "image" and "picture" cover their plurals and the "selected",
    // "imported" and "uploaded" forms.
    if (!containsAny(s, {u"photo", u"image", u"picture"}))
        return std::nullopt;
    // Place words win over open words: "open the logo image" yields place because "logo" is tested
    // first. imagePlacementOptions gets the original prompt and lowercases it itself.
    if (containsAny(s, {u"place", u"layer", u"overlay", u"logo", u"background", u"texture", u"add to document",
                        u"add to canvas"}))
        return ImportedImageIntent::place(imagePlacementOptions(prompt));
    // A prompt that names an image but matches neither list yields no intent.
    if (containsAny(s, {u"open", u"working image", u"use", u"send"}))
        return ImportedImageIntent::open();
    return std::nullopt;
}

PhotoshopImagePlacement AppModel::imagePlacement(const QString &text)
{
    // Tested in this order, so when several corner phrases appear the first matching group wins;
    // no match gives center.
    if (containsAny(text, {u"top right", u"upper right"}))
        return PhotoshopImagePlacement::topRight;
    if (containsAny(text, {u"top left", u"upper left"}))
        return PhotoshopImagePlacement::topLeft;
    if (containsAny(text, {u"bottom right", u"lower right"}))
        return PhotoshopImagePlacement::bottomRight;
    if (containsAny(text, {u"bottom left", u"lower left"}))
        return PhotoshopImagePlacement::bottomLeft;
    return PhotoshopImagePlacement::center;
}

PhotoshopImagePlacementOptions AppModel::imagePlacementOptions(const QString &text)
{
    const QString s = text.toLower();
    const bool logo = s.contains(u"logo");
    // Example: "place the logo as an overlay" gives top right, soft light at 55 percent opacity,
    // scale 25 percent, and no move to the back.
    PhotoshopImagePlacementOptions o;
    o.placement = imagePlacement(s);
    // A logo with no corner named goes to the top right instead of the center; an explicitly named
    // corner is kept.
    if (logo && o.placement == PhotoshopImagePlacement::center)
        o.placement = PhotoshopImagePlacement::topRight;
    // Overlay or texture means soft light at 55 percent opacity; other prompts keep the default
    // blend and opacity.
    if (containsAny(s, {u"overlay", u"texture"})) {
        o.blendMode = PhotoshopBlendMode::softLight;
        o.opacity = 55;
    }
    if (logo)
        o.scalePercent = 25;
    // "background" anywhere in the prompt sends the placed layer to the back.
    o.moveToBack = s.contains(u"background");
    return o;
}

// ---------------------------------------------------------------------------
// Photoshop

QCoro::Task<ComputerUseResult> AppModel::executeImportedImageIntent(ImportedImageIntent intent)
{
    // Passes itself as a QPointer so that the coroutine can see whether the model was destroyed
    // across its awaits.
    return doExecuteImportedImageIntent(QPointer<AppModel>(this), std::move(intent));
}

QCoro::Task<ComputerUseResult> AppModel::doExecuteImportedImageIntent(QPointer<AppModel> self,
                                                                     ImportedImageIntent intent)
{
    // With no model there is nothing to act on, so the result is a failure.
    if (!self)
        co_return ComputerUseResult{AppModelTexts::noImportedImages, std::nullopt, OutcomeStatus::failed};
    const QList<ImportedImageAsset> selected = self->selectedImportedImages();
    if (selected.isEmpty()) {
        // The failure text tells an empty list apart from a list where nothing is selected.
        const QString summary = self->m_importedImages->isEmpty() ? AppModelTexts::noImportedImages
                                                                   : AppModelTexts::noSelectedImages;
        co_return ComputerUseResult{summary, std::nullopt, OutcomeStatus::failed};
    }

    // The service is copied into a local before any await, so the loop still has it even if the
    // model goes away mid-batch.
    const MacComputerUseService computerUse = self->m_services.computerUse;
    QStringList lines;
    OutcomeStatus status = OutcomeStatus::ok;
    // Images are sent one at a time in import order, and each summary becomes one line of the
    // combined result.
    for (const ImportedImageAsset &image : selected) {
        const QString path = image.url.toLocalFile();
        // A file deleted or moved since it was imported is reported here
        // rather than as Photoshop's less clear error.
        if (!QFileInfo(path).isFile()) {
            // A missing file fails the batch and stops it; the lines from earlier images stay in
            // the result.
            lines << AppModelTexts::imageFileMissing(image.displayName);
            status = OutcomeStatus::failed;
            break;
        }
        // Each command carries both the local path and the fully encoded URL.
        const QString url = image.url.toString(QUrl::FullyEncoded);
        PhotoshopCommand command = PhotoshopCommand::openImage(path, url);
        if (intent.kind == ImportedImageIntent::Kind::place) {
            // Each placed layer is named after its image; the shared options are copied so that
            // one image's name is not carried into the next.
            PhotoshopImagePlacementOptions options = intent.options;
            options.layerName = image.displayName;
            command = PhotoshopCommand::placeImage(path, url, options);
        }
        const ComputerUseResult result = co_await computerUse.executePhotoshopCommand(std::move(command));
        lines << result.summary;
        // The status is the first non-ok result and is not overwritten later; for example, failed
        // followed by ok stays failed.
        if (status == OutcomeStatus::ok)
            status = result.status;
        // A summary that isBatchStopSummary accepts ends the loop early; its line has already been
        // added.
        if (isBatchStopSummary(result.summary))
            break;
    }
    co_return ComputerUseResult{lines.join(u'\n'), std::nullopt, status};
}

QCoro::Task<> AppModel::runImportedImageIntent(QPointer<AppModel> self, ImportedImageIntent intent)
{
    // The result is reported back only if the model still exists after the wait.
    const ComputerUseResult result = co_await doExecuteImportedImageIntent(self, std::move(intent));
    if (self)
        self->finishTypedResult(result);
}

void AppModel::openPhotoshopDocument()
{
    // Unlike importImages, this path belongs to a request, so it also ends that request as failed.
    if (!m_services.fileDialogs) {
        appendMessage(ConversationRole::assistant, AppModelTexts::noFileDialog);
        endRequest(OutcomeStatus::failed);
        return;
    }
    const QPointer<AppModel> self(this);
    m_services.fileDialogs->chooseFiles(documentPickerRequest(), [self](const QList<QUrl> &chosen) {
        if (!self)
            return;
        // Cancelling the picker ends the request as ok, with no message.
        if (chosen.isEmpty()) {
            self->endRequest(OutcomeStatus::ok);
            return;
        }
        // Only the first chosen file is opened, and its coroutine runs under guard.
        guard(self, runOpenDocument(self, chosen.constFirst()));
    });
}

QCoro::Task<> AppModel::runOpenDocument(QPointer<AppModel> self, QUrl url)
{
    const MacComputerUseService computerUse = self->m_services.computerUse;
    const ComputerUseResult result = co_await computerUse.executePhotoshopCommand(
        PhotoshopCommand::openImage(url.toLocalFile(), url.toString(QUrl::FullyEncoded)));
    // The result goes to finishTypedResult only if the model survived the wait.
    if (self)
        self->finishTypedResult(result);
}

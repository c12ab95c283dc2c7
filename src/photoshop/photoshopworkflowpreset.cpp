/*
 * Recognises workflow-preset requests in free text, expands the chosen preset into a list of
 * Photoshop commands, and runs that list through a PhotoshopBridge. A request must first contain a
 * general workflow word. Then the first phrase group with a matching phrase names the preset, and
 * preset() finds that name in the definition table and calls its builder with the first number and
 * the quoted text of the original request. executePhotoshopWorkflowPreset sends the commands one
 * after another and, when two or more succeeded, asks the bridge to record them as one undo step.
 */
#include "photoshopworkflowpreset.h"

#include <algorithm>

#include "photoshopcommandparser.h"

#include <QPointer>

#include <functional>
#include <span>

namespace {

using C = PhotoshopCommand;
using Case = PhotoshopCommandCase;

// What a preset may take from the request: its first number and quoted text.
struct PresetInput {
    // Taken from the whole request, so any number in it counts: 'soft glow 25' blurs by 25 instead
    // of the default 18.
    std::optional<double> number;
    // Holds whatever PhotoshopCommandParser::quotedText finds in the request; only Text Overlay
    // reads it.
    std::optional<QString> quoted;
};

struct PresetDefinition {
    QString name;
    // Called once per request to build a fresh command list; builders that ignore their input
    // always return the same steps.
    std::function<QList<PhotoshopCommand>(const PresetInput &)> commands;
};

// The presets in catalogue order of the preset table.
const std::vector<PresetDefinition> &presetDefinitions()
{
    // Built once on first use. These names are the keys that phraseGroups() and preset() look up
    // by exact, case-sensitive comparison, so a renamed entry must be renamed there too.
    static const std::vector<PresetDefinition> presets = {
        {QStringLiteral("Portrait Retouch"), [](const PresetInput &) {
             return QList<C>{C(Case::portraitRetouch)};
         }},
        {QStringLiteral("Pro Retouch Stack"), [](const PresetInput &in) {
             // Without a number in the request the frequency separation uses 8.
             return QList<C>{C::frequencySeparation(in.number.value_or(8)), C(Case::dodgeAndBurn),
                             C(Case::eyeBrighten), C(Case::teethWhitening), C(Case::shineReduction)};
         }},
        {QStringLiteral("Skin Polish"), [](const PresetInput &in) {
             return QList<C>{C::skinSmoothing(in.number.value_or(6)), C(Case::blemishCleanup),
                             C(Case::shineReduction)};
         }},
        {QStringLiteral("Beauty Details"), [](const PresetInput &) {
             return QList<C>{C(Case::eyeBrighten), C(Case::teethWhitening)};
         }},
        {QStringLiteral("Skin Smoothing"), [](const PresetInput &in) {
             return QList<C>{C::skinSmoothing(in.number.value_or(6))};
         }},
        {QStringLiteral("Eye Brighten"), [](const PresetInput &) { return QList<C>{C(Case::eyeBrighten)}; }},
        {QStringLiteral("Teeth Whitening"), [](const PresetInput &) { return QList<C>{C(Case::teethWhitening)}; }},
        {QStringLiteral("Blemish Cleanup"), [](const PresetInput &) { return QList<C>{C(Case::blemishCleanup)}; }},
        {QStringLiteral("Shine Reduction"), [](const PresetInput &) { return QList<C>{C(Case::shineReduction)}; }},
        {QStringLiteral("Frequency Separation"), [](const PresetInput &in) {
             return QList<C>{C::frequencySeparation(in.number.value_or(8))};
         }},
        {QStringLiteral("Dodge and Burn"), [](const PresetInput &) { return QList<C>{C(Case::dodgeAndBurn)}; }},
        {QStringLiteral("Soft Glow"), [](const PresetInput &in) {
             // 'soft glow 25' yields: duplicate the active layer, blur it by 25, blend it in soft
             // light, and set its opacity to 55.
             return QList<C>{C(Case::duplicateActiveLayer), C::gaussianBlur(in.number.value_or(18)),
                             C::setBlendMode(PhotoshopBlendMode::softLight), C::setLayerOpacity(55)};
         }},
        {QStringLiteral("Cinematic Grade"), [](const PresetInput &) {
             // Fixed values; no number or quoted text from the request changes this grade.
             return QList<C>{C::brightnessContrast(-4, 18), C::hueSaturation(std::nullopt, -8, std::nullopt),
                             C::vibrance(18), C::exposure(-0.15)};
         }},
        {QStringLiteral("Matte Film"), [](const PresetInput &) {
             return QList<C>{C::brightnessContrast(-8, 12), C::hueSaturation(std::nullopt, -14, std::nullopt),
                             C::vibrance(10), C::exposure(-0.1), C(Case::vignette)};
         }},
        {QStringLiteral("Clean Product Pop"), [](const PresetInput &) {
             return QList<C>{C::brightnessContrast(8, 20), C::vibrance(22), C(Case::sharpen)};
         }},
        {QStringLiteral("Moody Black And White"), [](const PresetInput &) {
             return QList<C>{C(Case::blackAndWhite), C::brightnessContrast(4, 28), C::vibrance(-20)};
         }},
        {QStringLiteral("Vintage Fade"), [](const PresetInput &) {
             return QList<C>{C::brightnessContrast(8, -10), C::hueSaturation(std::nullopt, -18, std::nullopt),
                             C::vibrance(-8), C::exposure(0.08)};
         }},
        {QStringLiteral("Subject Mask"), [](const PresetInput &) {
             return QList<C>{C(Case::selectSubject), C(Case::addLayerMask), C(Case::deselect)};
         }},
        {QStringLiteral("Cleanup Prep"), [](const PresetInput &) {
             return QList<C>{C(Case::duplicateActiveLayer), C::renameActiveLayer(QStringLiteral("Retouch Prep")),
                             C(Case::convertToSmartObject)};
         }},
        {QStringLiteral("Retouch Workspace"), [](const PresetInput &) {
             return QList<C>{C(Case::duplicateActiveLayer), C::renameActiveLayer(QStringLiteral("Retouch Base")),
                             C(Case::convertToSmartObject), C::setLayerColorLabel(PhotoshopLayerColorLabel::violet)};
         }},
        {QStringLiteral("Text Overlay"), [](const PresetInput &in) {
             // 'watermark "Sale" 96' gives a text layer reading Sale with 96 as the second
             // argument; without them the builder uses 'Watermark' and 120.
             return QList<C>{C::createTextLayer(in.quoted.value_or(QStringLiteral("Watermark")), in.number.value_or(120)),
                             C::setTextColor(PhotoshopColor::white), C::alignLayer(PhotoshopLayerAlignment::center),
                             C(Case::addDropShadow), C::setLayerOpacity(80)};
         }},
    };
    return presets;
}

// One preset together with the phrases that select it; preset must be a name in
// presetDefinitions().
struct PhraseGroup {
    std::vector<QStringView> phrases;
    QString preset;
};

// Tested in this order; the first group with a phrase in the text decides.
const std::vector<PhraseGroup> &phraseGroups()
{
    // Order matters because phrases match as substrings: 'cinematic black and white preset'
    // reaches the Cinematic Grade group before the black-and-white one.
    static const std::vector<PhraseGroup> groups = {
        {{u"retouch this photo", u"retouch photo", u"retouch this portrait", u"retouch portrait",
          u"portrait retouch", u"make the portrait look polished", u"polish this portrait", u"polish this photo"},
         QStringLiteral("Portrait Retouch")},
        {{u"pro retouch stack", u"professional retouch stack", u"advanced retouch", u"full retouch stack"},
         QStringLiteral("Pro Retouch Stack")},
        {{u"skin polish", u"polish skin", u"clean portrait skin"}, QStringLiteral("Skin Polish")},
        {{u"beauty details", u"enhance facial details", u"enhance face details"}, QStringLiteral("Beauty Details")},
        {{u"smooth skin", u"skin smoothing", u"soften skin", u"even out skin"}, QStringLiteral("Skin Smoothing")},
        {{u"make eyes brighter", u"brighten eyes", u"brighten the eyes", u"enhance eyes"},
         QStringLiteral("Eye Brighten")},
        {{u"whiten teeth", u"whiten the teeth", u"make teeth whiter", u"brighten teeth"},
         QStringLiteral("Teeth Whitening")},
        {{u"clean blemishes", u"clean up blemishes", u"remove blemishes", u"blemish cleanup", u"clean skin"},
         QStringLiteral("Blemish Cleanup")},
        {{u"reduce shine", u"reduce skin shine", u"reduce forehead shine", u"remove shine", u"tone down shine"},
         QStringLiteral("Shine Reduction")},
        {{u"frequency separation", u"separate frequencies"}, QStringLiteral("Frequency Separation")},
        {{u"dodge and burn", u"dodge & burn", u"d&b"}, QStringLiteral("Dodge and Burn")},
        {{u"soft glow", u"glow effect", u"dreamy glow"}, QStringLiteral("Soft Glow")},
        {{u"cinematic", u"cinema grade", u"film grade"}, QStringLiteral("Cinematic Grade")},
        {{u"matte film", u"matte grade", u"muted film", u"soft matte"}, QStringLiteral("Matte Film")},
        {{u"clean product pop", u"product pop", u"make product pop", u"crisp product"},
         QStringLiteral("Clean Product Pop")},
        {{u"black and white", u"black & white", u"b&w", u"mono"}, QStringLiteral("Moody Black And White")},
        {{u"vintage fade", u"faded vintage", u"retro fade"}, QStringLiteral("Vintage Fade")},
        {{u"subject mask", u"mask subject", u"select subject and mask"}, QStringLiteral("Subject Mask")},
        {{u"cleanup prep", u"prep for cleanup", u"retouch prep"}, QStringLiteral("Cleanup Prep")},
        {{u"retouch workspace", u"setup retouch workspace", u"prepare retouch workspace"},
         QStringLiteral("Retouch Workspace")},
        {{u"watermark", u"text overlay"}, QStringLiteral("Text Overlay")},
    };
    return groups;
}

// Gate checked before any phrase group: the normalized text must contain one of these. Many group
// phrases are missing here, so a bare 'black and white' or 'cinematic' is rejected, while 'black
// and white preset' passes through 'preset'.
constexpr QStringView workflowIntent[] = {
    u"grade", u"glow", u"workflow", u"preset", u"recipe", u"effect", u"watermark", u"text overlay",
    u"subject mask", u"cleanup prep", u"retouch prep", u"retouch", u"portrait", u"smooth skin",
    u"skin smoothing", u"soften skin", u"eyes brighter", u"brighten eyes", u"whiten teeth", u"teeth whiter",
    u"blemish", u"reduce shine", u"skin shine", u"forehead shine", u"frequency separation",
    u"separate frequencies", u"dodge and burn", u"dodge & burn", u"d&b", u"pro retouch stack", u"skin polish",
    u"beauty details", u"matte film", u"product pop", u"vintage fade", u"retouch workspace",
};

// A catalogue request needs a word from each of these two lists, matched as substrings: 'show
// presets' qualifies, 'show layers' does not.
constexpr QStringView catalogVerbs[] = {u"show", u"list", u"what", u"available"};
constexpr QStringView catalogNouns[] = {u"preset", u"recipe", u"workflow"};

// Substring, not whole-word, matching: 'mono' also hits 'monochrome'. The template accepts both
// the constexpr arrays and the phrase vectors.
template <typename Phrases>
bool containsAny(const QString &text, const Phrases &phrases)
{
    for (QStringView p : phrases) {
        if (text.contains(p))
            return true;
    }
    return false;
}

PhotoshopCommand undoGroupCommand(const QString &label, int steps)
{
    return PhotoshopCommand::recordUndoSteps(label, steps);
}

} // namespace

bool PhotoshopWorkflowPresetParser::isCatalogRequest(const QString &text)
{
    // Both word lists are matched against the normalized text, not the raw request.
    const QString n = PhotoshopCommandParser::normalized(text);
    return containsAny(n, catalogVerbs) && containsAny(n, catalogNouns);
}

std::optional<PhotoshopWorkflowPreset> PhotoshopWorkflowPresetParser::parse(const QString &text)
{
    const QString n = PhotoshopCommandParser::normalized(text);
    // Without an intent word no preset is chosen, even when a group phrase would match.
    if (!containsAny(n, workflowIntent))
        return std::nullopt;
    // The first group in table order with any matching phrase decides; later groups are not
    // consulted.
    for (const PhraseGroup &group : phraseGroups()) {
        if (containsAny(n, group.phrases))
            return preset(group.preset, text);
    }
    return std::nullopt;
}

QString PhotoshopWorkflowPresetParser::catalogText()
{
    return QStringLiteral(
        "# Photoshop Presets\n"
        "\n"
        "## Portrait Retouching\n"
        "- Natural Portrait Retouch: balanced retouch setup for portraits.\n"
        "- Pro Retouch Stack: frequency separation, dodge and burn, eyes, teeth, and shine controls.\n"
        "- Skin Polish: skin smoothing, blemish cleanup, and shine reduction.\n"
        "- Beauty Details: eye brightening and teeth whitening.\n"
        "- Frequency Separation: professional texture/tone separation.\n"
        "- Dodge and Burn: paint-ready non-destructive dodge and burn layers.\n"
        "\n"
        "## Color And Effects\n"
        "- Cinematic Grade: contrast, saturation, vibrance, and exposure shaping.\n"
        "- Matte Film: softer contrast, muted color, and subtle vignette.\n"
        "- Clean Product Pop: crisp contrast, vibrance, and sharpening.\n"
        "- Moody Black And White: monochrome conversion with stronger contrast.\n"
        "- Soft Glow: duplicate, blur, soft-light blend, and opacity.\n"
        "- Vintage Fade: warm faded contrast with lower saturation.\n"
        "\n"
        "## Production Prep\n"
        "- Cleanup Prep: duplicate, rename, and convert the active layer to a smart object.\n"
        "- Retouch Workspace: cleanup prep plus layer color labeling.\n"
        "- Subject Mask: select subject, add a mask, and clear the selection.\n"
        "- Text Overlay: centered white text with shadow and opacity.");
}

// Names in the table order of presetDefinitions().
QStringList PhotoshopWorkflowPresetParser::presetNames()
{
    QStringList names;
    for (const PresetDefinition &d : presetDefinitions())
        names.append(d.name);
    return names;
}

std::optional<PhotoshopWorkflowPreset> PhotoshopWorkflowPresetParser::preset(const QString &name,
                                                                             const QString &request)
{
    for (const PresetDefinition &d : presetDefinitions()) {
        // Exact, case-sensitive name match; an unknown name falls through to nullopt.
        if (d.name != name)
            continue;
        PresetInput in;
        const QList<double> numbers = PhotoshopCommandParser::allNumbers(request);
        // Only the first number is used; with none, each builder falls back to its own default.
        if (!numbers.isEmpty())
            in.number = numbers.first();
        in.quoted = PhotoshopCommandParser::quotedText(request);
        return PhotoshopWorkflowPreset{d.name, d.commands(in)};
    }
    return std::nullopt;
}

QCoro::Task<ComputerUseResult> executePhotoshopWorkflowPreset(PhotoshopBridge &bridge, PhotoshopWorkflowPreset preset)
{
    // The bridge lives for the whole run in the application; a test may drop
    // it early, and then the remaining steps simply cannot reach Photoshop.
    QPointer<PhotoshopBridge> guard(&bridge);

    // One summary line per step that was attempted, in order.
    QStringList lines;
    // The preset's status is that of its first step that did not succeed.
    OutcomeStatus status = OutcomeStatus::ok;
    // Only steps that really ran go into the undo group: one "undo" must not
    // step back past the preset (a skipped or failed step made no history state).
    int ran = 0;
    for (const PhotoshopCommand &command : std::as_const(preset.commands)) {
        // Result a step keeps when the bridge is already gone: not connected, without anything
        // being sent.
        ComputerUseResult step{PhotoshopTexts::notConnectedHelp, std::nullopt, OutcomeStatus::notConnected};
        if (guard)
            step = co_await guard->execute(command);
        lines.append(step.summary);
        if (step.succeeded())
            ++ran;
        else if (status == OutcomeStatus::ok)
            status = step.status;
        // Stops after the bridge disappears or after a step whose summary isBatchStopSummary
        // flags; later steps are not attempted and add no line.
        if (!guard || isBatchStopSummary(step.summary))
            break;
    }

    // One "undo" in the plug-in then steps back the whole preset. Steps
    // through the history ("undo three times") are no edits to group: a
    // group recorded after them would fold older states into one.
    const bool walksHistory = std::any_of(preset.commands.cbegin(), preset.commands.cend(), [](const PhotoshopCommand &c) {
        return c.kind == PhotoshopCommandCase::undo || c.kind == PhotoshopCommandCase::redo;
    });
    // Example: five steps, one failing without stopping the loop, give ran = 4 and a request to
    // group four undo steps under the preset's name. A single successful step is already one
    // history state. The grouping result goes into neither the lines nor the status.
    if (ran >= 2 && guard && !walksHistory)
        co_await guard->execute(undoGroupCommand(preset.name, ran));

    // Summaries joined by newlines; the status stays ok only when every attempted step succeeded.
    co_return ComputerUseResult{lines.join(u'\n'), std::nullopt, status};
}

QStringList PhotoshopWorkflowPresetParser::vocabularyPhrases()
{
    // Every phrase from the groups first, then the intent, verb and noun words.
    QStringList out;
    for (const PhraseGroup &group : phraseGroups()) {
        for (QStringView p : group.phrases)
            out.append(p.toString());
    }
    // std::span gives the three arrays of different lengths one type, so a single loop covers
    // them.
    for (const auto &list : {std::span<const QStringView>(workflowIntent), std::span<const QStringView>(catalogVerbs),
                             std::span<const QStringView>(catalogNouns)}) {
        for (QStringView p : list)
            out.append(p.toString());
    }
    // Keeps the first occurrence, so 'watermark', present both as a group phrase and as an intent
    // word, appears once at its group position.
    out.removeDuplicates();
    return out;
}

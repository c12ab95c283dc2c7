/*
 * Turns a typed request into a ComputerUseCommand for working with apps and web pages: inspecting
 * the UI, opening or closing addresses, web searches, focusing or clicking named elements, key
 * presses and typing text. parse tries the forms in a fixed order and the first match wins, so
 * earlier, more specific forms shadow later ones. Steps joined by a separator become a two-step
 * sequence, either an address followed by a page action or two single commands, and a depth
 * counter bounds how far compound parsing recurses. Names that PhotoshopCommandParser claims as
 * picture vocabulary are left to that parser.
 */
#include "appinteractioncommandparser.h"

#include "applaunchcommandparser.h"
#include "computerusetext.h"
#include "musiccommandparser.h"
#include "photoshopcommandparser.h"

using namespace ComputerUseText;

namespace {
// A prefix match taken from the text as typed, at the same positions.
QStringView restAfter(const QString &t, qsizetype prefixLength)
{
    // Prefixes are matched on the lowercased copy and cut from the original by the same count, so
    // the rest keeps its case, e.g. "Search Cats" after "search " gives "Cats".
    return QStringView(t).mid(prefixLength);
}
} // namespace

std::optional<ComputerUseCommand> AppInteractionCommandParser::parse(const QString &s)
{
    // The public entry starts at depth 0.
    return parse(s, 0);
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::parse(const QString &s, int depth)
{
    // t keeps the original case for the text that is extracted, while l is used only for matching.
    const QString t = s.trimmed();
    const QString l = lower(t);

    // These are substring checks, so "please inspect screen now" matches too; a bare "inspect"
    // must be the whole text.
    if (l.contains(QStringLiteral("inspect screen")) || l.contains(QStringLiteral("inspect ui"))
        || l.contains(QStringLiteral("show elements")) || l == QStringLiteral("inspect"))
        return ComputerUseCommand::inspectUI();
    // Address-plus-action sequences are tried before general compounds, so the step after an
    // address is read with postURLAction's forms.
    if (auto seq = parseURLActionSequence(t))
        return seq;
    if (auto compound = parseCompound(t, depth))
        return compound;
    static const QStringList documentWords = {QStringLiteral("new document"), QStringLiteral("blank document"),
                                              QStringLiteral("create document"), QStringLiteral("create a document")};
    // Any of these phrases anywhere in the text produces a new-document command, ahead of every
    // address and typing form.
    if (containsAny(l, documentWords))
        return ComputerUseCommand::createPagesDocument();
    // Tried before webURL, which also finds addresses inside a sentence and would read this one as
    // something to open.
    if (auto site = closeWebsiteURL(t))
        return ComputerUseCommand::closeWebsite(*site);
    static const QStringList closeTab = {QStringLiteral("close tab"), QStringLiteral("close the tab"),
                                         QStringLiteral("close this tab"), QStringLiteral("close current tab"),
                                         QStringLiteral("close the current tab")};
    // Only an exact whole-text match counts; "close tab please" does not match.
    if (closeTab.contains(l))
        return ComputerUseCommand::closeActiveTab();
    if (auto address = webURL(t))
        return ComputerUseCommand::openURL(*address);
    // Search words are matched anywhere in the text, so this comes after the address forms.
    if (auto query = webSearchQuery(t))
        return ComputerUseCommand::searchWeb(*query);
    if (auto focus = focusCommand(t, l))
        return focus;
    if (auto click = clickCommand(t, l))
        return click;
    // When a press prefix is present but KeyboardKey::parse finds no key, the later typing forms
    // are still tried.
    if (auto key = keyPress(t))
        return ComputerUseCommand::pressKey(*key);
    // Typing into a named field is tried before plain typing, so the field in "type X into Y" is
    // not swallowed as text.
    if (auto typed = typedTextIntoField(t))
        return typed;
    if (auto typed = typeCommand(t, l))
        return typed;
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::focusCommand(const QString &t, const QString &l)
{
    // Each matching prefix is tried in turn; when the rest is empty or names something in the
    // picture, the next prefix gets its chance.
    for (const QString &prefix : focusPrefixes()) {
        if (!l.startsWith(prefix))
            continue;
        const QString name = stripFieldTargetSuffixes(stripMatchingQuotes(punctuationTrimmed(restAfter(t, prefix.size()))));
        // "select the subject" selects in the picture; no field is named.
        if (!name.isEmpty() && !PhotoshopCommandParser::namesPictureVocabulary(name))
            return ComputerUseCommand::focusField(name);
    }
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::clickCommand(const QString &t, const QString &l)
{
    for (const QString &prefix : clickPrefixes()) {
        if (!l.startsWith(prefix))
            continue;
        const QString name = stripClickTargetSuffixes(stripMatchingQuotes(punctuationTrimmed(restAfter(t, prefix.size()))));
        if (!name.isEmpty() && !PhotoshopCommandParser::namesPictureVocabulary(name))
            return ComputerUseCommand::clickElement(name);
    }
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::typeCommand(const QString &t, const QString &l)
{
    for (const QString &prefix : typePrefixes()) {
        if (!l.startsWith(prefix))
            continue;
        // The rest is only trimmed here, not punctuation-trimmed, so typed text keeps its final
        // punctuation.
        const QString text = stripMatchingQuotes(restAfter(t, prefix.size()).trimmed());
        // "type Summer Sale in big letters" puts text on the picture.
        if (!text.isEmpty() && !PhotoshopCommandParser::parse(t))
            return ComputerUseCommand::typeText(text);
    }
    return std::nullopt;
}

std::optional<QString> AppInteractionCommandParser::closeWebsiteURL(const QString &t)
{
    // Without anything URL-like in the whole text, no prefix needs checking.
    if (!isURLLike(t))
        return std::nullopt;
    const QString l = lower(t);
    // Longer prefixes come before "close ", so "close website x.com" yields "x.com" rather than
    // "website x.com".
    for (const char *prefix : {"close website ", "close web site ", "close url ", "close tab for ",
                               "close the tab for ", "close "}) {
        const QLatin1StringView p(prefix);
        if (!l.startsWith(p))
            continue;
        const QString rest = punctuationTrimmed(restAfter(t, p.size()));
        if (!rest.isEmpty() && isURLLike(rest))
            return rest;
    }
    return std::nullopt;
}

std::optional<QString> AppInteractionCommandParser::webURL(const QString &t)
{
    if (!isURLLike(t))
        return std::nullopt;
    const QString l = lower(t);
    for (const QString &prefix : urlPrefixes()) {
        // indexOf instead of startsWith: the prefix may sit mid-sentence, and the address runs
        // from after it to the earliest step separator.
        const qsizetype i = l.indexOf(prefix);
        if (i < 0)
            continue;
        const qsizetype start = i + prefix.size();
        qsizetype end = t.size();
        // The separator with the smallest index ends the address, whatever order the separators
        // are listed in.
        for (const QString &sep : stepSeparators()) {
            const qsizetype j = l.indexOf(sep, start);
            if (j >= 0 && j < end)
                end = j;
        }
        // The address itself must look like one: in "Open Photoshop." the dot
        // ends the sentence and no web page is named.
        const QString address = punctuationTrimmed(QStringView(t).mid(start, end - start));
        if (!address.isEmpty() && isURLLike(address))
            return address;
    }
    return std::nullopt;
}

std::optional<QString> AppInteractionCommandParser::webSearchQuery(const QString &t)
{
    const QString l = lower(t);
    // Longer prefixes come first, so "search google for cats" gives "cats" rather than "google for
    // cats"; matches are found anywhere in the text.
    for (const char *prefix : {"search google for ", "google ", "search the web for ", "search web for ",
                               "web search for ", "search for ", "search "}) {
        const QLatin1StringView p(prefix);
        const qsizetype i = l.indexOf(p);
        if (i < 0)
            continue;
        const QString query = punctuationTrimmed(restAfter(t, i + p.size()));
        if (!query.isEmpty())
            return query;
    }
    return std::nullopt;
}

std::optional<KeyboardKey> AppInteractionCommandParser::keyPress(const QString &t)
{
    const QString l = lower(t);
    // The forms with "the" come first, so the article does not become part of the key name.
    for (const char *prefix : {"press the ", "press ", "hit the ", "hit "}) {
        const QLatin1StringView p(prefix);
        if (l.startsWith(p))
            return KeyboardKey::parse(punctuationTrimmed(restAfter(t, p.size())));
    }
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::typedTextIntoField(const QString &t)
{
    const QString l = lower(t);
    QString rest;
    bool typed = false;
    for (const QString &prefix : typePrefixes()) {
        if (l.startsWith(prefix)) {
            // The first matching type prefix wins; without one, the text may still be a fill or
            // set request.
            rest = t.mid(prefix.size());
            typed = true;
            break;
        }
    }
    if (!typed)
        return fillFieldIntent(t);

    const QString restLower = lower(rest);
    // lastIndexOf splits at the last marker, so "type log in details into Username" gives the text
    // "log in details" and the field "Username"; the forms with "the" come first so the article is
    // removed from the field.
    for (const char *marker : {" into the ", " into ", " in the ", " in ", " on the ", " on "}) {
        const QLatin1StringView m(marker);
        const qsizetype i = restLower.lastIndexOf(m);
        if (i < 0)
            continue;
        const QString text = stripMatchingQuotes(QStringView(rest).left(i).trimmed());
        const QString field = stripFieldTargetSuffixes(stripMatchingQuotes(punctuationTrimmed(QStringView(rest).mid(i + m.size()))));
        // If either side is empty, the next marker is tried.
        if (!text.isEmpty() && !field.isEmpty())
            return ComputerUseCommand::typeTextIntoField(text, field);
    }
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::fillFieldIntent(const QString &t)
{
    const QString l = lower(t);
    QString rest;
    bool found = false;
    // The forms with "the" come first, so the article is not part of the field name.
    for (const char *prefix : {"fill the ", "fill ", "set the ", "set "}) {
        const QLatin1StringView p(prefix);
        if (l.startsWith(p)) {
            rest = t.mid(p.size());
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;

    const QString restLower = lower(rest);
    // The field name ends at the first marker; "set Name field to Ann" matches " field to " and
    // gives field "Name" and text "Ann".
    for (const char *marker : {" field to ", " to ", " with "}) {
        const QLatin1StringView m(marker);
        const qsizetype i = restLower.indexOf(m);
        if (i < 0)
            continue;
        const QString field = stripFieldTargetSuffixes(stripMatchingQuotes(punctuationTrimmed(QStringView(rest).left(i))));
        const QString text = stripMatchingQuotes(QStringView(rest).mid(i + m.size()).trimmed());
        if (!text.isEmpty() && !field.isEmpty())
            return ComputerUseCommand::typeTextIntoField(text, field);
    }
    return std::nullopt;
}

// Only element-level actions may follow an address: no address, search or app forms, and click is
// tried before focus.
std::optional<ComputerUseCommand> AppInteractionCommandParser::postURLAction(const QString &s)
{
    const QString t = s.trimmed();
    const QString l = lower(t);
    if (auto click = clickCommand(t, l))
        return click;
    if (auto focus = focusCommand(t, l))
        return focus;
    if (auto typed = typedTextIntoField(t))
        return typed;
    if (auto typed = typeCommand(t, l))
        return typed;
    if (auto key = keyPress(t))
        return ComputerUseCommand::pressKey(*key);
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::parseURLActionSequence(const QString &t)
{
    const QString l = lower(t);
    for (const QString &sep : stepSeparators()) {
        // Only the first occurrence of each separator is tried; the left part must name an address
        // and the right part a page action, otherwise the next separator is tried.
        const qsizetype i = l.indexOf(sep);
        if (i < 0)
            continue;
        const QString left = t.left(i);
        const QString right = t.mid(i + sep.size());
        const auto address = webURL(left);
        if (!address)
            continue;
        if (auto action = postURLAction(right))
            return ComputerUseCommand::sequence({ComputerUseCommand::openURL(*address), *action});
    }
    return std::nullopt;
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::parseCompound(const QString &t)
{
    return parseCompound(t, 0);
}

std::optional<ComputerUseCommand> AppInteractionCommandParser::parseCompound(const QString &t, int depth)
{
    // single calls parse at depth + 1, which reaches parseCompound again, so this bound stops the
    // recursion on long chains of separators.
    if (depth >= maxCompoundDepth)
        return std::nullopt;
    // Each side is tried as music, then as app interaction, then as an app launch.
    const auto single = [depth](const QString &side) -> std::optional<ComputerUseCommand> {
        if (auto music = MusicCommandParser::parse(side))
            return ComputerUseCommand::fromMusic(*music);
        if (auto interaction = parse(side, depth + 1))
            return interaction;
        if (auto app = AppLaunchCommandParser::parse(side))
            return ComputerUseCommand::openApp(*app);
        return std::nullopt;
    };
    const QString l = lower(t);
    for (const QString &sep : stepSeparators()) {
        // Only the first occurrence of each separator splits the text; both sides must parse, or
        // the next separator is tried.
        const qsizetype i = l.indexOf(sep);
        if (i < 0)
            continue;
        auto left = single(t.left(i));
        if (!left)
            continue;
        auto right = single(t.mid(i + sep.size()));
        if (!right)
            continue;
        // The result always has exactly two steps; a longer chain parses only when one side is
        // itself a compound through the recursion in parse.
        return ComputerUseCommand::sequence({std::move(*left), std::move(*right)});
    }
    return std::nullopt;
}

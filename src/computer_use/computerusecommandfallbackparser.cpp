/*
 * Recognises two prompt shapes: an address to open followed by something to click, and a web
 * search. parse tries the open-and-click sequence first, then the search prefixes, and yields
 * nothing otherwise.
 */
#include "computerusecommandfallbackparser.h"

#include "computerusetext.h"

using namespace ComputerUseText;

std::optional<ComputerUseCommand> ComputerUseCommandFallbackParser::urlClickSequence(const QString &t)
{
    // Prefixes are found anywhere in the text, not only at its start.
    const QString l = lower(t);
    // Earliest prefix wins; on a tie the earlier in this list, so "open " beats "open website ".
    static const QStringList prefixes = {QStringLiteral("open "), QStringLiteral("go to "),
                                         QStringLiteral("open website "), QStringLiteral("open web site "),
                                         QStringLiteral("open url ")};
    qsizetype best = -1;
    qsizetype bestLen = 0;
    for (const QString &p : prefixes) {
        const qsizetype i = l.indexOf(p);
        if (i >= 0 && (best < 0 || i < best)) {
            best = i;
            bestLen = p.size();
        }
    }
    if (best < 0)
        return std::nullopt;
    const qsizetype addressStart = best + bestLen;

    static const QStringList separators = {QStringLiteral(" and click on "), QStringLiteral(" and click the "),
                                           QStringLiteral(" and click "), QStringLiteral(" then click on "),
                                           QStringLiteral(" then click the "), QStringLiteral(" then click ")};
    // Example: in "go to example.com and click the login button" the address runs from 6 to 17,
    // where " and click the " is found before " and click " is tried, giving the target "login
    // button".
    for (const QString &sep : separators) {
        const qsizetype j = l.indexOf(sep, addressStart);
        if (j < 0)
            continue;
        const QString address = punctuationTrimmed(QStringView(t).mid(addressStart, j - addressStart));
        const QString target = punctuationTrimmed(QStringView(t).mid(j + sep.size()));
        // An address without a dot does not end the search; the next separator is tried.
        if (address.contains(u'.') && !target.isEmpty())
            return ComputerUseCommand::sequence({ComputerUseCommand::openURL(address),
                                                 ComputerUseCommand::clickElement(target)});
    }
    return std::nullopt;
}

std::optional<ComputerUseCommand> ComputerUseCommandFallbackParser::parse(const QString &s)
{
    const QString t = s.trimmed();
    if (auto seq = urlClickSequence(t))
        return seq;
    const QString l = lower(t);
    // Longer prefixes come first, so "search for cats" gives the query "cats" rather than "for
    // cats"; an empty query falls through to the later prefixes.
    for (const char *prefix : {"search the web for ", "search web for ", "search for ", "google ", "search "}) {
        const QLatin1StringView p(prefix);
        if (!l.startsWith(p))
            continue;
        const QString query = punctuationTrimmed(QStringView(t).mid(p.size()));
        if (!query.isEmpty())
            return ComputerUseCommand::searchWeb(query);
    }
    return std::nullopt;
}

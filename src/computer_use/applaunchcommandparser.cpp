#include "applaunchcommandparser.h"

#include "computerusetext.h"
#include "photoshopcommandparser.h"

using namespace ComputerUseText;

std::optional<QString> AppLaunchCommandParser::parse(const QString &s)
{
    const QString t = s.trimmed();
    const QString l = lower(t);
    QString rest;
    bool found = false;
    for (const char *verb : {"open ", "launch ", "start "}) {
        const QLatin1StringView v(verb);
        if (l.startsWith(v)) {
            rest = t.mid(v.size()).trimmed();
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;

    if (rest.startsWith(QLatin1StringView("my "), Qt::CaseInsensitive))
        rest = rest.mid(3);
    if (rest.startsWith(QLatin1StringView("the "), Qt::CaseInsensitive))
        rest = rest.mid(4);
    // "Open Photoshop." ends a sentence, and "photoshop.app" names the
    // application's bundle; neither is part of the name.
    rest = punctuationTrimmed(rest);
    if (rest.endsWith(QLatin1StringView(".app"), Qt::CaseInsensitive) && rest.size() > 4)
        rest.chop(4);
    else if (rest.endsWith(QLatin1StringView(" application"), Qt::CaseInsensitive))
        rest.chop(12);
    else if (rest.endsWith(QLatin1StringView(" app"), Qt::CaseInsensitive))
        rest.chop(4);
    rest = punctuationTrimmed(rest);
    // "open the image", "start a new layer": things in the picture, not
    // applications (Photoshop itself is the one application named so).
    if (rest.isEmpty())
        return std::nullopt;
    if (!rest.contains(QLatin1StringView("photoshop"), Qt::CaseInsensitive)
        && PhotoshopCommandParser::namesPictureVocabulary(rest))
        return std::nullopt;
    return rest;
}

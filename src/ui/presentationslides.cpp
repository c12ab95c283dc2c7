/*
 * Splits a presentation body into slides at each "---" and finds a slide's background image line
 * and its text lines. It also classifies an image value as a generating placeholder, a local path
 * or a remote address.
 */
#include "presentationslides.h"

#include "textlines.h"

namespace {
const QString imagePrefix = QStringLiteral("[IMAGE:");

bool isImageLine(const QString &line)
{
    return line.startsWith(imagePrefix) && line.endsWith(u']');
}
} // namespace

QStringList slides(const QString &body)
{
    QStringList result;
    // The split is plain text: "---" anywhere, not only on a line of its own, ends a slide.
    for (const QString &piece : body.split(QStringLiteral("---"))) {
        const QString slide = textlines::trimBlanksAndNewlines(piece);
        if (!slide.isEmpty())
            result.append(slide);
    }
    return result;
}

std::optional<QString> extractImage(const QString &slide)
{
    for (const QString &raw : textlines::splitLines(slide)) {
        const QString line = textlines::trimBlanksAndNewlines(raw);
        if (isImageLine(line))
            return line.mid(imagePrefix.size(), line.size() - imagePrefix.size() - 1);
    }
    return std::nullopt;
}

QStringList getContentLines(const QString &slide)
{
    QStringList lines;
    for (const QString &raw : textlines::splitLines(slide)) {
        const QString line = textlines::trimBlanksAndNewlines(raw);
        if (!line.isEmpty() && !isImageLine(line))
            lines.append(line);
    }
    return lines;
}

SlideBackground SlideBackground::from(const std::optional<QString> &imageValue)
{
    if (!imageValue)
        return {};
    if (imageValue->startsWith(QStringLiteral("generating|")))
        return {Kind::generating, *imageValue};
    // Only a leading slash marks a local file; any other value that is not generating counts as
    // remote.
    if (imageValue->startsWith(u'/'))
        return {Kind::localFile, *imageValue};
    return {Kind::remote, *imageValue};
}

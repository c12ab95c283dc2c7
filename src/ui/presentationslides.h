#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Slides of a presentation body: pieces between "---" separators, trimmed,
// empty pieces dropped.
QStringList slides(const QString &body);

// The value of the first "[IMAGE:...]" line of a slide, untrimmed.
std::optional<QString> extractImage(const QString &slide);

// The non-empty, trimmed lines of a slide other than its image lines.
QStringList getContentLines(const QString &slide);

// What a slide shows behind its text.
struct SlideBackground {
    enum class Kind { none, generating, localFile, remote };
    Kind kind = Kind::none;
    QString value; // the path or the URL text

    static SlideBackground from(const std::optional<QString> &imageValue);
    bool operator==(const SlideBackground &) const = default;
};

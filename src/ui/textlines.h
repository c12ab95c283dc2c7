#pragma once

#include <QString>
#include <QStringList>

// Line splitting and trimming shared by the markdown and slide rules. The
// newline set is LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR, each on its
// own, so CR LF counts as two line ends.
namespace textlines {

bool isNewline(QChar c);
// Space separators and the tab.
bool isBlank(QChar c);

QStringList splitLines(const QString &text);
QString trimBlanks(const QString &text);
QString trimBlanksAndNewlines(const QString &text);

} // namespace textlines

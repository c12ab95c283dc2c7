#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text helpers shared by the desktop-command parsers and the executor's
// recognisers. Prefix and suffix tests run on a lower-cased copy while the
// text that is cut out comes from the string as typed, at the same positions;
// lower() therefore maps character by character and never changes the length
// (QString::toLower may, for a few letters such as U+0130).
namespace ComputerUseText {

QString lower(QStringView s);

// Leading and trailing blanks, ".", ",", "!", "?", newlines and tabs.
QString punctuationTrimmed(QStringView s);

// Trims; then a result of two or more characters enclosed in a pair of double
// quotes or a pair of apostrophes loses them.
QString stripMatchingQuotes(QStringView s);

// Drops the first of `suffixes` (lower case, with their leading blank) that
// the text ends with, case-insensitively, and trims.
QString stripSuffix(const QString &s, const QStringList &suffixes);
QString stripClickTargetSuffixes(const QString &s);
QString stripFieldTargetSuffixes(const QString &s);

bool containsAny(QStringView haystack, const QStringList &needles);

// The word lists several recognisers share.
const QStringList &clickPrefixes();
const QStringList &focusPrefixes();
const QStringList &typePrefixes();
const QStringList &urlPrefixes();
const QStringList &stepSeparators();

// Contains ".", "http://" or "https://" (case-insensitively).
bool isURLLike(QStringView s);

} // namespace ComputerUseText

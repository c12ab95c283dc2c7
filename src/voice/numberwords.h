#pragma once

#include <QString>

// The recogniser hears words ("twenty five"), the command parser reads
// digits ("25"). Rewrites every spoken number in a normalised transcript
// (lower case, single blanks) as digits: "twenty five" gives 25, "one point
// five" gives 1.5, "minus ten" gives -10, "nineteen twenty" gives 1920.
// Other words are kept as they are, in order.
QString numberWordsToDigits(const QString &normalizedText);

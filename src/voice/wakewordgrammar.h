#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What the on-device recogniser may hear. The decoder is limited to a loop of
// the wake phrase (as one unit) and single words: the command vocabulary,
// taken from the command and preset parsers so that what the listener can
// hear and what the parser understands cannot drift apart; number words;
// common English words; and near misses of the wake name. The single words
// are the way out for speech that is not for us: without them every
// utterance would be forced into a wake.
namespace WakeWordGrammar {

// The wake phrases in matching order: "hey kelvo" and spellings a recogniser
// may write for it. Lower case, letters and single blanks only.
const QStringList &wakePhrases();

// The decoder's word list (lower case, sorted, no duplicates), the wake
// unit's words excluded.
const QStringList &words();

// Pronunciations we supply ourselves: the wake name and its variants, and
// vocabulary words the pronouncing dictionary lacks. Key: word; value: one
// or more ARPAbet strings.
const QHash<QString, QStringList> &ownPronunciations();

// A pronouncing dictionary in the decoder's format for the wake words and
// `words()`, with entries looked up in cmudictText (the model's dictionary,
// lines "word PH ON ES" and "word(2) ...") and our own. Words with no
// pronunciation at all are left out and listed in *missing.
QString dictionaryText(const QString &cmudictText, QStringList *missing = nullptr);

// Word sequences the decoder may take as one step of its loop: the parsers'
// multi-word phrases ("drop shadow", "remove the background") and the way
// commands are usually put ("the layer", "set the"). A step costs the same
// whatever its length, so these sequences win over the same words taken one
// by one, much as a language model would prefer them.
const QStringList &phrases();

// The JSGF grammar over the wake unit, the phrases and the given words;
// phrases holding a word not in the list are left out.
QString jsgf(const QStringList &words);

// Requests as people put them, made from the parsers' phrases in the usual
// frames ("add a drop shadow", "set the opacity to fifty", "make the layer
// brighter by twenty"), each after the wake phrase: the text the command
// language model is counted from.
QStringList commandSentences();

// A bigram language model in ARPA format over `words` (every word may
// follow any other, at a price) counted from commandSentences(): word order
// is what the grammar's loop cannot express, and what tells "hide the layer"
// from "hide fill layer".
QString commandLanguageModel(const QStringList &words);

} // namespace WakeWordGrammar

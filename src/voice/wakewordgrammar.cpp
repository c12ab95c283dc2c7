#include "wakewordgrammar.h"

#include "photoshopcommandparser.h"
#include "photoshopvalues.h"
#include "photoshopworkflowpreset.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace WakeWordGrammar {

namespace {

const QString wakeGreeting = QStringLiteral("hey");
const QString wakeName = QStringLiteral("kelvo");

// Everyday words, so that ordinary speech has somewhere to go other than the
// wake phrase, and so that commands phrased freely still come out close.
const char *const commonWords =
    "a about above after again all almost also always am an and another any are around as ask at away back "
    "be because been before being below best better between big bit both but by call can change check "
    "close come could day did do does doing done down each edge else even ever every eyes face far "
    "fast few file find fine first five for from front full get give go going good great half hand "
    "has have he hello help her here hi high him his hold home how i if image in inside into is it its "
    "just keep kind large last later least leave less let light like little long look lot low made "
    "main make many may maybe me more most much my name need never next nice no not now of off okay "
    "old on once one only open or other our out over own part people photo picture place please point "
    "put quick quite rather really right same say see seem set she should show side small so some "
    "something soon start still stop such sure take tell than thank thanks that the their them then "
    "there these they thing think this those though through time to today try turn two under until "
    "up us use very want was way we well were what when where which while who why will with without "
    "word work would yeah yes yesterday yet you your "
    // weather, food, travel, people: the kinds of things said near a desk
    "afternoon again along bring car coffee cold dinner dog door evening friend good got hot "
    "house lunch meeting minute money morning movie music night office phone rain read school "
    "sorry talk team thursday tomorrow train walk warm water week weekend window year";

// Words of requests that the parsers do not need as keywords but that people
// say around them: comparatives for adjustments, units, politeness.
const char *const commandExtras =
    "bigger brighter darker higher larger lighter lower smaller softer sharper stronger weaker wider "
    "narrower more less increase decrease reduce raise boost tone "
    "percent degrees degree pixels pixel points dpi inches wide tall by times "
    "please can could would you make set change turn put give it this that all and up down in on of "
    "warmer cooler "
    // names people give layers, so that "a new layer called sky" can be heard
    "sky logo title headline caption sunset sun clouds cloud tree trees water overlay portrait product border "
    "highlights shadows face person";

// Near misses of the wake phrase: names and words that must be able to win
// against "kelvo" so that "hey kevin" is not a wake. The greetings with a
// name are steps of their own, on an equal footing with the wake phrase.
// Words that match only half of "kelvo" ("valve", "elbow", "velvet") stay
// out: voices that blur the "o" let them split the wake name in two, which
// costs far more wakes than they ever saved; the end of the segment deciding
// the wake keeps the names out instead.
const char *const nearMisses =
    "kevin calvin kelly kelvin kelso melvin elvis alvin kelp hello yellow fellow mellow cello "
    "shelby delta kelsey calvo evo okay hey say day they way";
const char *const nearMissGreetings[] = {"hey", "okay", "hello", "hi"};
const char *const nearMissNames[] = {"kevin", "calvin", "kelly", "kelvin", "kelso", "melvin", "alvin", "elvis", "kelsey"};

const char *const numberWords =
    "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
    "sixteen seventeen eighteen nineteen twenty thirty forty fifty sixty seventy eighty ninety hundred "
    "thousand point minus negative";

// How requests to an image editor are commonly phrased.
const char *const commandPhrases[] = {
    "the layer", "the image", "the background", "the text", "the selection", "the photo", "the document",
    "the canvas", "the subject", "the active layer", "this layer", "a new", "new layer", "a new layer",
    "to the", "by the", "of the", "on the", "make the", "set the", "change the", "add a", "create a",
    "turn the", "move the", "select the", "layer opacity", "opacity to", "brightness to", "contrast to",
    "saturation to", "exposure to", "to the top", "to the bottom", "to the front", "to the back",
    "can you", "could you",
};

QStringList splitWords(const QString &text)
{
    static const QRegularExpression nonLetters(QStringLiteral("[^a-z]+"));
    return text.toLower().split(nonLetters, Qt::SkipEmptyParts);
}

void addWords(QSet<QString> &set, const QString &text)
{
    for (const QString &w : splitWords(text)) {
        // Letters on their own ("4k", "d&b") are short enough to match any
        // sound and would crowd out real words; only "a" and "i" stay.
        if (w.size() > 1 || w == u"a" || w == u"i")
            set.insert(w);
    }
}

} // namespace

const QStringList &wakePhrases()
{
    // "hey kelso" is how the en-us model hears "hey kelvo" now and then; the
    // others are spellings other recognisers write for the same sounds.
    static const QStringList phrases = {
        QStringLiteral("hey kelvo"),  QStringLiteral("hey kelso"),  QStringLiteral("hey kelvoe"),
        QStringLiteral("hey kelvow"), QStringLiteral("hey kelbo"),  QStringLiteral("hey kalvo"),
        QStringLiteral("hey kelvio"), QStringLiteral("hey chelvo"), QStringLiteral("hey kelva"),
        QStringLiteral("hey kelvos"),
    };
    return phrases;
}

const QStringList &words()
{
    static const QStringList list = [] {
        QSet<QString> set;
        for (const QString &p : PhotoshopCommandParser::vocabularyPhrases())
            addWords(set, p);
        for (const QString &p : PhotoshopWorkflowPresetParser::vocabularyPhrases())
            addWords(set, p);
        for (const QString &p : PhotoshopWorkflowPresetParser::presetNames())
            addWords(set, p);
        for (auto c : allCases<PhotoshopColor>())
            addWords(set, toString(c));
        for (auto l : allCases<PhotoshopLayerColorLabel>())
            addWords(set, toString(l));
        for (auto f : allCases<PhotoshopFill>())
            addWords(set, toString(f));
        // Words the parser reads around its keywords: names, directions, formats.
        addWords(set, QStringLiteral("named called saying as to with new the a layer text grey purple violet "
                                     "clear none no color landscape horizontal vertical"));
        addWords(set, QString::fromLatin1(commandExtras));
        addWords(set, QString::fromLatin1(commonWords));
        addWords(set, QString::fromLatin1(nearMisses));
        addWords(set, QString::fromLatin1(numberWords));
        for (const char *p : commandPhrases)
            addWords(set, QString::fromLatin1(p));
        set.remove(wakeName);
        QStringList out(set.begin(), set.end());
        out.sort();
        return out;
    }();
    return list;
}

const QHash<QString, QStringList> &ownPronunciations()
{
    static const QHash<QString, QStringList> prons = {
        {wakeName, {QStringLiteral("K EH L V OW"), QStringLiteral("K EH L V AH"), QStringLiteral("K AE L V OW"),
                    QStringLiteral("K EH L B OW")}},
        // Names that sound like ours, with the "-ven" ending many speakers
        // give them, which the dictionary lacks: without it "hey kelvin" is
        // heard as "hey kelvo in".
        {QStringLiteral("kelvin"), {QStringLiteral("K EH L V AH N"), QStringLiteral("K EH L V IH N"), QStringLiteral("K EH L V EH N")}},
        {QStringLiteral("melvin"), {QStringLiteral("M EH L V IH N"), QStringLiteral("M EH L V EH N")}},
        {QStringLiteral("calvin"), {QStringLiteral("K AE L V AH N"), QStringLiteral("K AE L V IH N"), QStringLiteral("K AE L V EH N")}},
        {QStringLiteral("rasterize"), {QStringLiteral("R AE S T ER AY Z")}},
        {QStringLiteral("deselect"), {QStringLiteral("D IY S AH L EH K T")}},
        {QStringLiteral("unhide"), {QStringLiteral("AH N HH AY D")}},
        {QStringLiteral("unlock"), {QStringLiteral("AH N L AA K")}},
        {QStringLiteral("webp"), {QStringLiteral("W EH B P IY")}},
        {QStringLiteral("jpg"), {QStringLiteral("JH EY P EH G")}},
        {QStringLiteral("jpeg"), {QStringLiteral("JH EY P EH G")}},
        {QStringLiteral("png"), {QStringLiteral("P IH NG"), QStringLiteral("P IY EH N JH IY")}},
        {QStringLiteral("psd"), {QStringLiteral("P IY EH S D IY")}},
        {QStringLiteral("px"), {QStringLiteral("P IH K S AH L Z")}},
        {QStringLiteral("hd"), {QStringLiteral("EY CH D IY")}},
        {QStringLiteral("ig"), {QStringLiteral("AY JH IY")}},
        {QStringLiteral("dpi"), {QStringLiteral("D IY P IY AY")}},
        {QStringLiteral("linkedin"), {QStringLiteral("L IH NG K T IH N")}},
        {QStringLiteral("youtube"), {QStringLiteral("Y UW T UW B")}},
        {QStringLiteral("instagram"), {QStringLiteral("IH N S T AH G R AE M")}},
        {QStringLiteral("vibrance"), {QStringLiteral("V AY B R AH N S")}},
        {QStringLiteral("colordodge"), {QStringLiteral("K AH L ER D AA JH")}},
        {QStringLiteral("colorburn"), {QStringLiteral("K AH L ER B ER N")}},
        {QStringLiteral("softlight"), {QStringLiteral("S AO F T L AY T")}},
        {QStringLiteral("hardlight"), {QStringLiteral("HH AA R D L AY T")}},
        {QStringLiteral("centre"), {QStringLiteral("S EH N T ER")}},
        {QStringLiteral("cleanup"), {QStringLiteral("K L IY N AH P")}},
        {QStringLiteral("setup"), {QStringLiteral("S EH T AH P")}},
        {QStringLiteral("evo"), {QStringLiteral("EH V OW")}},
        {QStringLiteral("luminosity"), {QStringLiteral("L UW M AH N AA S AH T IY")}},
        {QStringLiteral("resize"), {QStringLiteral("R IY S AY Z")}},
        {QStringLiteral("retouch"), {QStringLiteral("R IY T AH CH")}},
    };
    return prons;
}

QString dictionaryText(const QString &cmudictText, QStringList *missing)
{
    QSet<QString> wanted(words().begin(), words().end());
    wanted.insert(wakeGreeting);
    QHash<QString, QStringList> found;
    const auto &own = ownPronunciations();
    for (QStringView line : QStringView(cmudictText).split(u'\n')) {
        const qsizetype space = line.indexOf(u' ');
        if (space <= 0)
            continue;
        QStringView head = line.left(space);
        if (const qsizetype paren = head.indexOf(u'('); paren > 0)
            head = head.left(paren);
        const QString word = head.toString();
        if (!wanted.contains(word) || own.contains(word))
            continue;
        found[word].append(line.mid(space + 1).trimmed().toString());
    }
    for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
        if (wanted.contains(it.key()) || it.key() == wakeName)
            found[it.key()] = it.value();
    }

    QStringList sorted = found.keys();
    sorted.sort();
    QString out;
    for (const QString &word : sorted) {
        const QStringList &variants = found.value(word);
        for (qsizetype i = 0; i < variants.size(); ++i) {
            out += i == 0 ? word : word + u'(' + QString::number(i + 1) + u')';
            out += u' ' + variants.at(i) + u'\n';
        }
    }
    if (missing) {
        missing->clear();
        for (const QString &w : words()) {
            if (!found.contains(w))
                missing->append(w);
        }
    }
    return out;
}

const QStringList &phrases()
{
    static const QStringList list = [] {
        QStringList all;
        const auto addPhrase = [&all](const QString &p) {
            const QStringList w = splitWords(p);
            if (w.size() > 1)
                all.append(w.join(u' '));
        };
        for (const QString &p : PhotoshopCommandParser::vocabularyPhrases())
            addPhrase(p);
        for (const QString &p : PhotoshopWorkflowPresetParser::vocabularyPhrases())
            addPhrase(p);
        for (const char *p : commandPhrases)
            addPhrase(QString::fromLatin1(p));
        for (const char *greeting : nearMissGreetings) {
            for (const char *name : nearMissNames)
                addPhrase(QStringLiteral("%1 %2").arg(QLatin1String(greeting), QLatin1String(name)));
        }
        all.removeDuplicates();
        all.sort();
        return all;
    }();
    return list;
}

namespace {

// The grammar's steps over the given words: the words themselves and every
// phrase made only of them.
QStringList steps(const QStringList &wordList)
{
    const QSet<QString> known(wordList.begin(), wordList.end());
    QStringList out = wordList;
    for (const QString &p : phrases()) {
        const QStringList w = p.split(u' ');
        if (std::all_of(w.begin(), w.end(), [&known](const QString &x) { return known.contains(x); }))
            out.append(p);
    }
    return out;
}

const QString grammarHeader = QStringLiteral("#JSGF V1.0;\ngrammar wake;\n");

} // namespace

QString jsgf(const QStringList &wordList)
{
    QStringList all = steps(wordList);
    // The wake phrase is one step among all the others, so that it has no
    // head start over "hey kevin" or over ordinary words.
    all.prepend(wakeGreeting + u' ' + wakeName);
    return grammarHeader + QStringLiteral("public <utterance> = ( ") + all.join(QStringLiteral(" | "))
        + QStringLiteral(" )+;\n");
}

QStringList commandSentences()
{
    static const char *const numbers[] = {"five", "ten", "fifteen", "twenty", "twenty five", "thirty", "forty",
                                          "fifty", "sixty", "seventy five", "eighty", "ninety", "one hundred",
                                          "two", "three", "one point five", "minus ten", "minus thirty",
                                          "negative twenty", "forty five", "ninety", "two hundred"};
    static const char *const names[] = {"sky", "logo", "title", "background", "text", "shadow", "highlights",
                                        "subject", "sunset", "clouds", "overlay", "portrait", "product", "border"};
    static const char *const comparatives[] = {"brighter", "darker", "bigger", "smaller", "lighter", "softer",
                                               "sharper", "warmer", "cooler", "stronger", "weaker"};
    static const char *const targets[] = {"the layer", "the image", "the background", "the selection", "the text",
                                          "this layer", "the photo", "it"};
    // %p a phrase of the parsers, %n a number, %c a comparative, %t a target, %m a name.
    static const char *const frames[] = {
        "%p", "%p %t", "add a %p", "add %p", "apply a %p", "apply %p", "add a %p to %t", "apply a %p to %t",
        "make %t %p", "set the %p to %n", "set %p to %n", "set the %p of %t to %n", "%p to %n", "%p %n",
        "change the %p to %n", "increase the %p by %n", "decrease the %p by %n", "%p %n percent",
        "can you %p", "please %p", "could you %p %t", "%p please", "make %t %c", "make %t %c by %n",
        "create a new %p", "create a %p", "%p %t %n degrees", "%p of %n pixels", "%p %t by %n",
        "create a new layer called %m", "add a new layer named %m", "rename the layer to %m", "new layer %m",
        "select the layer called %m", "rotate %t %n degrees", "move %t to the top", "turn %t %c",
    };
    QStringList phrasesToUse;
    for (const QString &p : PhotoshopCommandParser::vocabularyPhrases())
        phrasesToUse.append(splitWords(p).join(u' '));
    for (const QString &p : PhotoshopWorkflowPresetParser::vocabularyPhrases())
        phrasesToUse.append(splitWords(p).join(u' '));
    phrasesToUse.removeAll(QString());
    phrasesToUse.removeDuplicates();

    // Every phrase in every frame, the other slots filled in turn, so that the
    // counts stay even and the output is the same on every run.
    QStringList out;
    qsizetype turn = 0;
    const auto fillSlots = [&turn](QString &s, QStringView slot, const auto &list) {
        for (qsizetype at = s.indexOf(slot); at >= 0; at = s.indexOf(slot))
            s.replace(at, slot.size(), QString::fromLatin1(list[size_t(turn++) % std::size(list)]));
    };
    const QString wake = wakeGreeting + u' ' + wakeName;
    for (const char *frame : frames) {
        const QString f = QString::fromLatin1(frame);
        const QStringList fill = f.contains(QStringLiteral("%p")) ? phrasesToUse : QStringList{QString()};
        for (const QString &p : fill) {
            QString s = f;
            s.replace(QStringLiteral("%p"), p);
            fillSlots(s, u"%n", numbers);
            fillSlots(s, u"%c", comparatives);
            fillSlots(s, u"%t", targets);
            fillSlots(s, u"%m", names);
            out.append(wake + u' ' + s);
        }
    }
    out.append(wake);
    return out;
}

QString commandLanguageModel(const QStringList &wordList)
{
    const QString bos = QStringLiteral("<s>"), eos = QStringLiteral("</s>");
    std::map<QString, double> unigram;
    std::map<QString, std::map<QString, double>> bigram;
    for (const QString &w : wordList)
        unigram[w] = 0;
    unigram[wakeGreeting] = 0;
    unigram[wakeName] = 0;
    unigram[eos] = 0;
    double tokens = 0;
    for (const QString &sentence : commandSentences()) {
        QStringList w = sentence.split(u' ', Qt::SkipEmptyParts);
        if (!std::all_of(w.begin(), w.end(), [&](const QString &x) { return unigram.count(x) > 0; }))
            continue; // a word the dictionary has no sound for
        w.prepend(bos);
        w.append(eos);
        for (qsizetype i = 1; i < w.size(); ++i) {
            unigram[w[i]] += 1;
            bigram[w[i - 1]][w[i]] += 1;
            tokens += 1;
        }
    }
    // Unigrams with one added to every count, so that any word can be said;
    // bigrams with absolute discounting, backing off to the unigrams.
    const double vocabulary = double(unigram.size());
    std::map<QString, double> pUni;
    for (const auto &[w, c] : unigram)
        pUni[w] = (c + 1) / (tokens + vocabulary);
    constexpr double discount = 0.5;
    struct Entry {
        QString first, second;
        double p;
    };
    std::vector<Entry> bigrams;
    std::map<QString, double> backoff;
    for (const auto &[v, nexts] : bigram) {
        double total = 0;
        for (const auto &[w, c] : nexts)
            total += c;
        double kept = 0, uniSeen = 0;
        for (const auto &[w, c] : nexts) {
            const double p = (c - discount) / total;
            bigrams.push_back({v, w, p});
            kept += p;
            uniSeen += pUni[w];
        }
        backoff[v] = (1 - kept) / std::max(1e-9, 1 - uniSeen);
    }
    const auto lg = [](double p) { return QString::number(std::log10(p), 'f', 4); };
    QString out = QStringLiteral("\\data\\\nngram 1=%1\nngram 2=%2\n\n\\1-grams:\n")
                      .arg(unigram.size() + 1)
                      .arg(bigrams.size());
    out += QStringLiteral("-99.0000 <s> %1\n").arg(lg(backoff.count(bos) ? backoff[bos] : 1.0));
    for (const auto &[w, p] : pUni) {
        out += lg(p) + u' ' + w;
        if (backoff.count(w))
            out += u' ' + lg(backoff[w]);
        out += u'\n';
    }
    out += QStringLiteral("\n\\2-grams:\n");
    for (const Entry &e : bigrams)
        out += lg(e.p) + u' ' + e.first + u' ' + e.second + u'\n';
    out += QStringLiteral("\n\\end\\\n");
    return out;
}

} // namespace WakeWordGrammar

#pragma once

#include "photoshopcommand.h"
#include "photoshopvalues.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A named canvas preset such as "Instagram Story" (1080 x 1920 at 72).
struct PhotoshopDocumentTemplate {
    QString name;
    double width = 0;
    double height = 0;
    double resolution = 72;

    bool operator==(const PhotoshopDocumentTemplate &) const = default;
};

struct PhotoshopDimensions {
    std::optional<double> width;
    std::optional<double> height;

    bool operator==(const PhotoshopDimensions &) const = default;
};

// Turns one typed or spoken English request into at most one Photoshop
// command, without asking a model: an ordered list of keyword rules over a
// normalised copy of the text, the first matching rule deciding. The rules
// are grouped by family (selection, masks, layers, text, adjustments, ...),
// each family one reader in the source, the families tried in a fixed order.
// Stateless and pure; every operation is safe on any input (empty, huge, any
// script).
//
// The extractors are public because the executor and the tests use them.
// Those documented as working on "normalised text" normalise their argument
// themselves (normalisation is idempotent), so raw text is fine too.
class PhotoshopCommandParser
{
public:
    static std::optional<PhotoshopCommand> parse(const QString &text);
    // The request as the steps it asks for, in order: one command for most;
    // several for "undo three times", for a fill in a colour of its own
    // (foreground colour, then fill), and for two requests in one sentence
    // ("flip it and make it brighter") when every part reads as a command on
    // its own. Empty when nothing is read. parse() gives none for a request
    // that needs more than one step.
    static QList<PhotoshopCommand> parseSteps(const QString &text);

    // Trimmed, lower-cased, every "-" replaced by a blank.
    static QString normalized(const QString &text);

    // Every number ("-12", "3.5", "50%", "1e3") in order; "1080x1080" gives
    // two. Values too large to represent are left out.
    static QList<double> allNumbers(const QString &text);
    // The number following the first occurrence of the marker (case-insensitive),
    // e.g. 20 for marker "brightness" in "brightness to 20"; a minus sign
    // directly before the digits is kept.
    static std::optional<double> value(const QString &marker, const QString &text);
    // The leftmost stretch in double or single quotes, without the quotes and
    // with \" \' \\ read as the character. Apostrophes inside words
    // ("don't") quote nothing.
    static std::optional<QString> quotedText(const QString &text);
    // The part of the text that can hold commands: quoted stretches blanked,
    // and everything from " called ", " named ", " saying " or " with text "
    // on cut off, since those words are names and contents, not commands.
    static QString commandPart(const QString &text);
    // The text as typed after the last occurrence of a marker (markers tried in
    // order), trimmed of blanks, punctuation and quotes; the first non-empty one.
    static std::optional<QString> trailingText(const QString &text, const QStringList &markers);
    // Width and height read from "1920 x 1080", "800 wide", "600 tall", "800 600".
    static PhotoshopDimensions dimensions(const QString &text);
    // Point size: the number after "size", else the first number when "pt"/"point" is said.
    static std::optional<double> textSize(const QString &text);
    // The first blend mode (declaration order) named anywhere in the text.
    static std::optional<PhotoshopBlendMode> blendMode(const QString &text);
    // Normalised text: transparent / black / white.
    static PhotoshopDocumentBackground documentBackground(const QString &text);
    // Normalised text: the first matching canvas template, or none.
    static std::optional<PhotoshopDocumentTemplate> documentTemplate(const QString &text);
    // Normalised text: does it ask for a new document?
    static bool isCreateDocumentCommand(const QString &text);
    // Does the text name anything Photoshop-related, or (outside names and
    // quotes) ask for a new document? Plain substrings, as the rules use them.
    static bool mentionsPhotoshopContext(const QString &text);
    // The same with whole words only ("layers" counts, "clock" is no "lock"):
    // a request that names Photoshop or one of its operations.
    static bool namesPhotoshopOperation(const QString &text);

    // A name or phrase made of the words of pictures and edits, whole words
    // only ("the subject", "the image", "a layer"): what a desktop command
    // never takes as its object ("select the subject" is no field).
    static bool namesPictureVocabulary(const QString &text);

    // The vocabulary of mentionsPhotoshopContext, in order.
    static const QStringList &photoshopContextPhrases();
    // Every phrase any rule looks for (keywords, templates, blend modes), so
    // that a speech recogniser can be limited to words the parser reads.
    static const QStringList &vocabularyPhrases();
};

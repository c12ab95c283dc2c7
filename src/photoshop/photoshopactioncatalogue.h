#pragma once

#include "photoshopcommand.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>
#include <variant>

// What the document must hold before a command can run; the bridge probes
// with "get_status" and refuses (sending nothing) when it does not.
enum class PhotoshopContextNeed {
    none,      // no probe at all
    document,  // an open document
    layer,     // an open document with an active layer
    textLayer, // an active layer that is a text layer
    selection, // an open document with a selection
};

// Where the operator instructions list an action.
enum class PhotoshopActionGroup {
    documentsAndLayers,
    selectionsAndColors,
    textAndStyles,
    adjustmentsAndHistory,
    importedImages, // handled by the application model, not by the executor
};

// The arguments an action reads. A structured action (a realtime tool call,
// an entry of the text assistant's action list) carries more; only these
// ever decide what is sent.
struct PhotoshopActionInput {
    std::optional<QString> targetName;
    std::optional<QString> text;
    std::optional<QString> slider;
    std::optional<double> value;
};

// The command an action asks for, or why it cannot be built (the answer
// given instead: a missing or unreadable argument).
using PhotoshopActionBuild = std::variant<PhotoshopCommand, QString>;

// One row per `ps_*` action: everything the program knows about it. The
// realtime tool's enumeration, the executor's dispatch, the text assistant's
// action list, the operator instructions' lists and the bridge's context
// checks are all read from this table.
struct PhotoshopAction {
    const char *name;                    // "ps_set_blend_mode"
    PhotoshopCommandCase command;        // the case the action builds
    PhotoshopContextNeed needs;          // what the document must hold for it
    PhotoshopActionGroup group;
    bool offered;                        // in the tool's enumeration; false: an accepted alias
    std::optional<double> defaultValue;  // taken when "value" is absent
    const char *missing;                 // the answer when a required argument is missing or unreadable
    // The argument rule; null for the actions the application model handles itself.
    PhotoshopActionBuild (*build)(const PhotoshopAction &row, const PhotoshopActionInput &input);

    QString actionName() const { return QString::fromLatin1(name); }
};

// Every action: the offered ones in the tool's order, then the aliases.
std::span<const PhotoshopAction> photoshopActionCatalogue();
// The row of that exact (lower-case, trimmed) name, or null.
const PhotoshopAction *findPhotoshopAction(QStringView name);

// The tool's enumeration: every offered name, in order.
QStringList photoshopToolActionNames();
// The names the text assistant may ask for: the offered ones the executor
// runs itself (the imported-image actions are the voice session's).
QStringList photoshopAssistantActionNames();
// The offered names of one group, in order.
QStringList photoshopActionNames(PhotoshopActionGroup group);

// What a command needs, read from its action's row (every row that builds
// the case agrees); a case no action builds (the undo group) needs nothing.
PhotoshopContextNeed photoshopContextNeed(PhotoshopCommandCase kind);

// "horizontal" → horizontalCenter, "vertical" → verticalCenter, then left,
// right, top, bottom, center/centre by substring; none for anything else.
std::optional<PhotoshopLayerAlignment> photoshopLayerAlignment(const std::optional<QString> &s);

// A decimal number as typed; "nan", "inf" and the like are no numbers here.
std::optional<double> photoshopDecimalNumber(const QString &text);

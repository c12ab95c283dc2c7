#pragma once

#include "photoshopbridge.h"
#include "photoshopcommand.h"
#include "records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// A named, fixed sequence of commands; the name is also the label of the undo
// group that lets one "undo" take the whole preset back.
struct PhotoshopWorkflowPreset {
    QString name;
    QList<PhotoshopCommand> commands;

    bool operator==(const PhotoshopWorkflowPreset &) const = default;
};

// Recognises preset requests ("apply the Pro Retouch Stack") and requests for
// the preset catalogue. Stateless and pure.
class PhotoshopWorkflowPresetParser
{
public:
    static inline const QString catalogTitle = QStringLiteral("Photoshop Presets");

    // "show / list / what / available" together with "preset / recipe / workflow".
    static bool isCatalogRequest(const QString &text);
    // The preset the request asks for, its numbers and quoted text filled in.
    static std::optional<PhotoshopWorkflowPreset> parse(const QString &text);

    // The catalogue shown to the user (markdown, no trailing newline).
    static QString catalogText();
    // The 21 preset names, in table order.
    static QStringList presetNames();
    // Every phrase that selects a preset or shows the catalogue.
    static QStringList vocabularyPhrases();
    // The preset of that exact name, built for the given request (its first
    // number and quoted text), or none for an unknown name.
    static std::optional<PhotoshopWorkflowPreset> preset(const QString &name, const QString &request = {});
};

// Runs a preset one command at a time through the bridge's execute() (so
// each step gets the connection check, the safeguard and the reply status of
// any single command), stops at the first line holding a stop word
// (isBatchStopSummary), then records the steps that really succeeded as one
// undo group when there are at least two. Never throws; the summary holds one
// "Photoshop: ..." line per attempted command, and the status is that of the
// first step that did not succeed (ok when all did).
// The bridge must outlive the returned task.
QCoro::Task<ComputerUseResult> executePhotoshopWorkflowPreset(PhotoshopBridge &bridge, PhotoshopWorkflowPreset preset);

#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One display element of an artifact body or an assistant message.
struct MarkdownElement {
    enum class Kind { h1, h2, h3, bullet, numbered, paragraph, spacer };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::paragraph;
    QString text;
};

// Splits a body into display elements, one per line, by the leading marker of
// each trimmed line. Ids are fresh on every call.
QList<MarkdownElement> parseMarkdownLines(const QString &body);

// A run of element text sharing one set of inline attributes.
struct InlineRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool strike = false;
    QString link; // target of a link; empty when the run is no link

    bool operator==(const InlineRun &) const = default;
};

// Element text read as inline markdown (emphasis, code spans, links, ...).
// nullopt when the text cannot be interpreted; callers then show it verbatim.
std::optional<QList<InlineRun>> parseInlineStyles(const QString &text);

// Inline runs, or one plain run of the verbatim text when interpretation fails.
QList<InlineRun> inlineRunsOrVerbatim(const QString &text);

// Only links to web pages and mail are opened from artifact text; a body
// written by a remote model must not start local programs or open files.
bool isOpenableLink(const QString &href);

// Text that reads as itself when interpreted as inline markdown.
QString escapeMarkdown(const QString &text);

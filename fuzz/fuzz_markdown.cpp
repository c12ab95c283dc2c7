// A chat answer or artifact body through the markdown renderer: split into
// elements, read as inline markdown, built into the rich-text document the
// window lays out, and copied as plain text. The document must hold nothing
// but text: no image or other object that would make Qt load a resource.
#include "fuzzsupport.h"
#include "markdownelement.h"
#include "richtext.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::ensureApplication(argc, argv, /*gui=*/true);
    // Fonts are looked up once per process; not on the first input's account.
    (void)richtext::documentFor(parseMarkdownLines(QStringLiteral("# Title\n**bold** `code`")),
                                richtext::Style{}, 420);
    return 0;
}

namespace {

void checkTextOnly(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().objectType() != QTextFormat::NoObject) {
                std::fprintf(stderr, "fuzz: the document holds an object of type %d\n",
                             fragment.charFormat().objectType());
                __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = fuzz::text(data, size);
    const QList<MarkdownElement> elements = parseMarkdownLines(body);

    const richtext::Style style{Qt::black, Qt::darkGray, Qt::blue, Qt::lightGray};
    const std::unique_ptr<QTextDocument> document = richtext::documentFor(elements, style, 420);
    checkTextOnly(*document);
    // What a click finds: nothing, or a link that may be opened.
    const QSizeF extent = document->size();
    for (const QPointF &point : {QPointF(1, 1), QPointF(extent.width() / 2, extent.height() / 2),
                                 QPointF(extent.width() - 1, extent.height() - 1)}) {
        const QString link = richtext::linkAt(*document, point);
        if (!link.isEmpty() && !isOpenableLink(link))
            __builtin_trap();
    }
    (void)richtext::plainText(elements);

    // Escaped text (a search hit's title, snippet, recipe lines) reads as
    // itself. Control characters are no text a page shows; markdown turns
    // NUL into U+FFFD.
    QString line = body;
    line.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    line = line.simplified();
    if (!line.isEmpty()) {
        QString read;
        for (const InlineRun &run : inlineRunsOrVerbatim(escapeMarkdown(line)))
            read += run.text;
        if (read != line) {
            std::fprintf(stderr, "fuzz: escaped text read back differently\n");
            __builtin_trap();
        }
    }
    return 0;
}

#pragma once

#include <QString>

// Slots the application model keeps for image generation and search
// providers. Nothing calls into them yet (web search goes through
// WebSearchService directly); they only carry a title.
class ImageGenerationProvider
{
public:
    virtual ~ImageGenerationProvider() = default;
};

class SearchProvider
{
public:
    virtual ~SearchProvider() = default;
};

struct MockImageGenerationProvider : ImageGenerationProvider {
    QString title = QStringLiteral("Image Provider Mock");
};

struct MockSearchProvider : SearchProvider {
    QString title = QStringLiteral("Search Provider Mock");
};

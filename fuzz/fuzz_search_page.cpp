// A page from the web through the search's readers: the results page, a hit's
// page for its preview image and recipe, and the pieces of a hit (redirects,
// entities, favicon). The results must survive being stored as a search
// artifact and read back.
#include "fuzzsupport.h"
#include "searchresult.h"
#include "websearchservice.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = fuzz::text(data, size);
    const QString proxyHost = QString::fromLatin1(WebSearchService::defaultImageProxyHost);

    const QList<SearchResult> results = WebSearchService::parseResultsPage(page, proxyHost);
    const std::optional<QList<SearchResult>> stored = decodeSearchResults(encodeSearchResults(results));
    if (!stored || *stored != results) {
        std::fprintf(stderr, "fuzz: search results do not read back as stored\n");
        __builtin_trap();
    }
    (void)WebSearchService::filterByImage(results);

    const std::optional<WebSearchService::RecipeData> recipe = WebSearchService::extractRecipe(page);
    (void)WebSearchService::applyRecipes(results, {recipe});
    (void)WebSearchService::extractPreviewImage(page);
    (void)WebSearchService::decodeRedirect(page);
    (void)WebSearchService::decodeEntities(page);
    (void)WebSearchService::faviconUrl(page, proxyHost);
    return 0;
}

// The XML loader on any bytes: the nesting check and the DOM parser must never
// disagree in a way that lets the DOM parser meet deeper nesting than allowed.
#include <QDomDocument>

#include <vector>

#include "configReport.h"
#include "fuzzSupport.h"
#include "xmlFile.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSupport::initialise(argc, argv);
    return 0;
}

namespace
{

// Depth of the deepest element, walked without recursion.
int deepest(const QDomDocument &doc)
{
    int most = 0;
    std::vector<std::pair<QDomNode, int>> open { { doc.documentElement(), 1 } };
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        if (!node.isElement())
            continue;
        most = std::max(most, depth);
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
            open.emplace_back(child, depth + 1);
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QDomDocument doc;
    QString message;
    const bool loaded = xmlFile::parse(bytes, QStringLiteral("fuzz.xml"), &doc, &message);
    FUZZ_REQUIRE(loaded == message.isEmpty());
    if (loaded)
        FUZZ_REQUIRE(deepest(doc) <= xmlFile::maxDepth);
    configReport::clear();
    return 0;
}

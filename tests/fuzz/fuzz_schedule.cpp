// The programme round trip on any periods and titles: what the writer writes
// the reader takes back, field for field; a title loses only what XML cannot carry.
#include <QDomDocument>

#include "configReport.h"
#include "controlFileWriter.h"
#include "fuzzSupport.h"
#include "timePeriod.h"
#include "xmlConfig.h"
#include "xmlFile.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSupport::initialise(argc, argv);
    return 0;
}

namespace
{

// The title as XML carries it: its code points that XML 1.0 allows, a lone
// surrogate being none.
QString carried(const QString &title)
{
    QString out;
    for (int i = 0; i < title.size(); ++i) {
        uint c = title.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < title.size() && title.at(i + 1).isLowSurrogate();
        if (pair) {
            c = QChar::surrogateToUcs4(title.at(i), title.at(i + 1));
            ++i;
        }
        const bool allowed = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
        // Not fromUcs4: it takes a leading U+FEFF for a byte order mark and drops it.
        if (allowed && c < 0x10000)
            out += QChar(c);
        else if (allowed)
            out.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each period: 6 bytes of fields, a title length byte, then that many UTF-16 units.
    QList<timePeriod> programme;
    size_t at = 0;
    while (at + 7 <= size && programme.size() < 50) {
        timePeriod p;
        p.day = data[at] & timePeriod::everyDay;
        p.startHour = data[at + 1] % 24;
        p.startMinute = data[at + 2] % 60;
        p.duration = quint16((data[at + 3] | data[at + 4] << 8) % (timePeriod::maxDuration + 1));
        const size_t units = data[at + 6] % 32;
        at += 7;
        p.title.clear();
        for (size_t u = 0; u < units && at + 2 <= size; ++u, at += 2)
            p.title += QChar(ushort(data[at] | data[at + 1] << 8));
        programme.append(p);
    }
    QDomDocument doc;
    QString message;
    const bool read
        = xmlFile::parse(controlFileWriter::document(programme), QStringLiteral("fuzz.xml"), &doc, &message);
    FUZZ_REQUIRE(read);
    QList<timePeriod> back;
    for (const QDomElement &child : xmlConfig::children(doc.documentElement())) {
        timePeriod p;
        FUZZ_REQUIRE(p.readXML(child));
        back.append(p);
    }
    FUZZ_REQUIRE(back.size() == programme.size());
    for (int i = 0; i < back.size(); ++i) {
        timePeriod expected = programme.at(i);
        expected.title = carried(expected.title);
        FUZZ_REQUIRE(back.at(i) == expected);
    }
    configReport::clear();
    return 0;
}

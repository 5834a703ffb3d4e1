/*
 * Checks a programme, turns it into XML and hands the bytes to safeFile. write() asks refusal()
 * first, so a refused programme leaves the file as it was; document() itself checks nothing.
 */
#include "controlFileWriter.h"

#include <QXmlStreamWriter>

#include "safeFile.h"
#include "timer.h"

namespace controlFileWriter
{

QString refusal(const QList<timePeriod> &programme)
{
    if (programme.size() > timer::maxPeriods)
        return QStringLiteral("A programme holds at most %1 periods.").arg(timer::maxPeriods);
    // The first fault ends the check. Title and fault go in by one arg() call, so a "%2" inside a
    // title stays as typed.
    for (const timePeriod &p : programme) {
        const QString fault = timePeriod::fault(p.startHour, p.startMinute, p.duration);
        if (!fault.isEmpty())
            return QStringLiteral("Period \"%1\": %2.").arg(p.title, fault);
    }
    return QString();
}

QByteArray document(const QList<timePeriod> &programme)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("heatingtimer"));
    for (const timePeriod &p : programme)
        p.writeXML(writer);
    // Also closes the heatingtimer element, which is still open here.
    writer.writeEndDocument();
    return out;
}

bool write(const QString &path, const QList<timePeriod> &programme, QString *error)
{
    const QString refused = refusal(programme);
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // The installer reads and edits it beside config.xml, as the file it replaces.
    return safeFile::write(path, document(programme), error, safeFile::keepBackup, safeFile::everyone);
}

} // namespace controlFileWriter

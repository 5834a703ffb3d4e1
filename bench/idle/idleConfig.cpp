/*
 * Edits the configuration as a document tree in memory: parse the file, append samplers if asked,
 * drop the unwanted kinds, then write the result over the same path. Nothing is written until the
 * end, so a failed read leaves the file as it was.
 */
#include "idleConfig.h"

#include <QDomDocument>
#include <QFile>

#include "xmlConfig.h"

bool idleConfig::edit(const QString &path, bool telemetry, const QStringList &without, QString *error)
{
    QFile copy(path);
    QDomDocument doc;
    if (!copy.open(QIODevice::ReadOnly) || !doc.setContent(&copy)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // The same QFile is reopened for writing below, and open() fails on a device that is still
    // open.
    copy.close();
    if (telemetry) {
        QFile example(QStringLiteral(HESTAVAR_EXAMPLE_DIR "/config.xml"));
        QDomDocument original;
        if (!example.open(QIODevice::ReadOnly) || !original.setContent(&example)) {
            *error = QStringLiteral("cannot read %1").arg(example.fileName());
            return false;
        }
        for (const QDomElement &e : xmlConfig::children(original.documentElement())) {
            // A node belongs to its document, so it is deep-copied into this one before being
            // appended.
            if (xmlConfig::tag(e) == QLatin1String("sampler"))
                doc.documentElement().appendChild(doc.importNode(e, true));
        }
    }
    // Runs after the samplers are added, so "mqtt" also drops a sampler of that type just put
    // back. Only the root's direct children are tested.
    for (QDomElement e : xmlConfig::children(doc.documentElement())) {
        if (without.contains(xmlConfig::tag(e)) || without.contains(e.attribute(QStringLiteral("type"))))
            doc.documentElement().removeChild(e);
    }
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(doc.toByteArray()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

/*
 * Collects configuration problems from several readers in one locked state and turns them into a
 * sorted list. A reader registers its document under a file name first; add(), addWarning() and
 * declareKeys() then trace an element back to that name and ignore elements of unregistered
 * documents. Unknown keys are not stored: problems() works them out at each call by comparing the
 * children of declared elements with the declared keys. takeProblemsIn() hands out one file's
 * share and drops its problems, declarations and registration.
 */
#include "configReport.h"

#include <QMutex>
#include <QSet>

#include <algorithm>

namespace
{

struct declared {
    QDomElement element;
    QSet<QString> keys;
};

// `lock` guards all three lists. fileOf() reads `files` without locking, so its callers must
// already hold it.
struct state {
    QMutex lock;
    QList<QPair<QDomDocument, QString>> files;
    QList<configReport::problem> problems;
    QList<declared> declarations;
};

// Readers run on the GUI thread and, for the control files, on the timers' own.
state &report()
{
    static state s;
    return s;
}

QString fileOf(const state &s, const QDomNode &node)
{
    const QDomDocument owner = node.ownerDocument();
    // QDomDocument compares by identity, not content: two files with the same text stay apart,
    // while a copy of the registered document object still matches.
    for (const auto &f : s.files)
        if (f.first == owner)
            return f.second;
    return QString();
}

// "sampler type="mqtt" > port": where a problem sits, readable without the file.
QString pathOf(QDomNode node)
{
    QStringList parts;
    // The root element is left out because its parent is the document, so a problem on the root
    // itself gives an empty path.
    while (!node.isNull() && node.isElement() && !node.parentNode().isDocument()) {
        const QDomElement e = node.toElement();
        QString part = e.tagName();
        if (e.hasAttribute(QStringLiteral("type")))
            part += QStringLiteral(" type=\"%1\"").arg(e.attribute(QStringLiteral("type")));
        parts.prepend(part);
        node = node.parentNode();
    }
    return parts.join(QStringLiteral(" > "));
}

} // namespace

namespace configReport
{

QString problem::text() const
{
    QString where = file;
    if (line > 0)
        where += QStringLiteral(":%1:%2").arg(line).arg(column);
    const QString said = warning ? QStringLiteral("warning: ") + message : message;
    return element.isEmpty() ? QStringLiteral("%1: %2").arg(where, said)
                             : QStringLiteral("%1: %2: %3").arg(where, element, said);
}

void clear()
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    s.files.clear();
    s.problems.clear();
    s.declarations.clear();
}

void registerDocument(const QDomDocument &document, const QString &file)
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    s.files.append({ document, file });
}

void add(const QDomNode &where, const QString &message)
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    // Only files being read are reported on; an element built in memory (the
    // schedule editor's) is checked by its own code.
    const QString file = fileOf(s, where);
    if (!file.isEmpty())
        s.problems.append({ file, where.lineNumber(), where.columnNumber(), pathOf(where), message });
}

void addWarning(const QDomNode &where, const QString &message)
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    const QString file = fileOf(s, where);
    if (!file.isEmpty())
        s.problems.append({ file, where.lineNumber(), where.columnNumber(), pathOf(where), message, false, true });
}

void addInFile(const QString &file, int line, int column, const QString &message)
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    s.problems.append({ file, line, column, QString(), message });
}

void addUnreadable(const QString &file, const QString &message)
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    s.problems.append({ file, 0, 0, QString(), message, true });
}

void declareKeys(const QDomElement &element, const QStringList &keys)
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    if (fileOf(s, element).isEmpty())
        return;
    // A later reader of the same element adds to its set, so a key is unknown only if none of them
    // declared it.
    for (declared &d : s.declarations) {
        if (d.element == element) {
            for (const QString &k : keys)
                d.keys.insert(k.toLower());
            return;
        }
    }
    declared d { element, {} };
    for (const QString &k : keys)
        d.keys.insert(k.toLower());
    s.declarations.append(d);
}

QList<problem> takeProblemsIn(const QString &file)
{
    QList<problem> taken;
    // problems() takes the lock itself and the QMutex is not recursive, so this call has to come
    // before the locker below.
    for (const problem &p : problems())
        if (p.file == file)
            taken.append(p);
    state &s = report();
    QMutexLocker locker(&s.lock);
    s.problems.erase(
        std::remove_if(s.problems.begin(), s.problems.end(), [&file](const problem &p) { return p.file == file; }),
        s.problems.end());
    // Declarations go before the file's registration: fileOf() needs that entry to name their
    // file, and without it they would not match and would stay behind.
    s.declarations.erase(std::remove_if(s.declarations.begin(), s.declarations.end(),
                             [&s, &file](const declared &d) { return fileOf(s, d.element) == file; }),
        s.declarations.end());
    s.files.erase(std::remove_if(s.files.begin(), s.files.end(),
                      [&file](const QPair<QDomDocument, QString> &f) { return f.second == file; }),
        s.files.end());
    return taken;
}

QList<problem> problems()
{
    state &s = report();
    QMutexLocker locker(&s.lock);
    // Unknown keys are appended to this copy, so repeated calls do not pile them up in the state.
    QList<problem> all = s.problems;
    for (const declared &d : qAsConst(s.declarations)) {
        for (QDomElement c = d.element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (!d.keys.contains(c.tagName().toLower()))
                all.append({ fileOf(s, c), c.lineNumber(), c.columnNumber(), pathOf(c),
                    QStringLiteral("Unknown key \"%1\"").arg(c.tagName()) });
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const problem &a, const problem &b) {
        return a.file != b.file ? a.file < b.file : (a.line != b.line ? a.line < b.line : a.column < b.column);
    });
    // A reader that runs twice (at configuration and at start) reports once.
    all.erase(
        std::unique(all.begin(), all.end(), [](const problem &a, const problem &b) { return a.text() == b.text(); }),
        all.end());
    return all;
}

} // namespace configReport

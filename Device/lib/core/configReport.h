#ifndef CONFIGREPORT_H
#define CONFIGREPORT_H

#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringList>

// What is wrong with the configuration, and where: every reader of config.xml
// and of the control files reports here what it refuses or does not know, with
// the element's file, line and column. At start the controller logs the list and
// raises an alarm; `hestavar --check` prints it and exits instead of running.
namespace configReport
{

struct problem {
    QString file;
    int line = 0;
    int column = 0;
    QString element; // "instrument type=\"bme280\" > period", empty for the file itself
    QString message;
    // The file could not be read at all (missing, refused): nothing in it was checked.
    bool unreadable = false;
    // Worth a look, but the configuration may well be right: not counted as a problem.
    bool warning = false;

    // "config.xml:12:7: instrument type="bme280" > period: Invalid period "0", using 1000 ms"
    QString text() const;
};

// Forgets everything reported so far (a new check).
void clear();

// The file `document` was read from, so problems in it can name it.
void registerDocument(const QDomDocument &document, const QString &file);

// A problem at `where` (an element or an attribute's element).
void add(const QDomNode &where, const QString &message);
// A problem of a whole file, or at a position a parser gave.
void addInFile(const QString &file, int line, int column, const QString &message);
// A file that could not be read at all.
void addUnreadable(const QString &file, const QString &message);
// A doubt at `where` that does not make the configuration wrong.
void addWarning(const QDomNode &where, const QString &message);

// The child elements the code reading `element` understands. Keys accepted without
// effect are known keys too. Several readers (a base class and its subclass) may
// each declare theirs for the same element.
void declareKeys(const QDomElement &element, const QStringList &keys);

// Takes out what concerns `file` (as problems() gives it) and forgets the file:
// the running controller reports each file once, after reading it.
QList<problem> takeProblemsIn(const QString &file);

// Everything reported, plus every child of a declared element that no reader
// declared ("Unknown key"), in file and line order.
QList<problem> problems();

} // namespace configReport

#endif

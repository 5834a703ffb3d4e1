/*
 * Loads a configuration through the ordinary readers, lets them gather their findings in the
 * shared configReport list, and turns that list into printed lines and an exit status. The list is
 * emptied before and after a run, so findings from another load are not counted.
 */
#include "configCheck.h"

#include <QDomElement>

#include <cstdio>

#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "mainWindow.h"
#include "timer.h"

namespace configCheck
{

int exitStatus(const QList<configReport::problem> &problems)
{
    int status = 0;
    for (const configReport::problem &p : problems) {
        // One unreadable file outranks everything and ends the scan, while warnings alone leave 0:
        // a warning and an error give 1, and an unreadable file among them makes it 2.
        if (p.unreadable)
            return 2;
        if (!p.warning)
            status = 1;
    }
    return status;
}

int run(const QString &prefix)
{
    configReport::clear();
    // The same objects as a real start, read but never started: no bus is
    // touched, no port opened, no relay switched.
    datastore store;
    debugComponent quiet;
    timer water(&store, QStringLiteral("waterTimer"), prefix + QStringLiteral("waterTimer.xml"));
    timer heat(&store, QStringLiteral("heatTimer"), prefix + QStringLiteral("heatTimer.xml"));
    int status = 0;
    {
        mainWindow window(&store, &water, &heat);
        eventLoop assembler(&store, &quiet, &window, &water, &heat);
        // Must come before configureSystem(), which consults the flag as it reads: it then opens
        // no log server or client and has each instrument read its own keys at once.
        assembler.setCheckOnly(true);
        assembler.configureSystem(prefix + QStringLiteral("config.xml"));
        water.checkCtrlFile();
        heat.checkCtrlFile();
        const QList<configReport::problem> problems = configReport::problems();
        for (const configReport::problem &p : problems)
            std::printf("%s\n", p.text().toLocal8Bit().constData());
        status = exitStatus(problems);
        if (status == 0)
            std::printf("%s: no problems found\n", (prefix + QStringLiteral("config.xml")).toLocal8Bit().constData());
        std::fflush(stdout);
    }
    configReport::clear();
    return status;
}

} // namespace configCheck

// bench_statusTable [writes]
//
// Every value written to the store refreshes the main window's status table and
// writes "power" and "deltaT" back, all on the main thread, which also runs the
// clock and the touch input. Prints the cost of one store write with the whole
// window attached, against a store with no window, and of one lamp write.

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "datastore.h"
#include "mainWindow.h"
#include "timer.h"
#include "touchScreen.h"

namespace
{

double microsecondsPerWrite(datastore &store, const QString &key, int writes)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < writes; ++i)
        store.store(key, 50.0 + (i % 100) * 0.1);
    return clock.nsecsElapsed() / 1000.0 / writes;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int writes = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    if (writes <= 0) {
        std::fprintf(stderr, "usage: bench_statusTable [writes > 0]\n");
        return 1;
    }

    datastore bare;
    const double storeOnly = microsecondsPerWrite(bare, QStringLiteral("flowtemperature"), writes);

    datastore store;
    timer water(&store, QStringLiteral("waterTimer"), QString());
    timer heat(&store, QStringLiteral("heatTimer"), QString());
    mainWindow window(&store, &water, &heat);
    touchScreen::applyLook(&window);
    window.setFixedSize(800, 480);
    window.show();
    QApplication::processEvents();
    const double tableRow = microsecondsPerWrite(store, QStringLiteral("flowtemperature"), writes);
    const double lamp = microsecondsPerWrite(store, QStringLiteral("heatTimerOn"), writes);

    std::printf("writes per case: %d\n", writes);
    std::printf("store only:             %8.2f us per write\n", storeOnly);
    std::printf("with window, table key: %8.2f us per write\n", tableRow);
    std::printf("with window, lamp key:  %8.2f us per write\n", lamp);
    return 0;
}

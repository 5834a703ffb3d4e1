#include "mainWindow.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#include "controlPage.h"
#include "datastore.h"
#include "lazyPage.h"
#include "platform.h"
#include "scheduleOptions.h"
#include "schedulePage.h"
#include "clockPanel.h"
#include "servicePage.h"
#include "statusTable.h"
#include "systemClock.h"
#include "touchScreen.h"
#include "userCommands.h"

namespace
{

const int clockIntervalMs = 200;
// A tick this much past its place in the second is out of step with the wall
// clock (the start, a stall, the clock set by hand) and puts the timer back.
const int clockSlackMs = 20;
const int windowMargin = 2;
const int panelWidth = 800;
const int panelHeight = 480;
const int clockHeight = 50;
const int shutdownWidth = 100;
const int clockGap = 150;

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The store's numeric reading of a value as a float: a double beyond the float
// range becomes an infinity rather than an undefined conversion.
float readFloat(double d)
{
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        return d > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(d);
}

// A reading as its row shows it, the number rounded as C's printf rounds it. A
// value that is not finite, or too large for the narrow column, is not a
// reading anyone can use and shows as "---".
QString shownValue(float value, int decimals, const char *unit)
{
    char shown[32] = "---";
    if (std::isfinite(value) && std::fabs(value) < 1e6f)
        std::snprintf(shown, sizeof shown, "%0.*f", decimals, static_cast<double>(value));
    return QLatin1String(shown) + QLatin1Char(' ') + QLatin1String(unit);
}

// The status table's rows, top to bottom; a heading has no value, a gap no title.
enum statusRow {
    heatingRow,
    hotWaterRow,
    pressureRow,
    flowRow,
    returnRow,
    powerGap,
    powerHeading,
    totalFlowRow,
    deltaTRow,
    powerRow,
    internalGap,
    internalHeading,
    temperatureRow,
    airPressureRow,
    humidityRow,
    cpuRow,
    memoryRow,
};

QList<statusTable::row> statusRows()
{
    const auto value = [](const char *title) { return statusTable::row { QLatin1String(title), true }; };
    const auto heading = [](const char *title) { return statusTable::row { QLatin1String(title), false }; };
    const statusTable::row gap { QString(), false };
    return { value("Heating"), value("Hot Water"), value("Pressure"), value("Flow"), value("Return"), gap,
        heading("Power"), value("Total Flow"), value("Delta T"), value("Power"), gap, heading("Internal"),
        value("Temperature"), value("Air Pressure"), value("Humidity"), value("CPU Usage"), value("Memory Usage") };
}

} // namespace

mainWindow::mainWindow(datastore *dStore, timer *water, timer *heat, QMainWindow *parent, clockFunction clock)
    : QMainWindow(parent),
      m_cds(dStore),
      m_commands(new userCommands(dStore, water, heat, this)),
      m_clock(std::move(clock)),
      m_clockFormat(QStringLiteral("ddd d MMM yyyy hh:mm:ss ap")),
      central(new QWidget(this)),
      statusLabel(new statusTable(statusRows())),
      clockLabel(new QLabel(QStringLiteral("Hello World!"))),
      clockTimer(new QTimer(this)),
      tabs(new QTabWidget()),
      shutdownBtn(new QPushButton(QStringLiteral("Shutdown"))),
      control(new controlPage(m_cds, m_commands)),
      service(new servicePage())
{
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // The panel's height above the clock row: the table never asks the window
    // to lay itself out again.
    statusLabel->setFixedSize(250, panelHeight - windowMargin - clockHeight);
    clockLabel->setObjectName(QStringLiteral("clockLabel"));
    // Its width fixed too, to what is left of the row: a new second then
    // repaints the clock alone instead of laying out the whole window.
    clockLabel->setFixedSize(panelWidth - 2 * windowMargin - shutdownWidth - clockGap, clockHeight);
    QFont clockFont = clockLabel->font();
    clockFont.setPixelSize(26);
    clockLabel->setFont(clockFont);
    clockLabel->setAlignment(Qt::AlignCenter);
    shutdownBtn->setObjectName(QStringLiteral("shutdownBtn"));
    shutdownBtn->setFixedWidth(shutdownWidth);
    shutdownBtn->setMinimumHeight(touchScreen::minimumHeight);
    tabs->setObjectName(QStringLiteral("tabs"));

    tabs->addTab(control, QStringLiteral("Control"));
    tabs->addTab(service, QStringLiteral("Service"));

    auto *hBox = new QHBoxLayout();
    hBox->setSpacing(windowMargin);
    hBox->addWidget(statusLabel);
    hBox->addWidget(tabs);

    auto *clkBox = new QHBoxLayout();
    clkBox->setSpacing(0);
    clkBox->addWidget(shutdownBtn);
    clkBox->addSpacing(clockGap);
    clkBox->addWidget(clockLabel);

    // Margins and spacing kept small: the rows' own heights fill the 480 pixels.
    auto *vBox = new QVBoxLayout(central);
    vBox->setContentsMargins(windowMargin, windowMargin, windowMargin, 0);
    vBox->setSpacing(0);
    vBox->addLayout(hBox);
    vBox->addLayout(clkBox);
    setCentralWidget(central);

    connect(m_cds, &datastore::dataUpdated, this, &mainWindow::updateData);
    connect(clockTimer, &QTimer::timeout, this, &mainWindow::updateClock);
    connect(shutdownBtn, &QPushButton::clicked, this, &mainWindow::shutdown);
    // Precise, so the ticks keep their place in the second once put there.
    clockTimer->setObjectName(QStringLiteral("clockTimer"));
    clockTimer->setTimerType(Qt::PreciseTimer);
    clockTimer->start(clockIntervalMs);

    updateStatus();
}

void mainWindow::addServiceGui(QWidget *gui, QString name)
{
    service->addPanel(gui, name);
}

void mainWindow::protectService(const QByteArray &pinHash, int idleMs, debugComponent *log)
{
    service->protect(pinHash, idleMs, log);
}

void mainWindow::offerClockSetting(debugComponent *log)
{
    if (m_clockSetter)
        return;
    m_clockSetter = new systemClock(log, this);
    auto *panel = new clockPanel(m_clock, m_clock24 ? clockStyle::twentyFourHour : clockStyle::twelveHour);
    panel->setObjectName(QStringLiteral("clockPanel"));
    service->setClockPanel(panel);
    connect(panel, &clockPanel::setRequested, m_clockSetter, &systemClock::setTo);
    connect(m_clockSetter, &systemClock::finished, panel, &clockPanel::showOutcome);
    const QString alarm = QStringLiteral("alarmClockUnsynchronised");
    connect(m_cds, &datastore::dataUpdated, this, [this, alarm](const datastoreElementType &data) {
        if (data.key == alarm)
            service->showClockPanel(data.value.toBool());
    });
    service->showClockPanel(m_cds->query(alarm).toBool());
}

void mainWindow::addPage(QWidget *page, const QString &title)
{
    tabs->insertTab(tabs->indexOf(service), page, title);
}

void mainWindow::configureSchedule(const scheduleOptions &options)
{
    control->showNextSwitch(options.nextSwitch);
    if (options.modes) {
        m_commands->enableModes();
        control->showModes(true);
    }
    if (!options.editor || schedule)
        return;
    timer *heating = m_commands->service(QStringLiteral("heating"));
    timer *water = m_commands->service(QStringLiteral("water"));
    schedule = new lazyPage([this, heating, water]() {
        auto *page = new schedulePage(heating, water);
        page->setObjectName(QStringLiteral("schedule"));
        page->setClockStyle(m_clock24 ? clockStyle::twentyFourHour : clockStyle::twelveHour);
        return page;
    });
    tabs->insertTab(tabs->indexOf(control) + 1, schedule, QStringLiteral("Schedule"));
}

void mainWindow::setClock24(bool on)
{
    m_clock24 = on;
    m_clockFormat = on ? QStringLiteral("ddd d MMM yyyy HH:mm:ss") : QStringLiteral("ddd d MMM yyyy hh:mm:ss ap");
    control->setClock24(on);
    m_shownDay = QDate();
    updateClock();
}

void mainWindow::updateClock()
{
    const QDateTime now = m_clock();
    const QTime time = now.time();
    // One of the five ticks a second falls just after the second begins, so
    // the shown second changes when the wall clock's does, not up to a tick
    // later; a tick out of step starts the timer again where the next one belongs.
    const int late = time.msec() % clockIntervalMs;
    const int next = late > clockSlackMs ? clockIntervalMs - late : clockIntervalMs;
    if (clockTimer->interval() != next)
        clockTimer->start(next);
    // The text, and the label's repaint, once a second: the other ticks find
    // the same second and stop here.
    const int second = time.msecsSinceStartOfDay() / 1000;
    if (second != m_shownSecond || now.date() != m_shownDay) {
        m_shownSecond = second;
        m_shownDay = now.date();
        const QString text = now.toString(m_clockFormat);
        if (clockLabel->text() != text)
            clockLabel->setText(text);
    }
    // The table and its two results follow the readings once per tick, however
    // many readings arrived: the cards alone write about twenty keys a poll.
    if (statusStale) {
        statusStale = false;
        updateStatus();
    }
}

void mainWindow::updateData(datastoreElementType data)
{
    static const QHash<QString, float mainWindow::*> field = {
        { QStringLiteral("card1Flowrate2"), &mainWindow::chFlow },
        { QStringLiteral("card1Flowrate1"), &mainWindow::hwFlow },
        { QStringLiteral("card1Pressure1"), &mainWindow::pressure },
        { QStringLiteral("flowtemperature"), &mainWindow::flowTmp },
        { QStringLiteral("returntemperature"), &mainWindow::returnTemp },
        { QStringLiteral("SysTemperature"), &mainWindow::intTemp },
        { QStringLiteral("SysPressure"), &mainWindow::intPressure },
        { QStringLiteral("SysHumidity"), &mainWindow::intHumidity },
        { QStringLiteral("cpu"), &mainWindow::cpuLoad },
        { QStringLiteral("procMem"), &mainWindow::procMem },
    };

    // Only the table's own readings change what it shows.
    const auto it = field.constFind(data.key);
    if (it != field.constEnd()) {
        this->*(it.value()) = readFloat(data.exprDblValue);
        statusStale = true;
    }
}

void mainWindow::updateStatus()
{
    statusLabel->setValue(heatingRow, shownValue(chFlow, 2, "l/min"));
    statusLabel->setValue(hotWaterRow, shownValue(hwFlow, 2, "l/min"));
    statusLabel->setValue(pressureRow, shownValue(pressure, 2, "Bar"));
    statusLabel->setValue(flowRow, shownValue(flowTmp, 2, "C"));
    statusLabel->setValue(returnRow, shownValue(returnTemp, 2, "C"));

    const float totFlow = (chFlow + hwFlow) / 60.0f; // l/s
    const float deltaT = flowTmp - returnTemp; // C
    const float power = deltaT * 4.186f * totFlow; // kW
    m_cds->store(QStringLiteral("power"), QVariant(power));
    m_cds->store(QStringLiteral("deltaT"), QVariant(deltaT));

    statusLabel->setValue(totalFlowRow, shownValue(totFlow, 2, "l/s"));
    statusLabel->setValue(deltaTRow, shownValue(deltaT, 1, "C"));
    statusLabel->setValue(powerRow, shownValue(power, 2, "kW"));

    statusLabel->setValue(temperatureRow, shownValue(intTemp, 1, "C"));
    statusLabel->setValue(airPressureRow, shownValue(intPressure, 1, "mBar"));
    statusLabel->setValue(humidityRow, shownValue(intHumidity, 2, "%"));
    statusLabel->setValue(cpuRow, shownValue(cpuLoad, 2, "%"));
    statusLabel->setValue(memoryRow, shownValue(procMem / 1000.0f, 2, "MB"));
}

void mainWindow::shutdown()
{
    say("Shutdown requested");
    // Asked without a nested event loop, so the clock, the lamps and the store
    // keep running while the question is on screen.
    auto *box = new QMessageBox(QMessageBox::Critical, tr("Hestavar System"),
        QStringLiteral("This will shut down the control system. Heating and hot water stay off until the "
                       "power is switched off and on again. Are you sure?"),
        QMessageBox::Yes | QMessageBox::No, this);
    // A touch that lands by mistake must not power the heating off.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // In the window's font, like everything else on the screen.
    box->setAttribute(Qt::WA_WindowPropagation);
    for (QAbstractButton *button : box->buttons())
        button->setMinimumSize(2 * touchScreen::minimumHeight, touchScreen::minimumHeight);
    connect(box, &QMessageBox::finished, this,
        [this, box]() { confirmShutdown(box->standardButton(box->clickedButton()) == QMessageBox::Yes); });
    box->open();
}

void mainWindow::confirmShutdown(bool confirmed)
{
    // Closing the box any other way than with Yes counts as No.
    if (!confirmed) {
        say("Shutdown canceled by user");
        return;
    }
    say("User confirmed shutdown");
    // Detached, so the GUI thread does not wait for the machine to go down.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), platform::powerOffCommand() }))
        say("Shutdown command could not be started");
}

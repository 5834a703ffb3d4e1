/*
 * Shows the state of heating and hot water and turns presses into calls on userCommands. State
 * arrives by three paths: store updates reach updateData for the lamps, valve warning and override
 * box; alarm changes reach showAlarms; and a one-second timer runs updateStatus for the texts and
 * buttons read from the two timers. A press goes to m_commands first and showPresses then redraws
 * from the timers, so the buttons show what the service holds and not what was clicked. The alarm
 * strip's own list is what the details dialog opens with.
 */
#include "controlPage.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "alarmArea.h"
#include "alarmDetails.h"
#include "alarmRegistry.h"
#include "datastore.h"
#include "flashLED.h"
#include "modeChooser.h"
#include "timer.h"
#include "touchScreen.h"
#include "userCommands.h"

namespace
{

const int lampDiameter = 30;
// Also the longest that a change inside the timers, such as a boost running out, waits before the
// page shows it.
const int refreshIntervalMs = 1000;
// The page's spacing, small enough that lamps, boxes and the alarm area fit
// the panel's height together.
const int pageMargin = 4;
const int pageSpacing = 2;
// A running boost's button, lit.
const QColor boostColour(150, 60, 0);
// A boost runs three hours at most; a further press would cancel it, which
// the Cancel button does instead.
const int longestBoostMinutes = 180;
// Room for "Holiday" beside the override check box.
const int modeButtonWidth = 80;

// One lamp: its caption, its two colours, its place in the lamp grid and the store key that drives
// it. The column counts caption and lamp pairs, not grid columns; createLED converts it.
struct lampSpec {
    const char *caption;
    QColor on;
    QColor off;
    int row;
    int column;
    const char *key;
};

// Pressure green when good and red when not; demands glow red; timers, boiler
// and pump glow blue.
const lampSpec lamps[] = {
    { "System Pressure OK", QColor(0, 255, 0), QColor(255, 0, 0), 1, 1, "card1Prs1OK" },
    { "Hot Water Demand", QColor(255, 0, 0), QColor(20, 0, 0), 2, 1, "thermostatPower2Sense" },
    { "Heating Demand", QColor(255, 0, 0), QColor(20, 0, 0), 3, 1, "thermostatPower1Sense" },
    { "Water Timer", QColor(0, 0, 255), QColor(0, 0, 10), 1, 2, "waterTimerOn" },
    { "Heating Timer", QColor(0, 0, 255), QColor(0, 0, 10), 2, 2, "heatTimerOn" },
    { "Boiler On", QColor(0, 0, 255), QColor(0, 0, 10), 3, 2, "card1Power2Control" },
    { "Pump On", QColor(0, 0, 255), QColor(0, 0, 10), 4, 2, "card1Power1Control" },
};

// A lamp key's truth. Numbers are lit unless 0, fractions too (Qt's own
// conversion rounds 0.25 to false), and NaN, which is no reading, is dark;
// anything else reads as Qt reads it, text included.
bool truthOf(const QVariant &value)
{
    // The stored type decides, not the content: the text "0.25" is not a double and goes to toBool
    // below.
    const int type = value.userType();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        // NaN compares unequal to 0, so without the second test it would light the lamp.
        return d != 0.0 && !std::isnan(d);
    }
    return value.toBool();
}

QGroupBox *scheduleBox(const QString &title)
{
    auto *box = new QGroupBox(title);
    box->setAlignment(Qt::AlignHCenter);
    return box;
}

void compact(QGridLayout *grid)
{
    // Room for three buttons in a row while a boost runs.
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(4);
}

} // namespace

// Both services are looked up through commands and asked for their text straight away, so commands
// must not be null and must know "water" and "heating". Members are initialised in the order the
// class declares them, so the two timers have to be declared before heatInfo and waterInfo, which
// call them.
controlPage::controlPage(datastore *dStore, userCommands *commands, QWidget *parent)
    : QWidget(parent),
      m_cds(dStore),
      m_commands(commands),
      m_waterTimer(commands->service(QStringLiteral("water"))),
      m_heatTimer(commands->service(QStringLiteral("heating"))),
      statusTimer(new QTimer(this)),
      heatBox(scheduleBox(QStringLiteral("Heating"))),
      heatBoostBtn(new QPushButton(QStringLiteral("Boost"))),
      heatAdvanceBtn(new QPushButton(QStringLiteral("Advance"))),
      heatCancelBtn(new QPushButton(QStringLiteral("Cancel"))),
      heatInfo(new QLabel(m_heatTimer->operationText())),
      heatNext(new QLabel()),
      heatOvrChk(new QCheckBox(QStringLiteral("Override Thermostat"))),
      waterBox(scheduleBox(QStringLiteral("Hot Water"))),
      waterBoostBtn(new QPushButton(QStringLiteral("Boost"))),
      waterAdvanceBtn(new QPushButton(QStringLiteral("Advance"))),
      waterCancelBtn(new QPushButton(QStringLiteral("Cancel"))),
      waterInfo(new QLabel(m_waterTimer->operationText())),
      valveManual(new QLabel(QStringLiteral("Valve in manual test"))),
      waterNext(new QLabel()),
      heatModeBtn(new QPushButton()),
      waterModeBtn(new QPushButton()),
      alarms(new alarmArea()),
      m_timeFormat(QStringLiteral("ddd d MMM h:mmap"))
{
    connect(m_cds, &datastore::dataUpdated, this, &controlPage::updateData);

    auto *lampGrid = new QGridLayout();
    // The lamps' own bezels keep the rows apart.
    lampGrid->setVerticalSpacing(0);
    // led and ledKey grow together, one entry each per lamp, so an index found in ledKey is also
    // the lamp's index in led. updateData depends on this.
    for (const lampSpec &lamp : lamps) {
        createLED(QString::fromLatin1(lamp.caption), lamp.on, lamp.off, lampGrid, lamp.row, lamp.column);
        ledKey.append(QString::fromLatin1(lamp.key));
        led.last()->setObjectName(ledKey.last());
    }

    // In the free cell beside "Pump On", so no lamp moves.
    valveManual->setObjectName(QStringLiteral("valveManual"));
    QPalette warning = valveManual->palette();
    warning.setColor(QPalette::WindowText, Qt::yellow);
    valveManual->setPalette(warning);
    QFont bold = valveManual->font();
    bold.setBold(true);
    valveManual->setFont(bold);
    // Read once here, because updateData hears only of writes made after the connection.
    valveManual->setVisible(m_cds->query(QStringLiteral("alarmValveManual")).toBool());
    // Row 4, grid columns 1 and 2: the lamp and caption cells of the first pair, which the table
    // leaves empty in that row.
    lampGrid->addWidget(valveManual, 4, 1, 1, 2);

    heatBoostBtn->setObjectName(QStringLiteral("heatBoostBtn"));
    heatAdvanceBtn->setObjectName(QStringLiteral("heatAdvanceBtn"));
    heatInfo->setObjectName(QStringLiteral("heatInfo"));
    heatOvrChk->setObjectName(QStringLiteral("heatOvrChk"));
    waterBoostBtn->setObjectName(QStringLiteral("waterBoostBtn"));
    waterAdvanceBtn->setObjectName(QStringLiteral("waterAdvanceBtn"));
    waterInfo->setObjectName(QStringLiteral("waterInfo"));
    heatCancelBtn->setObjectName(QStringLiteral("heatCancelBtn"));
    waterCancelBtn->setObjectName(QStringLiteral("waterCancelBtn"));
    heatNext->setObjectName(QStringLiteral("heatNext"));
    waterNext->setObjectName(QStringLiteral("waterNext"));
    heatNext->hide();
    waterNext->hide();
    heatModeBtn->setObjectName(QStringLiteral("heatModeBtn"));
    waterModeBtn->setObjectName(QStringLiteral("waterModeBtn"));
    for (QPushButton *mode : { heatModeBtn, waterModeBtn }) {
        mode->setMinimumSize(modeButtonWidth, touchScreen::minimumHeight);
        // Hidden until showModes turns them on.
        mode->hide();
    }

    for (QPushButton *button :
        { heatBoostBtn, heatAdvanceBtn, heatCancelBtn, waterBoostBtn, waterAdvanceBtn, waterCancelBtn })
        button->setMinimumHeight(touchScreen::minimumHeight);
    for (QPushButton *button : { heatBoostBtn, waterBoostBtn }) {
        // Checkable only so that the button can look lit. A click toggles it by itself, and
        // showBoost then sets it back to whether a boost is really running.
        button->setCheckable(true);
        button->setProperty(touchScreen::checkedColour, boostColour);
    }
    heatCancelBtn->hide();
    waterCancelBtn->hide();
    heatOvrChk->setMinimumHeight(touchScreen::minimumHeight);
    heatOvrChk->setProperty(touchScreen::largeIndicator, true);

    // A fixed height keeps the rows below in place when showMode adds a line to the text.
    heatInfo->setFixedHeight(50);
    auto *heatGrid = new QGridLayout(heatBox);
    compact(heatGrid);
    heatGrid->addWidget(heatBoostBtn, 1, 1);
    heatGrid->addWidget(heatAdvanceBtn, 1, 2);
    heatGrid->addWidget(heatCancelBtn, 1, 3);
    heatGrid->addWidget(heatInfo, 2, 1, 1, 3);
    heatGrid->addWidget(heatNext, 3, 1, 1, 3);
    // The mode button shares the override's row; the hot-water box, as tall,
    // has the same row free.
    auto *heatLast = new QHBoxLayout();
    heatLast->addWidget(heatOvrChk);
    heatLast->addStretch();
    heatLast->addWidget(heatModeBtn);
    heatGrid->addLayout(heatLast, 4, 1, 1, 3);

    auto *waterGrid = new QGridLayout(waterBox);
    compact(waterGrid);
    waterGrid->addWidget(waterBoostBtn, 1, 1);
    waterGrid->addWidget(waterAdvanceBtn, 1, 2);
    waterGrid->addWidget(waterCancelBtn, 1, 3);
    waterGrid->addWidget(waterInfo, 2, 1, 1, 3);
    waterGrid->addWidget(waterNext, 3, 1, 1, 3);
    waterGrid->addWidget(waterModeBtn, 4, 1, 1, 3, Qt::AlignRight);

    auto *boxes = new QHBoxLayout();
    boxes->setSpacing(pageMargin);
    boxes->addWidget(heatBox);
    boxes->addWidget(waterBox);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    page->setSpacing(pageSpacing);
    page->addLayout(lampGrid);
    page->addWidget(alarms);
    page->addStretch();
    page->addLayout(boxes);

    connect(heatBoostBtn, &QPushButton::clicked, this, &controlPage::boostHeat);
    connect(waterBoostBtn, &QPushButton::clicked, this, &controlPage::boostWater);
    connect(heatAdvanceBtn, &QPushButton::clicked, this, &controlPage::advanceHeat);
    connect(heatCancelBtn, &QPushButton::clicked, this, &controlPage::cancelHeatBoost);
    connect(waterCancelBtn, &QPushButton::clicked, this, &controlPage::cancelWaterBoost);
    connect(waterAdvanceBtn, &QPushButton::clicked, this, &controlPage::advanceWater);
    // stateChanged also fires when code changes the box, so the clearing in updateStatus sends the
    // command to switch the override off. It does not fire when the state stays the same, so
    // clearing an already clear box every second sends nothing.
    connect(heatOvrChk, &QCheckBox::stateChanged, this, &controlPage::overrideHeat);
    connect(heatModeBtn, &QPushButton::clicked, this, [this]() { chooseMode(QStringLiteral("heating")); });
    connect(waterModeBtn, &QPushButton::clicked, this, [this]() { chooseMode(QStringLiteral("water")); });
    // Raised and cleared on any thread; shown here on the page's.
    connect(&m_cds->alarms(), &alarmRegistry::changed, this, &controlPage::showAlarms, Qt::QueuedConnection);
    connect(alarms, &alarmArea::clicked, this, &controlPage::openAlarmDetails);
    // Picks up alarms that were raised before the connection above was made.
    showAlarms();

    statusTimer->setInterval(refreshIntervalMs);
    connect(statusTimer, &QTimer::timeout, this, &controlPage::updateStatus);
    statusTimer->start();

    // The box starts unchecked and has signalled nothing, so the command is given here by hand:
    // the page starts with the override off, whatever it was before.
    overrideHeat(0);
}

// Switches the lines that tell the next change of each service. While they are off, updateStatus
// still uses heatNext to say that the boiler is held off.
void controlPage::showNextSwitch(bool shown)
{
    // Set before updateStatus runs, which chooses its branch by this flag.
    m_nextShown = shown;
    heatNext->setVisible(shown);
    waterNext->setVisible(shown);
    if (shown)
        updateStatus();
}

// Shows or hides the mode buttons. The flag also decides whether showPresses goes on to showMode,
// so it is set before that call.
void controlPage::showModes(bool shown)
{
    m_modesShown = shown;
    heatModeBtn->setVisible(shown);
    waterModeBtn->setVisible(shown);
    showPresses();
}

void controlPage::chooseMode(const QString &service)
{
    // The control logic publishes frostActive only where frost protection is configured.
    const bool frostGuarded = m_cds->query(QStringLiteral("frostActive")).isValid();
    auto *chooser = new modeChooser(m_commands, service, m_clockStyle, frostGuarded, this);
    // open() returns at once, so the page is brought up to date by this signal and not by the code
    // after the call. It comes for an accepted and a cancelled dialog alike.
    connect(chooser, &QDialog::finished, this, &controlPage::showPresses);
    chooser->open();
}

void controlPage::setClock24(bool on)
{
    // The format is handed to the alarm details when they open, the style to the timers' texts;
    // both must change together. Five past six in the evening ends in 18:05 or 6:05pm.
    m_timeFormat = on ? QStringLiteral("ddd d MMM HH:mm") : QStringLiteral("ddd d MMM h:mmap");
    m_clockStyle = on ? clockStyle::twentyFourHour : clockStyle::twelveHour;
    updateStatus();
}

// Reads the registry when it runs rather than taking the alarms from the signal, so several queued
// changes all end in the current list. updateStatus follows because an alarm may start or end a
// held-off text.
void controlPage::showAlarms()
{
    alarms->showAlarms(m_cds->alarms().active());
    updateStatus();
}

void controlPage::openAlarmDetails()
{
    // Marks the very list the dialog is given on the next line, so no alarm counts as seen without
    // being listed.
    alarms->markSeen();
    auto *details = new alarmDetails(alarms->alarms(), m_timeFormat, this);
    details->open();
}

// The text for a protection that holds the boiler off, or an empty string when neither alarm is
// active. Low pressure wins when both are.
QString controlPage::heldOffText() const
{
    if (m_cds->alarms().isActive(QStringLiteral("LowPressure")))
        return QStringLiteral("Boiler held off: low pressure");
    if (m_cds->alarms().isActive(QStringLiteral("NoCirculation")))
        return QStringLiteral("Boiler held off: no circulation");
    return QString();
}

void controlPage::createLED(QString text, QColor on, QColor off, QGridLayout *layout, int row, int column)
{
    auto *caption = new QLabel(text);
    // Duration 0 turns flashing off: the lamp stays as last set until its key is written again.
    auto *lamp = new flashLED(lampDiameter, on, off, 0);
    led.append(lamp);
    // Each pair takes two grid columns, lamp on the left: column 1 becomes 1 and 2, column 2
    // becomes 3 and 4.
    layout->addWidget(caption, row, 2 * column);
    layout->addWidget(lamp, row, 2 * column - 1);
}

// Called for every store update, whatever its key. Keys that belong to no lamp give index -1 and
// fall through to the two special keys below.
void controlPage::updateData(datastoreElementType data)
{
    const int index = ledKey.indexOf(data.key);
    if (index >= 0)
        led.at(index)->set(truthOf(data.value));
    if (data.key == QLatin1String("alarmValveManual"))
        valveManual->setVisible(data.value.toBool());
    // A remote command may change the override; the box shows it without storing again.
    if (data.key == QLatin1String("heatStatOverride") && heatOvrChk->isChecked() != data.value.toBool()) {
        const QSignalBlocker quiet(heatOvrChk);
        heatOvrChk->setChecked(data.value.toBool());
    }
}

// The page's regular refresh, also called directly when the alarms, the clock style or the
// next-switch lines change, so it has to stand being run at any moment and repeatedly.
void controlPage::updateStatus()
{
    showPresses();
    // While a protection holds the boiler off the Heating box says so, not
    // when the heating ends.
    const QString heldOff = heldOffText();
    if (m_nextShown) {
        // Stored only when it changes: telemetry needs the text, not a write a second.
        const auto next = [this](QLabel *line, timer *service, const QString &key, const QString &instead) {
            // The store keeps one form for telemetry; the screen shows its own.
            const QString text = service->nextSwitchText();
            // Compares with the store and not with the label, which may be showing another clock
            // style or the held-off text.
            if (m_cds->query(key).toString() != text)
                m_cds->store(key, text);
            const QString inStyle
                = m_clockStyle == clockStyle::twelveHour ? text : service->nextSwitchText(m_clockStyle);
            // The held-off text replaces only what is on the screen; the store has already been
            // given the real next switch.
            const QString shown = instead.isEmpty() ? inStyle : instead;
            if (line->text() != shown)
                line->setText(shown);
        };
        // Only heating passes the held-off text; the hot-water line keeps its next switch even
        // while the boiler is held off.
        next(heatNext, m_heatTimer, QStringLiteral("heatNext"), heldOff);
        next(waterNext, m_waterTimer, QStringLiteral("waterNext"), QString());
    } else {
        // With the next-switch lines off, this line exists only while there is a held-off text. An
        // empty one hides it again.
        heatNext->setText(heldOff);
        heatNext->setVisible(!heldOff.isEmpty());
    }
    // The override lasts at most until the heating schedule goes off.
    if (!m_heatTimer->isOn())
        heatOvrChk->setChecked(false);
}

// Sets the Boost and Cancel buttons from the boost the timer reports, not from what was pressed.
void controlPage::showBoost(timer *service, QPushButton *boost, QPushButton *cancel)
{
    const QJsonObject running = service->heldState().value(QStringLiteral("boost")).toObject();
    // With no boost held, the lookups give an empty object and then 0, which reads as not running.
    const int minutes = running.value(QStringLiteral("minutes")).toInt();
    const bool on = minutes > 0;
    boost->setChecked(on);
    boost->setText(on ? QStringLiteral("+1 h") : QStringLiteral("Boost"));
    // At 120 minutes the button is lit, reads "+1 h" and can be pressed; at 180 it is lit but
    // disabled, and only Cancel is left.
    boost->setEnabled(minutes < longestBoostMinutes);
    cancel->setVisible(on);
}

// Redraws everything a press can change. The order matters: the info texts are written afresh and
// showBoost enables the Boost buttons first, because showMode then adds to those texts and
// disables those buttons.
void controlPage::showPresses()
{
    heatInfo->setText(m_heatTimer->operationText(m_clockStyle));
    waterInfo->setText(m_waterTimer->operationText(m_clockStyle));
    showBoost(m_heatTimer, heatBoostBtn, heatCancelBtn);
    showBoost(m_waterTimer, waterBoostBtn, waterCancelBtn);
    if (!m_modesShown)
        return;
    showMode(m_heatTimer, heatBox, QStringLiteral("Heating"), heatModeBtn, heatBoostBtn, heatAdvanceBtn, heatInfo);
    showMode(
        m_waterTimer, waterBox, QStringLiteral("Hot Water"), waterModeBtn, waterBoostBtn, waterAdvanceBtn, waterInfo);
}

// Puts the service's mode into the box title and the mode button, and closes Boost and Advance
// outside the automatic mode. It expects info and boost as showPresses has just left them.
void controlPage::showMode(timer *service, QGroupBox *box, const QString &title, QPushButton *mode, QPushButton *boost,
    QPushButton *advance, QLabel *info)
{
    const channelMode::kind kind = service->mode().mode();
    const QString name = channelMode::titleOf(kind);
    const QString boxTitle = title + QStringLiteral(" - ") + name;
    if (box->title() != boxTitle)
        box->setTitle(boxTitle);
    mode->setText(name);
    const bool automatic = kind == channelMode::automatic;
    // Set both ways, since nothing else on the page enables Advance again on the return to
    // automatic.
    advance->setEnabled(automatic);
    if (!automatic) {
        // Only ever disables: in automatic the state showBoost chose must stand, or a boost at its
        // limit could be pressed again.
        boost->setEnabled(false);
        // Appended to a text rewritten in the same pass; without that rewrite the line would be
        // added once more every second.
        info->setText(info->text() + QStringLiteral("\nBoost and Advance work in Auto"));
    }
}

// Redraws at once after the command, so the button and text need not wait for the next tick. The
// other press handlers work the same way.
void controlPage::boostHeat()
{
    m_commands->boost(QStringLiteral("heating"));
    showPresses();
}

void controlPage::boostWater()
{
    m_commands->boost(QStringLiteral("water"));
    showPresses();
}

// Ends the boost; the redraw then finds no minutes held, hides Cancel and returns the other button
// to "Boost".
void controlPage::cancelHeatBoost()
{
    m_commands->cancelBoost(QStringLiteral("heating"));
    showPresses();
}

void controlPage::cancelWaterBoost()
{
    m_commands->cancelBoost(QStringLiteral("water"));
    showPresses();
}

// The button is disabled outside the automatic mode while modes are shown, so the command is then
// not given from here.
void controlPage::advanceHeat()
{
    m_commands->advance(QStringLiteral("heating"));
    showPresses();
}

void controlPage::advanceWater()
{
    m_commands->advance(QStringLiteral("water"));
    showPresses();
}

// Takes the check state as a number, 0 for unchecked and 2 for checked. It is reached by the
// user's tap, by the clearing in updateStatus and once from the constructor, but not by
// updateData, which blocks the signal.
void controlPage::overrideHeat(int state)
{
    m_commands->setOverride(state != 0);
}

// A Qt generic plugin that the window tests load into the real program
// (QT_QPA_GENERIC_PLUGINS=hestavarlayoutprobe, QT_PLUGIN_PATH), so that the
// shipped binary carries nothing for them. Once the main window has been on
// screen for a moment it shows every tab in turn, nested tabs too, and writes
// the screen, the window and every visible widget to the file named by
// HESTAVAR_LAYOUT_PROBE, one line each:
//   screen x y w h
//   window x y w h
//   page <tab path>
//   widget <tab path> <class> <object name> <enabled> <kind> x y w h [item height]
// in screen coordinates, clipped by the scroll areas the widget sits in. The
// kind is "touch" for what a finger presses, "tab" for one tab of a tab bar,
// "other" otherwise. A page locked behind the installer's keypad is recorded
// locked, then opened with the PIN in HESTAVAR_PROBE_PIN and walked.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

namespace
{

QString rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool isTouchTarget(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
        || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractSlider *>(w)
        || qobject_cast<const QLineEdit *>(w);
}

// The part of `w` a viewer can see: its rectangle within the viewports of the
// scroll areas around it, in screen coordinates.
QRect shownRect(const QWidget *w)
{
    QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
        if (area && area->viewport() == p)
            r &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
    }
    return r;
}

void settle()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The tab widget whose page holds `tabs`.
QTabWidget *innermostTabs(QWidget *tabs)
{
    for (QWidget *p = tabs->parentWidget(); p; p = p->parentWidget()) {
        if (auto *outer = qobject_cast<QTabWidget *>(p))
            return outer;
    }
    return nullptr;
}

class layoutProbe : public QObject
{
public:
    explicit layoutProbe(const QString &path) : out(path)
    {
        poll.setInterval(250);
        connect(&poll, &QTimer::timeout, this, &layoutProbe::check);
        poll.start();
    }

private:
    void check()
    {
        QMainWindow *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *main = qobject_cast<QMainWindow *>(w);
                main && main->isVisible() && main->windowHandle() && main->windowHandle()->isExposed())
                window = main;
        }
        if (!window) {
            shownFor.invalidate();
            return;
        }
        if (!shownFor.isValid())
            shownFor.start();
        // The program finishes its start (history, state) after the window shows.
        if (shownFor.elapsed() < 2000)
            return;
        poll.stop();
        report(window);
    }

    void report(QMainWindow *window)
    {
        QStringList lines;
        lines << QStringLiteral("screen ") + rectText(window->screen()->geometry());
        lines << QStringLiteral("window ") + rectText(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabs"));
        if (tabs)
            walk(window, tabs, QString(), lines);
        else
            record(window, QStringLiteral("-"), lines);
        QFile file(out + QStringLiteral(".part"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            file.close();
            file.rename(out);
        }
    }

    void walk(QWidget *window, QTabWidget *tabs, const QString &path, QStringList &lines)
    {
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            const QString here = path + QLatin1Char('/') + tabs->tabText(i).replace(QLatin1Char(' '), QLatin1Char('_'));
            lines << QStringLiteral("page ") + here;
            record(window, here, lines);
            QWidget *page = tabs->widget(i);
            if (unlock(page)) {
                lines << QStringLiteral("page ") + here + QStringLiteral("/unlocked");
                record(window, here + QStringLiteral("/unlocked"), lines);
            }
            QList<QTabWidget *> inner = page->findChildren<QTabWidget *>();
            if (auto *self = qobject_cast<QTabWidget *>(page))
                inner.prepend(self);
            for (QTabWidget *nested : inner) {
                if (nested->isVisible() && innermostTabs(nested) == tabs)
                    walk(window, nested, here, lines);
            }
        }
        tabs->setCurrentIndex(was);
        settle();
    }

    // Types the PIN on a keypad shown on `page`; true when that opened it.
    static bool unlock(QWidget *page)
    {
        QWidget *pad = page->findChild<QWidget *>(QStringLiteral("pinPad"));
        const QString pin = qEnvironmentVariable("HESTAVAR_PROBE_PIN");
        if (!pad || !pad->isVisible() || pin.isEmpty())
            return false;
        for (const QChar digit : pin) {
            if (auto *key = pad->findChild<QAbstractButton *>(QStringLiteral("pinKey") + digit))
                key->click();
        }
        if (auto *enter = pad->findChild<QAbstractButton *>(QStringLiteral("pinEnter")))
            enter->click();
        QElapsedTimer waited;
        waited.start();
        while (pad->isVisible() && waited.elapsed() < 10000)
            settle();
        return !pad->isVisible();
    }

    static void record(QWidget *window, const QString &path, QStringList &lines)
    {
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->window() != window)
                continue;
            const QRect shown = shownRect(w);
            if (shown.isEmpty())
                continue;
            const QString head = QStringLiteral("widget %1 %2 %3 %4 ")
                                     .arg(path, QString::fromLatin1(w->metaObject()->className()),
                                         w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName())
                                     .arg(w->isEnabled() ? 1 : 0);
            QString line
                = head + (isTouchTarget(w) ? QStringLiteral("touch ") : QStringLiteral("other ")) + rectText(shown);
            if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->count() > 0)
                line += QStringLiteral(" %1").arg(combo->view()->sizeHintForRow(0));
            lines << line;
            if (auto *bar = qobject_cast<QTabBar *>(w)) {
                for (int i = 0; i < bar->count(); ++i) {
                    const QRect tab(bar->mapToGlobal(bar->tabRect(i).topLeft()), bar->tabRect(i).size());
                    lines << head + QStringLiteral("tab ") + rectText(tab);
                }
            }
        }
    }

    QString out;
    QTimer poll;
    QElapsedTimer shownFor;
};

class layoutProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "layoutProbe.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        const QString path = qEnvironmentVariable("HESTAVAR_LAYOUT_PROBE");
        return path.isEmpty() ? nullptr : new layoutProbe(path);
    }
};

} // namespace

#include "layoutProbe.moc"

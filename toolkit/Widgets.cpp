/*
 * Helpers for Qt widgets: status-line hints kept as a widget property, event hooks that pass one
 * event type to a callback, Enter moving the focus along the tab order, and window setup for
 * fixed-size modal dialogs. HintTracker filters every event of the application and turns pointer
 * moves into hintChanged signals. The onKeyDown, onExit and keepFromMinimising helpers each create
 * an EventHook owned by the widget, so the hook goes when the widget goes.
 */
#include "toolkit/Widgets.h"

#include <QPointer>

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QScreen>

namespace ui {

namespace {
const char* kHintProperty = "qxHint";

// Hands one kind of event of a widget to a handler, which tells whether it took it.
class EventHook : public QObject {
public:
    EventHook(QWidget* w, QEvent::Type type, std::function<bool(QEvent*)> h)
        : QObject(w), m_type(type), m_handler(std::move(h))
    {
        w->installEventFilter(this);
    }

protected:
    // Returning true stops the event before the widget sees it; that happens only when the type
    // matches and the handler says it took the event.
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == m_type && m_handler(e); }

private:
    QEvent::Type m_type;
    std::function<bool(QEvent*)> m_handler;
};
} // namespace

void setHint(QWidget* w, const QString& hint) { w->setProperty(kHintProperty, hint); }

QString hintOf(const QWidget* w) { return w->property(kHintProperty).toString(); }

// Walks up through the parents and stops at the first own window, so a dialog never shows the hint
// of the window that owns it. A null widget gives an empty hint.
QString effectiveHint(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        const QString h = hintOf(w);
        if (!h.isEmpty()) return h;
        if (w->isWindow()) break;
    }
    return {};
}

// Filtering at the application level means every widget's Enter and MouseMove pass through here,
// with no hook needed on each control.
HintTracker::HintTracker(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

void HintTracker::pointerOver(const QWidget* w)
{
    const QString h = w ? effectiveHint(w) : QString();
    // Moving inside one control keeps the same hint, so hintChanged is emitted once per change and
    // not once per mouse move.
    if (h == m_current) return;
    m_current = h;
    emit hintChanged(h);
}

bool HintTracker::eventFilter(QObject* o, QEvent* e)
{
    if ((e->type() == QEvent::Enter || e->type() == QEvent::MouseMove) && o->isWidgetType())
        pointerOver(static_cast<QWidget*>(o));
    // Never consumes the event, so widgets still get their own mouse handling.
    return false;
}

QWidget* nextInTabOrder(QWidget* w)
{
    QWidget* win = w->window();
    // The focus chain is circular, so the loop stops on reaching w again, or on null, after one
    // full turn.
    for (QWidget* n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain()) {
        // The chain can run through other windows, and those are skipped.
        if (n->window() != win) continue;
        if ((n->focusPolicy() & Qt::TabFocus) && n->isVisibleTo(win) && n->isEnabled()) return n;
    }
    return nullptr;
}

bool enterMovesOn(QWidget* from, int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    focusNext(from);
    return true;
}

void focusNext(QWidget* w)
{
    if (QWidget* n = nextInTabOrder(w)) n->setFocus(Qt::TabFocusReason);
}

void centreOnScreen(QWidget* w)
{
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the window is left where it is.
    if (!screen) return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

void fixedWindow(QWidget* w, const QString& name, const QString& caption, int width, int height, TitleButtons buttons)
{
    w->setObjectName(name);
    w->setWindowTitle(caption);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (buttons == TitleButtons::Close) flags |= Qt::WindowCloseButtonHint;
    w->setWindowFlags(flags);
    w->setFixedSize(width, height);
    w->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    w->setWindowModality(Qt::ApplicationModal);
}

void keepFromMinimising(QWidget* w)
{
    static const char* const kKept = "qxKeptFromMinimising";
    // The property guards against a second call, which would add a second hook and restore the
    // window twice.
    if (w->property(kKept).toBool()) return;
    w->setProperty(kKept, true);
    w->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    QPointer<QWidget> p(w);
    // The restore is queued to run after the state change has finished. The QPointer p becomes
    // null if the window is destroyed before the queued call runs.
    new EventHook(w, QEvent::WindowStateChange, [p](QEvent*) {
        if (p && p->isMinimized())
            QMetaObject::invokeMethod(
                p,
                [p] {
                    if (!p || !p->isMinimized()) return; // back already, or closed meanwhile
                    p->setWindowState(p->windowState() & ~Qt::WindowMinimized);
                    p->show();
                    p->raise();
                    p->activateWindow();
                },
                Qt::QueuedConnection);
        return false;
    });
}

void onKeyDown(QWidget* w, std::function<bool(int)> handler)
{
    // The handler's return value decides whether the key stops here or also reaches the widget.
    new EventHook(w, QEvent::KeyPress, [h = std::move(handler)](QEvent* e) { return h(static_cast<QKeyEvent*>(e)->key()); });
}

void onExit(QWidget* w, std::function<void()> handler)
{
    new EventHook(w, QEvent::FocusOut, [h = std::move(handler)](QEvent*) {
        h();
        // Always false, so the widget still gets its own focus-out handling.
        return false;
    });
}

BitBtn::BitBtn(const QString& name, const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setObjectName(name);
    // Not auto-default, so Enter pressed elsewhere in a dialog does not press this button. Only
    // Enter on the focused button does, through keyPressEvent.
    setAutoDefault(false);
}

void BitBtn::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // click() emits clicked just as a mouse press would, and the key is not passed on.
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

SpeedButton::SpeedButton(const QString& name, QWidget* parent) : QToolButton(parent)
{
    setObjectName(name);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

} // namespace ui

/*
 * Routes every dialog the program shows through one replaceable Prompter: each helper packs its
 * question into a Prompt and reads the Answer's result, 1 for yes or OK, and its text.
 * RealPrompter, the default, maps each prompt kind to a message box, an input dialog, a window's
 * own exec or a waiting box. Two global flags cut this short: while interrupted the helpers return
 * fixed answers without asking, and showModal also refuses while the program is ending.
 */
#include "toolkit/Prompter.h"
#include "toolkit/Widgets.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace ui {
namespace {

// A "\r" in the program's texts is a line break.
QString shown(QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'); }

class RealPrompter : public Prompter {
public:
    Answer ask(QWidget* parent, const Prompt& p) override
    {
        switch (p.kind) {
        case Prompt::Message:
        case Prompt::Error: {
            // Message and Error differ only in their icon; a detail goes in the informative text
            // below the main text.
            QMessageBox box(p.kind == Prompt::Error ? QMessageBox::Critical : QMessageBox::NoIcon, p.caption,
                            shown(p.text), QMessageBox::Ok, parent);
            if (!p.detail.isEmpty()) box.setInformativeText(shown(p.detail));
            box.exec();
            return {};
        }
        case Prompt::Confirm:
        // Confirm asks Sim/Não with a question icon, GridDelete OK/Cancela with a warning. Enter
        // takes the yes button and Escape the no button, so only a click on yes answers 1.
        case Prompt::GridDelete: {
            const bool question = p.kind == Prompt::Confirm;
            QMessageBox box(question ? QMessageBox::Question : QMessageBox::Warning, p.caption, shown(p.text),
                            QMessageBox::NoButton, parent);
            QPushButton* yes = box.addButton(question ? QStringLiteral("&Sim") : QStringLiteral("OK"), QMessageBox::YesRole);
            QPushButton* no = box.addButton(question ? QStringLiteral("&Não") : QStringLiteral("Cancela"), QMessageBox::NoRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(no);
            box.exec();
            return {box.clickedButton() == yes ? 1 : 0, {}};
        }
        case Prompt::Input: {
            QInputDialog d(parent);
            d.setWindowTitle(p.caption);
            d.setLabelText(p.text);
            d.setTextValue(QString()); // OK and Cancelar: the toolkit's own buttons, in its Portuguese
            const bool ok = d.exec() == QDialog::Accepted;
            return {ok ? 1 : 0, ok ? d.textValue() : QString()};
        }
        // The window's exec result passes through, so QDialog::Accepted comes back as 1.
        case Prompt::Window: return {p.window->exec(), {}};
        case Prompt::Waiting: return {waitInBox(parent, p), {}};
        }
        return {};
    }

private:
    // Holds back the paint and timer events of everything but the notice: a grid painting a row
    // not yet read, or a timer reading on, would reach the connection that waits.
    class HoldBack : public QObject {
    public:
        // Filtering on the application object sees the events of every object in the program.
        explicit HoldBack(QWidget* notice) : m_notice(notice) { qApp->installEventFilter(this); }
        ~HoldBack() override
        {
            qApp->removeEventFilter(this);
            // Updating each visible widget afterwards has the paints that were held during the
            // wait done now.
            for (QWidget* w : QApplication::allWidgets())
                if (w->isVisible()) w->update();
        }
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const QEvent::Type t = e->type();
            // A widget's paint is held, not its window's update: the window's backing store
            // keeps what it last showed, and asks again when the widgets are updated after.
            if (t != QEvent::Paint && t != QEvent::Timer) return false;
            // The notice and anything whose parent chain reaches it pass, which lets the box's
            // buttons paint and the poll timer, parented to the box, keep firing.
            for (QObject* p = o; p; p = p->parent())
                if (p == m_notice) return false;
            return true; // a timer fires again at its next interval, a window is painted after
        }

    private:
        QWidget* m_notice;
    };

    static int waitInBox(QWidget* parent, const Prompt& p)
    {
        QMessageBox box(QMessageBox::Information, p.caption, shown(p.text), QMessageBox::NoButton, parent);
        QPushButton* stop = box.addButton(QStringLiteral("&Parar de esperar"), QMessageBox::RejectRole);
        box.setEscapeButton(stop);
        QTimer poll(&box);
        // Every 50 ms the poll checks finished and closes the box with 0 once it holds.
        QObject::connect(&poll, &QTimer::timeout, &box, [&box, &p] {
            if (p.finished && p.finished()) box.done(0);
        });
        poll.start(50);
        // Declared after the box, the filter is removed before the box is destroyed.
        const HoldBack hold(&box);
        box.exec();
        // 1 means the wait was given up: the stop button was pressed, or finished still failed
        // when the box closed.
        return box.clickedButton() == stop || (p.finished && !p.finished()) ? 1 : 0;
    }
};

RealPrompter g_real;
Prompter* g_current = &g_real;
bool g_ending = false;
bool g_interrupted = false;

} // namespace

QString applicationTitle() { return QStringLiteral("corvanta QX"); }

// A null prompter restores the real one, so g_current is never null.
void setPrompter(Prompter* p) { g_current = p ? p : &g_real; }
Prompter* prompter() { return g_current; }
void setEnding(bool e) { g_ending = e; }
bool ending() { return g_ending; }
void setInterrupted(bool i) { g_interrupted = i; }
bool interrupted() { return g_interrupted; }

void message(QWidget* parent, const QString& text)
{
    // While interrupted nothing is shown: messages are dropped, confirmations answer no and
    // inputQuery empties the value.
    if (g_interrupted) return;
    g_current->ask(parent, {Prompt::Message, applicationTitle(), text, nullptr, {}});
}

void message(QWidget* parent, const QString& text, const QString& detail)
{
    if (g_interrupted) return;
    g_current->ask(parent, {Prompt::Message, applicationTitle(), text, nullptr, detail});
}

bool confirm(QWidget* parent, const QString& text)
{
    if (g_interrupted) return false;
    return g_current->ask(parent, {Prompt::Confirm, QStringLiteral("Confirmação"), text, nullptr}).result == 1;
}

void error(QWidget* parent, const QString& text)
{
    if (g_interrupted) return;
    g_current->ask(parent, {Prompt::Error, applicationTitle(), text, nullptr});
}

bool confirmGridDelete(QWidget* parent)
{
    if (g_interrupted) return false;
    return g_current->ask(parent, {Prompt::GridDelete, applicationTitle(), QStringLiteral("Apaga registro?"), nullptr})
               .result == 1;
}

bool inputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value)
{
    if (g_interrupted) {
        value.clear();
        return false;
    }
    const Answer a = g_current->ask(parent, {Prompt::Input, caption, prompt, nullptr});
    value = a.result == 1 ? a.text : QString();
    return a.result == 1;
}

int showModal(QDialog* window)
{
    if (g_ending || g_interrupted) return QDialog::Rejected;
    // Placed before it shows: without a window manager it would open at the top left.
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    centreOnScreen(window);
    keepFromMinimising(window);
    return g_current->ask(window->parentWidget(), {Prompt::Window, window->windowTitle(), {}, window}).result;
}

bool waitForServer(QWidget* parent, const QString& text, std::function<bool()> finished)
{
    // Interrupted answers 1, the same as the stop button.
    if (g_interrupted) return true;
    Prompt p{Prompt::Waiting, applicationTitle(), text, nullptr};
    p.finished = std::move(finished);
    return g_current->ask(parent, p).result == 1;
}

} // namespace ui

#pragma once
// Every message box, question and modal window that waits for an answer goes through one
// seam, so that tests can answer each one and read its text, and nothing waits for a person.
// The one modal window outside it is the progress window of a long print or PDF run
// (toolkit/Preview.cpp): it asks nothing, closes when the run ends, and a program that is
// ending or interrupted cancels the run without it.
#include <QString>

#include <exception>

class QDialog;
class QWidget;

namespace ui {

// "corvanta QX": the caption of plain message boxes and of the default error box.
QString applicationTitle();

struct Prompt {
    enum Kind {
        Message,    // text and OK, under the application title
        Confirm,    // question icon, "Confirmação", "&Sim" / "&Não"
        Error,      // the default error box: a failure's own text
        GridDelete, // a grid's own Ctrl+Delete: "Apaga registro?", "OK" / "Cancela"
        Input,      // text-input dialog: caption, prompt, edit, OK / Cancel
        Window,     // a modal window of the program
        Waiting     // a call to the server is late: the notice, with "&Parar de esperar"
    };
    Prompt() = default;
    Prompt(Kind k, QString cap, QString t, QDialog* w, QString d = {})
        : kind(k), caption(std::move(cap)), text(std::move(t)), window(w), detail(std::move(d))
    {
    }

    Kind kind = Message;
    QString caption;
    QString text; // for Input: the prompt
    QDialog* window = nullptr;
    QString detail; // for Message: a second line under the text (a failure's own reason)
    std::function<bool()> finished; // for Waiting: the notice closes by itself once this is true
};

// Confirm and GridDelete: 1 for the proceeding button; Input: 1 for OK with the text;
// Window: the window's result; Waiting: 1 when the user chose to stop waiting.
struct Answer {
    int result = 0;
    QString text;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual Answer ask(QWidget* parent, const Prompt& p) = 0;
};

// nullptr puts back the real boxes.
void setPrompter(Prompter* p);
Prompter* prompter();

// Once the program's end has been asked for, modal windows return at once.
void setEnding(bool ending);
bool ending();

// Once a signal has asked for the end, every box answers at once as its Esc would,
// and no modal window opens: nobody may be left to answer them.
void setInterrupted(bool interrupted);
bool interrupted();

void message(QWidget* parent, const QString& text);
// A plain message carrying a failure's own reason under its fixed text.
void message(QWidget* parent, const QString& text, const QString& detail);
bool confirm(QWidget* parent, const QString& text);
void error(QWidget* parent, const QString& text);
bool confirmGridDelete(QWidget* parent);
// Cancel gives false and leaves value empty.
bool inputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value);
// Centres the window on its screen, then shows it modally.
int showModal(QDialog* window);
// Shows that the program waits for the server until finished() is true; true when the user
// chose to stop waiting first (or the program is ending). While it shows, nothing else of the
// program's windows is painted or timed (their events wait), so nothing reaches the data that
// waits for the call; the windows are painted again when it closes.
bool waitForServer(QWidget* parent, const QString& text, std::function<bool()> finished);

// Runs a handler; a failure is shown in the default error box and the handler stops there.
template <class F>
void guard(QWidget* parent, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        error(parent, QString::fromStdString(e.what()));
    }
}

} // namespace ui

#pragma once
// The program as a test starts it: a configuration file written by a builder, the program over
// a copy of a test database, and the keyboard as a user types. Every GUI test uses these.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "common/Clock.h"
#include "data/U_DM.h"
#include "tests/Config.h"
#include "tests/ScriptedPrompter.h"
#include "tests/TestDb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

class QAbstractItemView;
class QLineEdit;

// What a start waits for once the main window is shown.
enum class Wait {
    Nothing, // shown, nothing more: for a start-up that may close the window or wait in a box
    Exposed, // on the screen
    Active,  // on the screen and given the keyboard, for a test that types from the start
};

// The program started in a folder of its own (its /opt/corvanta-qx), with the configuration
// given, shown. The database the configuration names is the caller's.
class ProgramRun {
public:
    explicit ProgramRun(const Config& config, Wait wait = Wait::Exposed);
    ProgramRun(const Config& config, bool waitExposed) : ProgramRun(config, waitExposed ? Wait::Exposed : Wait::Nothing) {}
    // Only the folder, nothing written, nothing started: the test lays the folder out, then start().
    static std::unique_ptr<ProgramRun> unstarted();
    // Only the folder, no configuration file written (a start without one).
    static std::unique_ptr<ProgramRun> withoutConfig();
    ~ProgramRun();

    Program& program() { return *m_program; }
    TF_Principal& w() { return *m_program->F_Principal; }
    TDM& dm() { return *m_program->DM; }
    QString folder() const { return m_dir.path() + u'/'; }
    QString ini() const { return folder() + QStringLiteral("corvantaCFG.ini"); }
    // Ends the program as closing its window does, keeping the folder.
    void end() { m_program.reset(); }
    // Starts it (again) over the same folder.
    void start(Wait wait = Wait::Exposed);
    void restart(bool waitExposed = true) { start(waitExposed ? Wait::Exposed : Wait::Nothing); }

private:
    ProgramRun() = default;
    QTemporaryDir m_dir;
    std::unique_ptr<Program> m_program;
};

// Clicks `opener` and lets `act` work in the modal window it opens, as the script's next step.
template <class Window>
void inWindow(ScriptedPrompter& script, QAbstractButton* opener, std::function<void(Window&)> act)
{
    script.thenWindow([act](QDialog* d) { act(*static_cast<Window*>(d)); });
    opener->click();
}

// A clock that always reads `at`, for Clock::setInstance.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime at) : at(std::move(at)) {}
    QDateTime at;
    QDate today() const override { return at.date(); }
    QDateTime now() const override { return at; }
};

// The texts a grid shows in one column, top to bottom.
QStringList shownColumn(const QAbstractItemView* grid, int column = 0);

// The keyboard. Key presses go to the control that has the focus, as a user's do.
namespace keys {
QWidget* focus();
// Types text one character (code point) at a time, then presses nothing else; into `to`
// when given (a control that takes keys without the focus), else into the focused control.
void typeText(const QString& text, QWidget* to = nullptr);
// Types text, then Enter.
void typeLine(const QString& text);
void enter();
// Replaces an edit's text as a user would: into it, everything selected, typed over.
void retype(QLineEdit* edit, const QString& text);
} // namespace keys

// main() of a test of the program's windows: offscreen, the application set up as the program's.
#define QX_TEST_MAIN(TestClass)                    \
    int main(int argc, char** argv)                \
    {                                              \
        qputenv("QT_QPA_PLATFORM", "offscreen");   \
        QApplication app(argc, argv);              \
        setUpApplication();                        \
        TestClass t;                               \
        return QTest::qExec(&t, argc, argv);       \
    }

/*
 * Starts the program for tests in its own temporary folder and drives it through synthetic key
 * events. A ProgramRun writes the configuration before it builds the Program; end() and start()
 * rebuild it over the same folder.
 */
#include "tests/Fixture.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

// The file must exist before start(), because the program reads it while starting.
ProgramRun::ProgramRun(const Config& config, Wait wait)
{
    config.writeTo(folder());
    start(wait);
}

std::unique_ptr<ProgramRun> ProgramRun::unstarted() { return std::unique_ptr<ProgramRun>(new ProgramRun); }

std::unique_ptr<ProgramRun> ProgramRun::withoutConfig()
{
    std::unique_ptr<ProgramRun> r(new ProgramRun);
    r->start(Wait::Nothing);
    return r;
}

ProgramRun::~ProgramRun() = default;

void ProgramRun::start(Wait wait)
{
    // The old Program is destroyed before the new one is built, so two never run over the same
    // folder at once.
    m_program.reset();
    m_program = std::make_unique<Program>(folder());
    QWidget* w = m_program->F_Principal.get();
    w->show();
    // A window that never shows only gives a warning; the test itself decides whether that fails.
    if (wait == Wait::Exposed && !QTest::qWaitForWindowExposed(w)) qWarning("window not exposed");
    if (wait == Wait::Active && !QTest::qWaitForWindowActive(w)) qWarning("window not active");
}

QStringList shownColumn(const QAbstractItemView* grid, int column)
{
    QStringList out;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
    return out;
}

namespace keys {

QWidget* focus() { return QApplication::focusWidget(); }

void typeText(const QString& text, QWidget* to)
{
    for (char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        // ASCII characters carry their key code, as a keyboard gives them; the rest none.
        const int key = cp < 128 ? int(QChar(cp).toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
        QApplication::sendEvent(to ? to : focus(), &press);
        QApplication::sendEvent(to ? to : focus(), &release);
    }
}

void enter() { QTest::keyClick(focus(), Qt::Key_Return); }

void typeLine(const QString& text)
{
    typeText(text);
    enter();
}

void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // With everything selected, the typed text replaces the old text instead of adding to it.
    edit->selectAll();
    typeText(text, edit);
}

} // namespace keys
